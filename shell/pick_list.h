// What the picker offers: the lines of the drives' indexes that hold the
// fragments, in the order in which repeated jumps visit them, and of those
// the ones that hold the words typed so far. The indexes' bytes stay where
// they are; a line is known by where it lies in them.
#ifndef VUD_SHELL_PICK_LIST_H_
#define VUD_SHELL_PICK_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/pick_words.h"

namespace vud {

// The stored bytes of one drive's index.
struct IndexBytes {
  uint32_t drive;
  const char* bytes;
  size_t size;
};

// One line that may be offered: eight bytes.
struct Choice {
  uint32_t offset;  // where the line begins in its index's bytes
  uint16_t length;  // of its text, without the line end
  uint8_t index;    // which index, in the order they were added
  uint8_t flags;    // kGone
};

class PickList {
 public:
  // The largest index that can be offered from.
  static constexpr size_t kLargestIndex = UINT32_MAX;

  // With `threads` > 1, long lists are searched by that many threads.
  explicit PickList(int threads);
  ~PickList();
  PickList(const PickList&) = delete;
  PickList& operator=(const PickList&) = delete;

  // Adds the lines of an index that are index paths (at most 256 bytes,
  // beginning with a backslash) and hold every fragment: first those after
  // the line equal to `anchor` (the current directory's), then those from
  // the top through it; all from the top when no line is equal to it. The
  // bytes must outlive the list. Every index is added before the first
  // query. False when the index is too large.
  bool AddIndex(const IndexBytes& index, const std::string& anchor,
                const WordSet& fragments);

  // Every line added, before any query.
  size_t all() const { return choices_.size(); }

  // Makes `query` the query: searches only the lines of the last query
  // when it only adds to that; otherwise of the last query kept that it
  // adds to, or all of them. Lists of earlier queries are kept only while
  // each is at most half of the one before it, so that all of them hold
  // fewer entries than two lists of every line.
  void SetQuery(const std::string& query);
  const std::string& query() const;
  // The words of the query.
  const WordSet& words() const;

  // The lines that the query selects.
  size_t size() const;
  const Choice& at(size_t position) const;
  const char* TextOf(const Choice& choice) const {
    return indexes_[choice.index].bytes + choice.offset;
  }
  uint32_t DriveOf(const Choice& choice) const {
    return indexes_[choice.index].drive;
  }

  // Leaves out the line at `position` from now on: its directory is gone.
  void Drop(size_t position);

  // How many entries the kept lists hold, for the memory they take.
  size_t kept_entries() const;

 private:
  struct Level;

  std::vector<uint32_t> Narrow(const Level& from, const WordSet& words) const;
  void Purge(Level* level);

  int threads_;
  std::vector<IndexBytes> indexes_;
  std::vector<Choice> choices_;
  // levels_[0] is every line; each one after it holds the entries (into
  // choices_) of a longer query that only adds to the one before.
  std::vector<std::unique_ptr<Level>> levels_;
};

}  // namespace vud

#endif  // VUD_SHELL_PICK_LIST_H_
