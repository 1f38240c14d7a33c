// The seek on one drive. A shortcut form (a backslash, two to eight dots)
// moves to the root or up the tree. Any other argument is a fragment, looked
// for in the drive's index from the line after the current directory's to
// the end and then once more from the top, so that repeating a search steps
// through every directory whose path holds the fragment.
#ifndef VUD_SEEK_SEEKER_H_
#define VUD_SEEK_SEEKER_H_

#include "index/index_file.h"
#include "install/run_state.h"

namespace vud {

// What a seek prints for a drive without an index.
constexpr char kNoDataMessage[] =
    "\nThere is no data file available.  Please rescan the disk.\n";

enum class SeekResult {
  kNoTarget,          // the drive gave no target
  kScriptWritten,     // a target, and its script was written
  kScriptNotWritten,  // a target, but its script could not be written
  kNotRead,           // the drive's index, or the settings of the search,
                      // could not be read: the reason is among the run's
                      // problems
};

// True when the seek found a target, whether its script was written or not:
// the search ends there.
inline bool FoundTarget(SeekResult result) {
  return result == SeekResult::kScriptWritten ||
         result == SeekResult::kScriptNotWritten;
}

// The index lines that a seek for the folded `fragment` may go to: lines
// short enough for an index that hold it and can name a directory (no zero
// byte or carriage return). A fragment with a line end is in none. It
// refers to the fragment's bytes.
LineQuery CandidateQuery(const char* fragment);

// The next line from the index's position on that the candidate query takes.
bool FindNextCandidate(TextFile* index, const char* fragment, TextLine* line);

// The current directory of `drive` as its index line, folded: the line a
// seek goes on after. False when it has none (a path too long for any line).
bool CurrentDirectoryLine(Platform* platform, uint32_t drive,
                          char line[kLongestIndexLine + 1]);

// Seeks the folded `argument` on the default drive, from its current
// directory. A target goes to WriteHandOff; a drive without an index prints the no-data message, and one whose index
// the host refused or failed to read gives kNotRead.
SeekResult SeekDrive(RunState* state, const char* argument);

}  // namespace vud

#endif  // VUD_SEEK_SEEKER_H_
