#include "index/scanner.h"

#include "cli/dispatch.h"
#include "install/hand_off.h"

namespace vud {

int RescanDrives(RunState* state) {
  ResetHandOff(state);
  std::fputs("jev.exe: the rescan action is not built yet\n", state->errors);
  return kExitNotWritten;
}

}  // namespace vud
