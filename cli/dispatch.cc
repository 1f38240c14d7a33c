#include "cli/dispatch.h"

#include "cli/arguments.h"
#include "cli/screens.h"
#include "index/drive_advice.h"
#include "index/scanner.h"
#include "install/hand_off.h"
#include "install/settings.h"
#include "seek/search.h"

namespace vud {

namespace {

// A reset that failed must show in the status, or the shell would go on to
// run the old target script that is still in place.
int ShowScreen(RunState* state, const char* const* screen) {
  int status = Failed(ResetHandOff(state)) ? kExitNotWritten : kExitDone;
  PrintScreen(state->console, screen);
  return status;
}

int StoreSearchPath(RunState* state) {
  // The reset places the script that WriteSearchPath then rewrites; the
  // status is that of the files written last.
  ResetHandOff(state);
  int status = Failed(WriteSearchPath(state)) ? kExitNotWritten : kExitDone;
  // The letters are stored as given; those that name no drive are said.
  uint32_t current = 0, drive_map = 0;
  state->platform->DosQueryCurrentDisk(&current, &drive_map);
  for (uint32_t drive = 1; drive <= kDriveCount; ++drive)
    if (state->search_path[drive - 1] && ((drive_map >> (drive - 1)) & 1) == 0)
      NoteNoSuchDrive(state, drive, "a search finds nothing there");
  return status;
}

}  // namespace

void ReadCommandLine(RunState* state, int argc, const char* const* argv) {
  if (argc >= 2) ScanArguments(state, argc, argv);
}

int RunAction(RunState* state, int argc, const char* const* argv) {
  if (argc < 2) return ShowScreen(state, kUsageScreen);
  if (state->rescan) return RescanDrives(state);
  if (state->include) return StoreSearchPath(state);
  if (state->warranty) return ShowScreen(state, kWarrantyScreen);
  if (state->license) return ShowScreen(state, kLicenseScreen);
  return RunSearch(state, argc, argv);
}

int RunJev(RunState* state, int argc, const char* const* argv) {
  ReadCommandLine(state, argc, argv);
  return RunAction(state, argc, argv);
}

}  // namespace vud
