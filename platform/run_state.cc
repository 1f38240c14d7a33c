/*
 * Keeps a folded copy of an argument in the run state's fixed array.
 */
#include "platform/run_state.h"

#include <cstring>

#include "platform/fold.h"

namespace vud {

bool CopyArgument(RunState* state, const char* argument) {
  size_t length = std::strlen(argument);
  // An equal length is refused too: the ending zero needs a byte.
  if (length >= sizeof state->argument) {
    state->argument[0] = '\0';
    return false;
  }
  std::memcpy(state->argument, argument, length + 1);
  FoldInPlace(state->argument);
  return true;
}

}  // namespace vud
