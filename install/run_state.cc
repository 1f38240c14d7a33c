/*
 * Fills the run record: the folded argument on one side, and on the other the list of problems,
 * which the read and write notes reach through NoteProblem.
 */
#include "install/run_state.h"

#include <algorithm>
#include <cstring>

#include "base/fold.h"

namespace vud {

bool CopyArgument(RunState* state, const char* argument) {
  size_t length = std::strlen(argument);
  // The buffer has 256 bytes, so 255 characters and the zero byte just fit.
  if (length >= sizeof state->argument) {
    state->argument[0] = '\0';
    return false;
  }
  std::memcpy(state->argument, argument, length + 1);
  FoldInPlace(state->argument);
  return true;
}

void NoteProblem(RunState* state, std::string message) {
  // Problems are compared by their whole text, and the first one keeps its place.
  if (std::find(state->problems.begin(), state->problems.end(), message) ==
      state->problems.end())
    state->problems.push_back(std::move(message));
}

void NoteNotWritten(RunState* state, const HostFailure& failure) {
  NoteProblem(state, "cannot write " + failure.path + ": " + failure.reason);
}

void NoteNotRead(RunState* state, const HostFailure& failure) {
  NoteProblem(state, NotReadMessage(failure));
}

std::string NotReadMessage(const HostFailure& failure) {
  return "cannot read " + failure.path +
         (failure.reason.empty() ? "" : ": " + failure.reason);
}

}  // namespace vud
