// The argument loop: every argument is folded and matched by prefix against
// the options, which set the mode flags and fill the rescan set and the
// search path of the run. The program's own name matches no option.
#ifndef VUD_CLI_ARGUMENTS_H_
#define VUD_CLI_ARGUMENTS_H_

#include <string>
#include <vector>

#include "install/run_state.h"

namespace vud {

// The host's argument vector as the program takes it, entry 0 the
// program's name. A user of this host types "/" between the names of a
// path, so in every other entry that is no option (does not begin with
// "/"), a "/" stands for the path separator: "beta/src" is "beta\\src".
// Both programs take their command line through it.
class ArgumentVector {
 public:
  explicit ArgumentVector(std::vector<std::string> host);
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  int argc() const { return static_cast<int>(pointers_.size()); }
  const char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<const char*> pointers_;
};

// One argument as the program takes it (see ArgumentVector).
std::string ProgramArgument(std::string host);

void ScanArguments(RunState* state, int argc, const char* const* argv);

// True when the argument loop would take `argument` (not the program's own
// name) for an option: it fits the argument buffer and, folded, begins with
// an option's text.
bool IsOption(const std::string& argument);

// The words of the options that completion offers, from the argument loop's
// own table: "/rescan", "/rescan:all", "/include:", "/warranty", "/license".
std::vector<const char*> CompletedOptions();

}  // namespace vud

#endif  // VUD_CLI_ARGUMENTS_H_
