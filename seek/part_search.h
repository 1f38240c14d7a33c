// The seek's search of one index, on one stream or, for a big index, on
// several threads at once, each over a part of its own; both give the same
// line, at the same offset, and fail alike.
#ifndef VUD_SEEK_PART_SEARCH_H_
#define VUD_SEEK_PART_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host.h"
#include "platform/text_file.h"

namespace vud {

// What a seek looks for: the anchor line, which is the line of rank `rank`
// among those that `anchor` takes (the current directory's own line, see
// index/line_directory.h), then the first line after it that `candidate`
// takes, else the first from the top: the anchor line itself is thus the
// last candidate.
struct SeekLines {
  const LineQuery& anchor;
  size_t rank;
  const LineQuery& candidate;
};

enum class Found {
  kTarget,
  kNone,      // no candidate, or the index could not be read
  kNoAnchor,  // the index was read to its end without the anchor line
};

struct SeekOutcome {
  Found found = Found::kNone;
  std::string text;     // the target line
  uint64_t offset = 0;  // where it begins
  bool failed = false;  // the index could not be read as far as needed
  HostFailure failure;  // and why
};

// The search on the stream, from its top: it is read once, and only as far
// as the target.
SeekOutcome FindTarget(TextFile* index, const SeekLines& lines);

// The same search on `threads` threads (the calling one among them) over
// parts of about equal size of the index's `size` bytes (as the host told
// it), a few for each thread, each read with ReadAt. A part is the lines
// that begin within it; the threads take the parts in order. A part that
// settles the search stops the search of the parts after it; the threads
// are joined before it returns. `index` itself is not read.
SeekOutcome FindTargetInParts(const TextFile& index, uint64_t size,
                              const SeekLines& lines, size_t threads);

}  // namespace vud

#endif  // VUD_SEEK_PART_SEARCH_H_
