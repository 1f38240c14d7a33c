#include "seek/search.h"

#include "cli/dispatch.h"
#include "install/hand_off.h"

namespace vud {

int RunSearch(RunState* state, int, const char* const*) {
  ResetHandOff(state);
  std::fputs("jev.exe: the search action is not built yet\n", state->errors);
  return kExitNotWritten;
}

}  // namespace vud
