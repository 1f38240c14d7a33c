#include "shell/jump.h"

#include <memory>

#include "cli/dispatch.h"
#include "platform/run_state.h"
#include "index/index_file.h"
#include "install/locate.h"
#include "platform/platform.h"
#include "seek/seeker.h"
#include "shell/runner.h"

namespace vud {

namespace {

// How to bring the index of `drive` up to date from the shell's directory.
std::string RescanCommand(Platform* platform, uint32_t drive) {
  uint32_t current = 0, drive_map = 0;
  platform->DosQueryCurrentDisk(&current, &drive_map);
  if (drive == current) return "`vud /rescan`";
  return std::string("`vud /rescan:") + static_cast<char>('a' + drive - 1) + "`";
}

std::string StaleIndexNote(Platform* platform, uint32_t drive) {
  return "the index of drive " + std::string(1, DriveLetter(drive)) + ": (" +
         platform->HostPathOfRoot(drive) + ") is older than the tree; " +
         RescanCommand(platform, drive) + " brings it up to date";
}

// The next line after the stale target's in its drive's index that holds the
// fragment and whose directory is there, going once around at most: the
// seek over the same index, read only. Refused when there is none.
HandOffResult FindLiveTarget(Platform* platform, const HandOffRequest& stale,
                             const char* fragment) {
  HandOffResult none;
  none.refused = true;
  if (platform->DosSetDefaultDisk(stale.drive) != NO_ERROR) return none;
  std::unique_ptr<TextFile> index =
      platform->OpenText(kIndexName, FileAccess::kRead);
  TextLine line;
  if (index == nullptr ||
      !index->FindLineEqualTo(stale.path.data(), stale.path.size(), &line))
    return none;
  bool wrapped = false;
  for (;;) {
    if (!FindNextCandidate(index.get(), fragment, &line)) {
      if (wrapped || !index->Rewind()) return none;
      wrapped = true;
      continue;
    }
    std::string path(line.text, line.length);
    if (wrapped && path == stale.path) return none;
    if (path[0] != '\\') continue;  // names no directory of the drive
    HandOffResult result =
        FollowScript(platform, TargetScriptText(stale.drive, path.c_str()));
    if (!result.refused || !result.missing) return result;
  }
}

// Follows the script that the run wrote; a target gone from the host is
// passed over for the next one that the same fragment reaches.
void HandOff(Host* host, const DriveTable& table, const RunState& run,
             JumpResult* jump) {
  Platform platform(host, table);
  HandOffRequest request;
  HandOffResult result = FollowScript(&platform, run.written_target, &request);
  if (result.missing) {
    std::string stale =
        result.message + ": " + StaleIndexNote(&platform, request.drive);
    HandOffResult live = FindLiveTarget(&platform, request, run.argument);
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
  ReadCommandLine(&state, argc, argv);
  std::unique_ptr<HostLock> lock;
  if (!state.rescan) {
    HostError error;
    lock = host->LockDirectory(program_directory, &error);
    if (lock == nullptr) {
      jump.status = kExitNotWritten;
      jump.messages.push_back("cannot lock " + program_directory +
                              ", so no hand-off is safe from other shells");
      return jump;
    }
  }
  jump.status = RunAction(&state, argc, argv);
  // Why a file was not written, as jev.exe would say it.
  jump.messages.insert(jump.messages.end(), state.problems.begin(),
                       state.problems.end());
  if (jump.status == kExitDone && !state.written_target.empty())
    HandOff(host, table, state, &jump);
  return jump;
}

}  // namespace vud
