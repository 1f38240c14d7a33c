// What the walk of a drive writes for each directory, as bytes: its line of
// the index and its progress line on the console; and what it notes of a
// directory that it could not read. One walk, in one thread or in several,
// writes these and nothing else.
#ifndef VUD_INDEX_SCAN_OUTPUT_H_
#define VUD_INDEX_SCAN_OUTPUT_H_

#include <cstdint>
#include <string>

#include "platform/host.h"
#include "install/run_state.h"

namespace vud {

// The spaces that wipe the progress line: the whole blank line, or on a
// terminal no more than fit on one of its lines, so that none wraps.
int BlankLength(const RunState& state);

// Appends the index line of the directory `path` below the root, which it
// folds in place ("\\path\n"), then its progress line (ProgressLine).
void AppendDirectoryLines(const RunState& state, uint32_t drive, char* path,
                          size_t length, std::string* index,
                          std::string* console);

// Notes that the directory the host could not read, with all below it, is
// missing from the index; the closing message counts them.
void NoteLeftOut(RunState* state, const HostFailure& failure);

}  // namespace vud

#endif  // VUD_INDEX_SCAN_OUTPUT_H_
