// The hand-off runner: tells the shell which host directory a hand-off
// script moves to. It understands exactly the two forms that the program
// writes and runs nothing: a script of any other form is refused.
#ifndef VUD_SHELL_RUNNER_H_
#define VUD_SHELL_RUNNER_H_

#include <string>

#include "index/line_directory.h"
#include "install/hand_off_script.h"
#include "platform/platform.h"

namespace vud {

// A script of one of the two forms whose cd line moves to an index path
// ("\\work\\src", "\\") or up the tree (".." to seven of them). False
// otherwise, with the reason in `problem`.
bool ParseHandOff(const std::string& text, HandOffRequest* request,
                  std::string* problem);

struct HandOffResult {
  bool refused = false;
  bool missing = false;   // refused: the target is not on the host (any more)
  std::string directory;  // the host directory to change to; empty: stay;
                          // never holds a line feed
  std::string message;    // why it was refused
};

// Applies a request to the platform: the drive starts at the host's working
// directory when that lies on it, otherwise at its root; ".." stops at the
// root; names are looked up as the platform looks them up, and an index
// path as the index line it is (EnterLineDirectory): `rank` tells which of
// the lines equal to it the target came from, when that matters.
HandOffResult ApplyHandOff(Platform* platform, const HandOffRequest& request,
                           const LineRank& rank = nullptr);

// The text of a script, parsed and applied; `request`, when given, gets what
// the script asked for.
HandOffResult FollowScript(Platform* platform, const std::string& text,
                           HandOffRequest* request = nullptr,
                           const LineRank& rank = nullptr);

}  // namespace vud

#endif  // VUD_SHELL_RUNNER_H_
