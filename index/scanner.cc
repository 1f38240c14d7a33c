#include "index/scanner.h"

#include <cstring>

#include "cli/dispatch.h"
#include "index/index_file.h"
#include "install/hand_off.h"
#include "platform/fold.h"

namespace vud {

namespace {

constexpr int kShownPathLength = 76;  // the progress line shows no more

// Writes "\\path\n" and shows the path on the progress line.
void RecordDirectory(RunState* state, uint32_t drive, char* path,
                     size_t length) {
  FoldInPlace(path, length);
  TextFile* index = state->index_stream.get();
  index->Write("\\", 1);
  index->Write(path, length);
  index->Write("\n", 1);
  if (length > kShownPathLength) path[kShownPathLength] = '\0';
  std::fprintf(state->console, "%s\r%c:\\%s\r", state->blank_line,
               DriveLetter(drive), path);
  std::fflush(state->console);
}

// Walks the subdirectories of the current directory, each in turn.
void ScanSubdirectories(RunState* state) {
  Platform* platform = state->platform;
  FileFindBuf found;
  uint32_t handle = HDIR_CREATE, count = 1;
  ApiRet rc = platform->DosFindFirst("*.*", &handle,
                                     MUST_HAVE_DIRECTORY | FILE_HIDDEN, &found,
                                     sizeof found, &count, FIL_STANDARD);
  while (rc == NO_ERROR) {
    ScanDirectory(state, found.achName);
    count = 1;
    rc = platform->DosFindNext(handle, &found, sizeof found, &count);
  }
  platform->DosFindClose(handle);
}

}  // namespace

void ScanDirectory(RunState* state, const char* name) {
  // Drops "." and "..", and every directory whose name begins with a period
  // together with its subtree.
  if (name[0] == '.') return;
  Platform* platform = state->platform;
  if (platform->DosSetCurrentDir(name) != NO_ERROR) return;

  uint32_t drive = 0, drive_map = 0;
  platform->DosQueryCurrentDisk(&drive, &drive_map);
  char path[kMaxIndexPath + 1];
  uint32_t length = sizeof path;
  // A path that does not fit has no line: nothing is written or shown for
  // it, its subtree is left out, and the walk goes back up.
  if (platform->DosQueryCurrentDir(drive, path, &length) == NO_ERROR) {
    RecordDirectory(state, drive, path, std::strlen(path));
    ScanSubdirectories(state);
  }
  platform->DosSetCurrentDir("..");
}

bool RescanDrive(RunState* state, uint32_t drive) {
  Platform* platform = state->platform;
  if (platform->DosSetDefaultDisk(drive) != NO_ERROR) return true;
  bool written = true;
  // The new index takes the old one's place only once it is complete.
  state->index_stream = platform->OpenText(kIndexName, FileAccess::kReplace);
  if (state->index_stream != nullptr) {
    std::fputs("\nScanning disk, this may take a moment, please wait.\n\n",
               state->console);
    ScanDirectory(state, "\\");
    std::fprintf(state->console, "%s\rScan complete.\n", state->blank_line);
    written = state->index_stream->Close();
    if (!written) NoteNotWritten(state, state->index_stream->failure());
    state->index_stream.reset();
  } else {
    // A drive that is not ready has nowhere to write; that is no failure.
    char path[kMaxIndexPath + 1];
    uint32_t length = sizeof path;
    written = platform->DosQueryCurrentDir(drive, path, &length) ==
              ERROR_NOT_READY;
    if (!written) NoteNotWritten(state, platform->last_failure());
  }
  return !ResetFailed(ResetHandOff(state)) && written;
}

int RescanDrives(RunState* state) {
  bool written = !ResetFailed(ResetHandOff(state));
  std::memset(state->blank_line, ' ', sizeof state->blank_line - 1);
  state->blank_line[sizeof state->blank_line - 1] = '\0';
  for (int index = 0; index < kDriveCount; ++index) {
    if (state->rescan_set[index] && !RescanDrive(state, index + 1))
      written = false;
  }
  return written ? kExitDone : kExitNotWritten;
}

}  // namespace vud
