// The hand-off runner: reads the hand-off script "hoz.cmd" as the command
// processor would find it, and tells the shell which host directory it moves
// to. It understands exactly the two forms that jev.exe writes and runs
// nothing: a script of any other form is refused.
#ifndef VUD_SHELL_RUNNER_H_
#define VUD_SHELL_RUNNER_H_

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace vud {

// What a well-formed hand-off script asks for.
struct HandOffRequest {
  bool moves = false;  // false for the header-only script
  uint32_t drive = 0;  // 1 for A to 26 for Z
  std::string path;    // "\\work\\src", "\\" or "..\\.." and so on
};

// Reads the text of a script as a text-mode stream gives it (every line end
// "\n"). True when it is the header-only or the three-line target script;
// otherwise false, with the reason in `problem`.
bool ParseHandOff(const std::string& text, HandOffRequest* request,
                  std::string* problem);

struct HandOffResult {
  bool refused = false;
  std::string directory;  // the host directory to change to; empty: stay
  std::string message;    // why it was refused
};

// Finds "hoz.cmd" (current directory, then PATH), parses it and applies it
// to the platform: the drive starts at the host's working directory when
// that lies on it, otherwise at its root; ".." stops at the root.
HandOffResult RunHandOff(Platform* platform);

}  // namespace vud

#endif  // VUD_SHELL_RUNNER_H_
