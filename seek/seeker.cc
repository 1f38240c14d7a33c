#include "seek/seeker.h"

#include <cstring>

#include "index/index_file.h"
#include "install/hand_off.h"
#include "platform/fold.h"
#include "seek/shortcuts.h"

namespace vud {

namespace {

SeekResult HandOff(RunState* state, uint32_t drive, const char* path) {
  return WriteHandOff(state, drive, path) == WriteResult::kWritten
             ? SeekResult::kScriptWritten
             : SeekResult::kScriptNotWritten;
}

// The index lines that a seek for the folded `fragment` may go to: lines
// short enough for an index that hold it and can name a directory. A
// fragment with a line end is in none. It refers to the fragment's bytes.
LineQuery CandidateQuery(const char* fragment) {
  LineQuery query(fragment, std::strlen(fragment), kLongestIndexLine);
  query.accepts = CanNameADirectory;
  return query;
}

void CopyOut(const TextLine& line, char target[kLongestIndexLine + 1]) {
  std::memcpy(target, line.text, line.length);
  target[line.length] = '\0';
}

// The line of the current directory, then the first line after it that
// holds the fragment, else the first from the top: the anchor line itself
// is thus the last candidate. The file is read once: the search for the
// anchor line notes the first candidate on the way, which is the target
// when no line after the anchor line is one. The target is copied out of
// the stream.
bool FindTarget(TextFile* index, const char* key, const char* fragment,
                char target[kLongestIndexLine + 1]) {
  const size_t key_length = std::strlen(key);
  LineQuery anchor(key, key_length, key_length);
  anchor.whole = true;
  const LineQuery candidate = CandidateQuery(fragment);
  TextLine line;
  const int found = index->FindLineOf(anchor, candidate, &line);
  if (found == 0) return false;
  const bool noted = (found & kSecondQuery) != 0;
  if (noted) CopyOut(line, target);
  if ((found & kFirstQuery) == 0 && !index->FindLine(anchor, &line))
    return false;
  if (index->FindLine(candidate, &line)) {
    CopyOut(line, target);
    return true;
  }
  // The search from the top would read the noted line first; a stream that
  // failed on the way finds none.
  return noted && index->Rewind();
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
  if (shortcut != nullptr) return HandOff(state, drive, shortcut);

  state->index_stream = platform->OpenText(kIndexName, FileAccess::kRead);
  if (state->index_stream == nullptr) {
    std::fputs(kNoDataMessage, state->console);
    return SeekResult::kNoTarget;
  }
  char target[kLongestIndexLine + 1];
  bool hit =
      anchored && FindTarget(state->index_stream.get(), key, argument, target);
  SeekResult result =
      hit ? HandOff(state, drive, target) : SeekResult::kNoTarget;
  state->index_stream->Close();
  state->index_stream.reset();
  return result;
}

}  // namespace vud
