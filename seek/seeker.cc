#include "seek/seeker.h"

#include <cstring>

#include "index/drive_advice.h"
#include "index/index_file.h"
#include "index/line_directory.h"
#include "install/hand_off.h"
#include "base/fold.h"
#include "seek/part_search.h"
#include "seek/shortcuts.h"

namespace vud {

namespace {

// Writes the script that takes the shell to the target, and says so.
SeekResult WriteTarget(RunState* state, uint32_t drive, const char* path) {
  return WriteHandOff(state, drive, path) == WriteResult::kWritten
             ? SeekResult::kScriptWritten
             : SeekResult::kScriptNotWritten;
}

}  // namespace

// The index lines that a seek for the folded `fragment` may go to: lines
// short enough for an index that hold it and can name a directory. A
// fragment with a line end is in none. It refers to the fragment's bytes.
LineQuery CandidateQuery(const char* fragment) {
  LineQuery query(fragment, std::strlen(fragment), kLongestIndexLine);
  query.accepts = CanNameADirectory;
  return query;
}

namespace {

// The target of a seek for the folded `fragment` after the line `key` of
// `rank` in the drive's open index: searched in parts on several threads
// when the index is big enough to pay for them, else on the stream.
SeekOutcome FindTargetOnDrive(RunState* state, TextFile* index, const char* key,
                              size_t rank, const char* fragment) {
  LineQuery anchor(key, std::strlen(key), std::strlen(key));
  anchor.whole = true;
  const LineQuery candidate = CandidateQuery(fragment);
  const SeekLines lines{anchor, rank, candidate};
  uint64_t size = 0;
  const size_t threads = index->ReadsAt() && index->SizeNow(&size)
                           ? state->platform->SearchThreads(size)
                           : 1;
  return threads > 1 ? FindTargetInParts(*index, size, lines, threads)
                     : FindTarget(index, lines);
}

// A current directory that a walk would list but its drive's index lacks
// was made after the rescan; the seek gives no target then, as ever, and a
// search that finds none anywhere says how to bring the index up to date.
// The root's line is in every index, and a walk passes over a name that
// begins with a period.
void NoteNewerThanTheIndex(RunState* state, uint32_t drive, const char* key) {
  Platform* platform = state->platform;
  std::string here;
  if (std::strcmp(key, "\\") == 0 || std::strstr(key, "\\.") != nullptr ||
      !platform->HostPathOfCurrentDir(drive, &here))
    return;
  state->unindexed_note = "the current directory " + here +
                          " is newer than the index of drive " +
                          std::string(1, DriveLetter(drive)) + ": (" +
                          platform->HostPathOfRoot(drive) +
                          "); `vud /rescan` adds it";
}

// Says what to do about a drive whose index is not there: rescan it, or,
// when the drive is not ready, map it.
void NoteMissingIndex(RunState* state, uint32_t drive) {
  if (!state->platform->drive_table().drives[drive - 1].ready)
    NoteNotReady(state, drive);
  else
    NoteNoIndex(state, drive);
}

}  // namespace

bool FindNextCandidate(TextFile* index, const char* fragment, TextLine* line) {
  return index->FindLine(CandidateQuery(fragment), line);
}

bool CurrentDirectoryLine(Platform* platform, uint32_t drive,
                          char line[kLongestIndexLine + 1]) {
  line[0] = '\\';
  uint32_t room = kLongestIndexLine;
  if (platform->DosQueryCurrentDir(drive, line + 1, &room) != NO_ERROR)
    return false;
  FoldInPlace(line);
  return true;
}

SeekResult SeekDrive(RunState* state, const char* argument) {
  Platform* platform = state->platform;
  uint32_t drive = 0, drive_map = 0;
  platform->DosQueryCurrentDisk(&drive, &drive_map);
  // The anchor key: the current directory as an index path.
  char key[kLongestIndexLine + 1];
  const bool anchored = CurrentDirectoryLine(platform, drive, key);

  const char* shortcut = ShortcutPath(argument);
  if (shortcut != nullptr) {
    state->target_from_index = false;
    return WriteTarget(state, drive, shortcut);
  }

  std::unique_ptr<TextFile> index =
      platform->OpenText(kIndexName, FileAccess::kRead);
  if (index == nullptr) {
    // An index that is there but cannot be read is no missing index.
    if (!platform->last_failure().missing) {
      NoteNotRead(state, platform->last_failure());
      return SeekResult::kNotRead;
    }
    std::fputs(kNoDataMessage, state->console);
    NoteMissingIndex(state, drive);
    return SeekResult::kNoTarget;
  }
  // Which of the lines equal to the key is the current directory's own;
  // none when the walk would not list it.
  size_t rank = 0;
  const bool listed = anchored && RankOfCurrentDirectory(platform, drive, &rank);
  if (!listed) rank = 0;
  const SeekOutcome outcome =
      anchored ? FindTargetOnDrive(state, index.get(), key, rank, argument)
               : SeekOutcome();
  if (outcome.found == Found::kNoAnchor && listed)
    NoteNewerThanTheIndex(state, drive, key);
  const bool hit = outcome.found == Found::kTarget;
  if (hit) {
    state->target_from_index = true;
    state->target_line_offset = outcome.offset;
  }
  SeekResult result = hit ? WriteTarget(state, drive, outcome.text.c_str())
                          : SeekResult::kNoTarget;
  if (!hit && outcome.failed) {
    NoteNotRead(state, outcome.failure);
    result = SeekResult::kNotRead;
  }
  index->Close();
  return result;
}

}  // namespace vud
