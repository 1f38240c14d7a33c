// The settings file "vud.env" in the install directory: one line that names
// the drives of the search path, "VUD Search Path=CDE".
#ifndef VUD_INSTALL_SETTINGS_H_
#define VUD_INSTALL_SETTINGS_H_

#include <string>

#include "install/file_result.h"
#include "install/run_state.h"

namespace vud {

// Writes the search path of the run to the settings file, then rewrites the
// hand-off script as the header-only script; kNotWritten when either of
// them failed.
WriteResult WriteSearchPath(RunState* state);

// The search path as the settings file holds it.
struct StoredSearchPath {
  ReadResult result = ReadResult::kMissing;
  DriveSet drives{};    // empty unless the file was read
  std::string problem;  // why it could not be read, when kFailed
};

// Reads the search path from the settings file; a missing, unreadable or
// short file gives the empty set.
StoredSearchPath ReadSearchPath(Platform* platform);

}  // namespace vud

#endif  // VUD_INSTALL_SETTINGS_H_
