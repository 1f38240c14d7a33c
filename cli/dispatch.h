// The program's entry: the usage screen for a bare call, otherwise the
// argument loop and then exactly one action, the first whose flag is set:
// rescan, include, warranty, licence; with none, the search.
#ifndef VUD_CLI_DISPATCH_H_
#define VUD_CLI_DISPATCH_H_

#include "base/exit_status.h"
#include "install/run_state.h"

namespace vud {

// Runs the command line; gives the exit status.
int RunJev(RunState* state, int argc, const char* const* argv);

// The two halves of RunJev, for a caller that must know the action before
// it runs: the argument loop, which sets the mode flags and the drive sets,
// and then the one action that they select.
void ReadCommandLine(RunState* state, int argc, const char* const* argv);
int RunAction(RunState* state, int argc, const char* const* argv);

}  // namespace vud

#endif  // VUD_CLI_DISPATCH_H_
