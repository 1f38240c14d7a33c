#include "seek/search.h"

#include "base/exit_status.h"
#include "install/hand_off.h"
#include "install/settings.h"
#include "seek/seeker.h"

namespace vud {

namespace {

// The drives of the search path but the current one, in letter order, each
// from its root, until one gives a target. The result is the last seek's.
SeekResult SeekOtherDrives(RunState* state) {
  Platform* platform = state->platform;
  StoredSearchPath stored = ReadSearchPath(platform);
  if (stored.result == ReadResult::kFailed) {
    NoteProblem(state, stored.problem);
    return SeekResult::kNotRead;
  }
  DriveSet& drives = stored.drives;
  uint32_t current = 0, drive_map = 0;
  platform->DosQueryCurrentDisk(&current, &drive_map);
  if (current >= 1 && current <= kDriveCount) drives[current - 1] = false;
  SeekResult result = SeekResult::kNoTarget;
  for (uint32_t drive = 1;
       drive <= kDriveCount && !FoundTarget(result) &&
       result != SeekResult::kNotRead;
       ++drive) {
    if (!drives[drive - 1]) continue;
    // A drive that cannot be selected leaves the default drive as it was,
    // which is then searched again from its root: the drive current at the
    // start can thus give a target when its current directory was missing
    // from its index.
    platform->DosSetDefaultDisk(drive);
    platform->DosSetCurrentDir("\\");
    result = SeekDrive(state, state->argument);
  }
  return result;
}

}  // namespace

int RunSearch(RunState* state, int argc, const char* const* argv) {
  // An argument too long for the buffer matches no directory.
  if (argc >= 2 && CopyArgument(state, argv[1])) {
    uint32_t drive_map = 0;
    state->platform->DosQueryCurrentDisk(&state->search_drive, &drive_map);
    SeekResult result = SeekDrive(state, state->argument);
    if (!FoundTarget(result) && result != SeekResult::kNotRead)
      result = SeekOtherDrives(state);
    if (FoundTarget(result))
      return result == SeekResult::kScriptWritten ? kExitDone : kExitNotWritten;
    // A search that could not read what it had to ends there, unfinished.
    if (result == SeekResult::kNotRead) {
      ResetHandOff(state);
      return kExitNotWritten;
    }
  }
  std::fputs(kNotFoundMessage, state->console);
  if (!state->unindexed_note.empty()) NoteProblem(state, state->unindexed_note);
  return Failed(ResetHandOff(state)) ? kExitNotWritten : kExitNotFound;
}

}  // namespace vud
