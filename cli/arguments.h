// The argument loop: every argument is folded and matched by prefix against
// the options, which set the mode flags and fill the rescan set and the
// search path of the run. The program's own name matches no option.
#ifndef VUD_CLI_ARGUMENTS_H_
#define VUD_CLI_ARGUMENTS_H_

#include "cli/run_state.h"

namespace vud {

// Copies an argument into the argument buffer and folds it. An argument of
// more than 255 characters does not fit: the buffer is left empty and the
// result is false, so that it matches no option and no directory.
bool CopyArgument(RunState* state, const char* argument);

void ScanArguments(RunState* state, int argc, const char* const* argv);

}  // namespace vud

#endif  // VUD_CLI_ARGUMENTS_H_
