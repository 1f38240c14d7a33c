// The settings file "vud.env" in the install directory: one line that names
// the drives of the search path, "VUD Search Path=CDE".
#ifndef VUD_INSTALL_SETTINGS_H_
#define VUD_INSTALL_SETTINGS_H_

#include "platform/run_state.h"

namespace vud {

struct SearchPathWrite {
  int settings;  // kWritten or kNotWritten, for the settings file
  int script;    // the same for the header-only hand-off script after it
};

// Writes the search path of the run to the settings file, then rewrites the
// hand-off script as the header-only script.
SearchPathWrite WriteSearchPath(RunState* state);

// Fills the run's search path from the settings file; a missing or short
// file gives the empty set. The result is the file's close result.
int ReadSearchPath(RunState* state);

}  // namespace vud

#endif  // VUD_INSTALL_SETTINGS_H_
