// What the picker offers: the lines of the drives' indexes that hold the
// fragments, in the order in which repeated jumps visit them, and of those
// the ones whose rows match the query typed so far, the best match first.
// The indexes' bytes stay where they are; a line is known by where it lies
// in them.
#ifndef VUD_SHELL_PICK_LIST_H_
#define VUD_SHELL_PICK_LIST_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "shell/pick_match.h"
#include "shell/pick_query.h"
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

  // With `threads` > 1, long lists are searched by that many threads. The
  // list takes only the lines whose rows match `query`, the query it
  // begins with (a filter's, which is then never changed).
  explicit PickList(int threads, const std::string& query = "");
  ~PickList();
  PickList(const PickList&) = delete;
  PickList& operator=(const PickList&) = delete;

  // Adds the lines of an index that are index paths (at most 256 bytes,
  // beginning with a backslash), hold every fragment and match the first
  // query: first those after the line equal to `anchor` (the current
  // directory's), then those from the top through it; all from the top
  // when no line is equal to it. `head` is the drive's own directory as its
  // rows show it, in the index's form ("\\home\\Ann"; "" for the host's
  // root). The bytes must outlive the list. Every index is added before
  // the query first changes. False when the index is too large.
  bool AddIndex(const IndexBytes& index, const std::string& head,
                const std::string& anchor, const WordSet& fragments);

  // For a list read through once (a filter's), from an index read a block
  // at a time: of the complete lines `bytes` holds, those that AddIndex
  // would take with this head and these fragments, and, until
  // `*anchor_found`, the first equal to `anchor`, which tells where the
  // visits begin, appended to `kept` in their order, each ended by a line
  // feed. The index is then never held whole: AddIndex takes what was kept.
  void KeepLines(const char* bytes, size_t size, const std::string& head,
                 const std::string& anchor, const WordSet& fragments,
                 bool* anchor_found, std::string* kept) const;

  // Every line added.
  size_t all() const { return choices_.size(); }

  // Makes `query` the query: searches only the lines of the last query
  // when every line that matches it matches that one too; otherwise of the
  // last query kept of which that holds, or all of them. The lists of
  // earlier queries are kept, the newest first, while all of them hold at
  // most as many entries as there are lines.
  void SetQuery(const std::string& query);
  const std::string& query() const;
  // The words of the query.
  const Query& words() const;

  // The lines that the query selects.
  size_t size() const;
  // The line at `position` of the order offered: the best match first,
  // ties in visit order; visit order alone for the empty query.
  const Choice& at(size_t position);
  // Puts the first `count` positions in order, and some more: at() does it
  // too, but a caller that knows how far it will read saves rounds.
  void RankFirst(size_t count);

  const char* TextOf(const Choice& choice) const {
    return indexes_[choice.index].bytes.bytes + choice.offset;
  }
  uint32_t DriveOf(const Choice& choice) const {
    return indexes_[choice.index].bytes.drive;
  }
  // The text that the row of the line shows, in the index's form: the
  // drive's directory, whose length goes to `head`, and then the line (of
  // the root's line, nothing, unless the directory is the host's root).
  std::string ShownText(const Choice& choice, size_t* head = nullptr) const;

  // Leaves out the line at `position` from now on: its directory is gone.
  // The positions stay as they are until Compact.
  void Drop(size_t position);
  // Takes the lines dropped out of the order; each position carried then
  // names the line that it named, or, when that one was dropped, the next
  // one that was not.
  void Compact(std::initializer_list<size_t*> carried);

  // How many entries the kept lists hold, for the memory they take: the
  // lines of each query kept, not the ranks, of which the picker keeps a
  // few pages.
  size_t kept_entries() const;

 private:
  struct Level;
  // One index: its bytes, and its drive's directory as rows show it.
  struct Source {
    IndexBytes bytes;
    std::string head;         // in the index's form, as the host spells it
    std::string folded_head;  // as the query matches it
  };

  Level& top() const { return *levels_.back(); }
  void TakeEveryLine(const IndexBytes& index, uint8_t number,
                     const std::vector<size_t>& starts);
  void TakeLinesMatching(const IndexBytes& index, uint8_t number,
                         const std::vector<size_t>& starts,
                         const WordSet& fragments, const LineTest& test);
  uint32_t EntryAt(size_t position);
  // The row's text into `text`; gives where the shown part of the line
  // begins in the line.
  size_t ShowInto(const Choice& choice, std::string* text) const;
  std::vector<uint32_t> Narrow(const Level& from, const Query& words) const;
  void Rank(Level* level, size_t count) const;
  void Purge(Level* level);

  int threads_;
  std::vector<Source> indexes_;
  std::vector<Choice> choices_;
  // levels_[0] is every line; each one after it holds the entries (into
  // choices_) of a query, the newest last.
  std::vector<std::unique_ptr<Level>> levels_;
  uint64_t drops_ = 0;  // lines dropped so far
  // The entries that ranked best for the query before the last one.
  std::vector<uint32_t> hint_;
};

}  // namespace vud

#endif  // VUD_SHELL_PICK_LIST_H_
