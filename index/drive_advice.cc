/*
 * Builds the texts that tell the user about a run's drives. The three Note functions compose a
 * line and hand it to NoteProblem with the run's state, whose platform supplies the host
 * directory; RescanSummary only returns its text, and reporting it is left to the caller.
 * NoteNoIndex takes its advice from RescanCommand.
 */
#include "index/drive_advice.h"

#include <cstdio>

namespace vud {

namespace {

std::string DriveName(uint32_t drive) {
  return std::string(1, DriveLetter(drive)) + ":";
}

}  // namespace

std::string RescanCommand(uint32_t current_drive, uint32_t drive) {
  if (drive == current_drive) return "`vud /rescan`";
  // Drives count from 1 for A, so drive 4 gives 'a' + 4 - 1, which is 'd'; a drive of 0 would give
  // no letter.
  return std::string("`vud /rescan:") + static_cast<char>('a' + drive - 1) + "`";
}

void NoteNoIndex(RunState* state, uint32_t drive) {
  NoteProblem(state, "drive " + DriveName(drive) + " (" +
                         state->platform->HostPathOfRoot(drive) +
                         ") has no index yet: " +
                         RescanCommand(state->search_drive, drive) +
                         " makes one");
}

void NoteNotReady(RunState* state, uint32_t drive) {
  NoteProblem(state, "drive " + DriveName(drive) + " is not ready: " +
                         state->platform->HostPathOfRoot(drive) +
                         " is missing or no directory, which no rescan "
                         "changes; map " + std::string(1, DriveLetter(drive)) +
                         " to a directory in VUD_DRIVES");
}

void NoteNoSuchDrive(RunState* state, uint32_t drive, const char* what) {
  const std::string letter(1, DriveLetter(drive));
  NoteProblem(state, letter + ": is no drive, so " + what + ": map " +
                         letter + " to a directory in VUD_DRIVES (such as "
                         "VUD_DRIVES='...;" + letter + "=/mnt/disk')");
}

std::string RescanSummary(const RunState& state, const RescannedDrive& done) {
  char seconds[32];
  // Rounded to tenths, so a rescan of 0.04 seconds reads "0.0 s".
  std::snprintf(seconds, sizeof seconds, "%.1f", done.seconds);
  return "drive " + DriveName(done.drive) + " (" +
         state.platform->HostPathOfRoot(done.drive) + "): " +
         std::to_string(done.directories) +
         (done.directories == 1 ? " directory" : " directories") +
         " indexed in " + seconds + " s";
}

}  // namespace vud
