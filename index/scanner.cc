#include "index/scanner.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "base/exit_status.h"
#include "index/drive_advice.h"
#include "index/index_file.h"
#include "index/parallel_walk.h"
#include "index/scan_output.h"
#include "install/hand_off.h"

namespace vud {

namespace {

// The most levels that the walk enters at once: the root, the 128 levels
// below it that a path of 255 characters allows, and one more, entered only
// to find its path too long.
constexpr size_t kDeepestWalk = (kLongestIndexLine - 1) / 2 + 1 + 2;

// Writes "\\path\n" and shows the path on the progress line.
void RecordDirectory(RunState* state, uint32_t drive, char* path,
                     size_t length) {
  std::string index, console;
  AppendDirectoryLines(*state, drive, path, length, &index, &console);
  state->index_stream->Write(index.data(), index.size());
  ++state->directories_recorded;
  std::fwrite(console.data(), 1, console.size(), state->console);
  std::fflush(state->console);
}

void NoteLeftOut(RunState* state) {
  NoteLeftOut(state, state->platform->last_failure());
}

// Walks the subdirectories of a listing whose first entry, or its end, is
// `rc` and `found`, each in turn; false when the host failed, which ends
// the walk.
bool ScanListed(RunState* state, uint32_t handle, ApiRet rc,
                FileFindBuf* found) {
  Platform* platform = state->platform;
  bool walked = true;
  while (rc == NO_ERROR && (walked = ScanDirectory(state, found->achName))) {
    uint32_t count = 1;
    rc = platform->DosFindNext(handle, found, sizeof *found, &count);
  }
  if (rc == ERROR_READ_FAULT) NoteLeftOut(state);
  return walked && !IsHostFailure(rc);
}

// The walk of a drive's root as far as the host let it go; where the host
// stopped it, *failure says where and why. Several threads walk where the
// platform allows it, one otherwise.
bool WalkDrive(RunState* state, uint32_t drive, HostFailure* failure) {
  std::fputs("\nScanning disk, this may take a moment, please wait.\n\n",
             state->console);
  bool walked;
  if (state->platform->walk_plan().threads > 1) {
    walked = WalkInThreads(state, drive, failure);
  } else {
    walked = ScanDirectory(state, "\\");
    if (!walked) *failure = state->platform->last_failure();
  }
  // A walk that the host stopped is no complete scan: the line is wiped.
  const size_t left_out = state->directories_left_out;
  const int blank = BlankLength(*state);
  if (!walked)
    std::fprintf(state->console, "%.*s\r", blank, state->blank_line);
  else if (left_out == 0)
    std::fprintf(state->console, "%.*s\rScan complete.\n", blank,
                 state->blank_line);
  else
    std::fprintf(state->console,
                 "%.*s\rScan complete, but %zu %s could not be read: %s and all "
                 "below %s missing.\n",
                 blank, state->blank_line, left_out,
                 left_out == 1 ? "directory" : "directories",
                 left_out == 1 ? "it" : "they",
                 left_out == 1 ? "it are" : "them are");
  return walked;
}

// Says why a drive keeps its old index.
void NoteNotIndexed(RunState* state, const TextFile& index,
                    const HostFailure& failure) {
  state->problems.push_back("the rescan stopped at " + failure.path + ": " +
                            failure.reason + "; " + index.host_path() +
                            " was left as it was");
}

}  // namespace

bool ScanDirectory(RunState* state, const char* name) {
  // Drops "." and "..", and every directory whose name begins with a period
  // together with its subtree.
  if (name[0] == '.') return true;
  Platform* platform = state->platform;
  const bool root = std::strcmp(name, "\\") == 0;
  // One that cannot be entered is left out; one that the host cannot read
  // too, and named; a host that fails ends the walk, as does a root that
  // cannot be read, which leaves nothing to index.
  ApiRet rc = platform->DosSetCurrentDir(name);
  if (rc == ERROR_READ_FAULT && !root) {
    NoteLeftOut(state);
    return true;
  }
  if (rc != NO_ERROR) return !IsHostFailure(rc) && rc != ERROR_READ_FAULT;

  uint32_t drive = 0, drive_map = 0;
  platform->DosQueryCurrentDisk(&drive, &drive_map);
  char path[kLongestIndexLine];  // the path below the root, and its end
  uint32_t length = sizeof path;
  bool walked = true;
  // A path that does not fit has no line: nothing is written or shown for
  // it, its subtree is left out, and the walk goes back up. The directory
  // is listed before its line is written, so that one that cannot be read
  // has no line either.
  if (platform->DosQueryCurrentDir(drive, path, &length) == NO_ERROR) {
    FileFindBuf found;
    uint32_t handle = HDIR_CREATE, count = 1;
    rc = platform->DosFindFirst("*.*", &handle, MUST_HAVE_DIRECTORY | FILE_HIDDEN,
                                &found, sizeof found, &count, FIL_STANDARD);
    if (rc == ERROR_READ_FAULT && !root) {
      NoteLeftOut(state);
    } else if (IsHostFailure(rc) || rc == ERROR_READ_FAULT) {
      walked = false;
    } else {
      RecordDirectory(state, drive, path, std::strlen(path));
      walked = ScanListed(state, handle, rc, &found);
    }
    platform->DosFindClose(handle);
  }
  return !IsHostFailure(platform->DosSetCurrentDir("..")) && walked;
}

bool RescanDrive(RunState* state, uint32_t drive) {
  Platform* platform = state->platform;
  if (platform->DosSetDefaultDisk(drive) != NO_ERROR) {
    NoteNoSuchDrive(state, drive, "nothing was rescanned there");
    return true;
  }
  bool written = true;
  state->directories_left_out = 0;
  // The new index takes the old one's place only once it is complete.
  state->index_stream = platform->OpenText(kIndexName, FileAccess::kReplace);
  if (state->index_stream != nullptr) {
    const auto start = std::chrono::steady_clock::now();
    state->directories_recorded = 0;
    HostFailure failure;
    if (WalkDrive(state, drive, &failure)) {
      written = state->index_stream->Close();
      if (!written) NoteNotWritten(state, state->index_stream->failure());
      const std::chrono::duration<double> took =
          std::chrono::steady_clock::now() - start;
      if (written)
        state->rescanned.push_back(
            {drive, state->directories_recorded, took.count()});
    } else {
      NoteNotIndexed(state, *state->index_stream, failure);
      written = false;
    }
    state->index_stream.reset();
  } else {
    // A drive that is not ready has nowhere to write; that is no failure.
    char path[kLongestIndexLine];  // the path below the root, and its end
    uint32_t length = sizeof path;
    written = platform->DosQueryCurrentDir(drive, path, &length) ==
              ERROR_NOT_READY;
    if (written) NoteNotReady(state, drive);
    else NoteNotWritten(state, platform->last_failure());
  }
  return !Failed(ResetHandOff(state)) && written &&
         state->directories_left_out == 0;
}

int RescanDrives(RunState* state) {
  bool written = !Failed(ResetHandOff(state));
  std::memset(state->blank_line, ' ', sizeof state->blank_line - 1);
  state->blank_line[sizeof state->blank_line - 1] = '\0';
  // Each level of the walk holds its directory open.
  state->platform->PlanWalk(kDeepestWalk);
  for (int index = 0; index < kDriveCount; ++index) {
    if (state->rescan_set[index] && !RescanDrive(state, index + 1))
      written = false;
  }
  return written ? kExitDone : kExitNotWritten;
}

}  // namespace vud
