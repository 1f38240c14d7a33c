// Finding the install directory: the directory of "jev.exe", looked for in
// the current directory and then along PATH, afresh for every file put there.
#ifndef VUD_INSTALL_LOCATE_H_
#define VUD_INSTALL_LOCATE_H_

#include <string>

#include "platform/platform.h"
#include "install/run_state.h"
#include "platform/user_files.h"

namespace vud {

constexpr char kProgramName[] = "jev.exe";
constexpr int kLocatedSize = 256;

// Gives in `located` the sibling in the directory where `name` was found,
// folded ("c:\\tools\\hoz.cmd"), or the sibling alone when it was found
// nowhere. Every sibling is as long as the name it replaces, so it fits.
// False, with `located` empty, when the host failed the search: where the
// file is cannot then be told.
bool LocateSibling(Platform* platform, const char* name, const char* sibling,
                   char located[kLocatedSize]);

// "cannot look for NAME in PATH: WHY": why a search for `name` failed.
std::string NotLocatedMessage(const char* name, const HostFailure& failure);

// The same for a run: a search that the host failed is among its problems.
bool LocateForRun(RunState* state, const char* name, const char* sibling,
                  char located[kLocatedSize]);

// A program whose own directory (a host path) lies on no drive cannot find
// that directory; when no "jev.exe" is found elsewhere either, it leaves its
// hand-off script in the current directory. The one-line warning that says
// so and how to mend it, or "" when the program finds a directory of its own.
std::string InstallDirectoryWarning(Platform* platform,
                                    const std::string& directory);

}  // namespace vud

#endif  // VUD_INSTALL_LOCATE_H_
