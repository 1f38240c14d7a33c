// A small file of the install directory written in one go, as the hand-off
// script and the settings file are.
#ifndef VUD_INSTALL_WHOLE_FILE_H_
#define VUD_INSTALL_WHOLE_FILE_H_

#include <string>

#include "install/run_state.h"

namespace vud {

// Writes `text` as the file of that name ("c:\\tools\\hoz.cmd"); false, with
// the reason among the run's problems, when it was not written whole.
bool WriteWholeFile(RunState* state, const char* name, FileAccess access,
                    const std::string& text);

}  // namespace vud

#endif  // VUD_INSTALL_WHOLE_FILE_H_
