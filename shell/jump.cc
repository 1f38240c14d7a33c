#include "shell/jump.h"

#include <memory>

#include "cli/dispatch.h"
#include "host/console.h"
#include "install/run_state.h"
#include "index/drive_advice.h"
#include "index/index_file.h"
#include "index/line_directory.h"
#include "install/locate.h"
#include "platform/platform.h"
#include "seek/seeker.h"
#include "shell/runner.h"

namespace vud {

namespace {

// The user's own lock of every hand-off, in their state directory, so that
// no one else can hold it; and how long a jump waits for another of the
// user's shells to let go of it.
constexpr char kHandOffLock[] = "hand-off.lock";
constexpr int kLockWaitMs = 3000;

std::string StaleIndexNote(Platform* platform, uint32_t current_drive,
                           uint32_t drive) {
  return "the index of drive " + std::string(1, DriveLetter(drive)) + ": (" +
         platform->HostPathOfRoot(drive) + ") is older than the tree; " +
         RescanCommand(current_drive, drive) + " brings it up to date";
}

// The next line after the stale target's in its drive's index that holds the
// fragment and whose directory is there, going once around at most: the
// seek over the same index, read only. Refused when there is none. The
// stale line is the very one that the run took, where it knows where that
// lies in the index.
HandOffResult FindLiveTarget(Platform* platform, const HandOffRequest& stale,
                             const RunState& run) {
  HandOffResult none;
  none.refused = true;
  if (platform->DosSetDefaultDisk(stale.drive) != NO_ERROR) return none;
  std::unique_ptr<TextFile> index =
      platform->OpenText(kIndexName, FileAccess::kRead);
  TextLine line;
  size_t rank;
  if (index == nullptr ||
      !(run.target_from_index
            ? RankOfLineAt(index.get(), stale.path, run.target_line_offset, &rank)
            : index->FindLineEqualTo(stale.path.data(), stale.path.size(), &line)))
    return none;
  const uint64_t stale_offset =
      run.target_from_index ? run.target_line_offset : line.offset;
  bool wrapped = false;
  for (;;) {
    if (!FindNextCandidate(index.get(), run.argument, &line)) {
      if (wrapped || !index->Rewind()) return none;
      wrapped = true;
      continue;
    }
    if (wrapped && line.offset >= stale_offset) return none;
    std::string path(line.text, line.length);
    if (!IsIndexPath(path)) continue;  // names no directory of the drive
    HandOffResult result = FollowScript(
        platform, TargetScriptText(stale.drive, path.c_str()), nullptr,
        RankInIndex(platform, stale.drive, path, line.offset));
    if (!result.refused || !result.missing) return result;
  }
}

// Follows the script that the run wrote; a target gone from the host is
// passed over for the next one that the same fragment reaches.
void FollowWrittenScript(Host* host, const DriveTable& table,
                         const RunState& run, JumpResult* jump) {
  Platform platform(host, table);
  HandOffRequest request;
  // The drive of the target is known only once the script is read.
  HandOffResult result = FollowScript(
      &platform, run.written_target, &request, [&](size_t* rank) {
        return run.target_from_index &&
               RankInIndex(&platform, request.drive, request.path,
                           run.target_line_offset)(rank);
      });
  if (result.missing) {
    std::string stale =
        GoneTargetMessage(&platform, run.search_drive, request.drive,
                          result.message);
    HandOffResult live = FindLiveTarget(&platform, request, run);
    if (live.refused) {
      result.message = live.message.empty() ? stale : stale + "; " + live.message;
    } else {
      jump->messages.push_back(stale);
      result = live;
    }
  }
  if (result.refused) {
    jump->status = kExitRefused;
    jump->messages.push_back(result.message);
    return;
  }
  jump->directory = result.directory;
}

}  // namespace

std::string GoneTargetMessage(Platform* platform, uint32_t current_drive,
                              uint32_t drive, const std::string& refusal) {
  return refusal + ": " + StaleIndexNote(platform, current_drive, drive);
}

JumpResult RunJump(Host* host, const DriveTable& table, int argc,
                   const char* const* argv, std::FILE* console,
                   const std::string& program_directory) {
  JumpResult jump;
  Platform platform(host, table);
  std::string warning = InstallDirectoryWarning(&platform, program_directory);
  if (!warning.empty()) jump.messages.push_back(warning);
  RunState state;
  state.platform = &platform;
  state.console = console;
  state.console_columns = ConsoleColumns(console);
  ReadCommandLine(&state, argc, argv);
  std::unique_ptr<HostLock> lock;
  if (!state.rescan) {
    lock = platform.LockUserFile(kHandOffLock, kLockWaitMs);
    if (lock == nullptr) {
      const HostFailure& failure = platform.last_failure();
      jump.status = kExitNotWritten;
      jump.messages.push_back("cannot lock " + failure.path + ": " +
                              failure.reason +
                              "; no hand-off is safe from other shells");
      return jump;
    }
  }
  jump.status = RunAction(&state, argc, argv);
  // Why a file was not written, as jev.exe would say it.
  jump.messages.insert(jump.messages.end(), state.problems.begin(),
                       state.problems.end());
  // What a rescan did, said once it is done.
  for (const RescannedDrive& done : state.rescanned)
    jump.messages.push_back(RescanSummary(state, done));
  if (jump.status == kExitDone && !state.written_target.empty())
    FollowWrittenScript(host, table, state, &jump);
  return jump;
}

}  // namespace vud
