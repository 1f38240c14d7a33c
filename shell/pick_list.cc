#include "shell/pick_list.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string_view>
#include <mutex>
#include <thread>

#include "index/index_file.h"
#include "platform/text_file.h"
#include "base/fold.h"
#include "seek/seeker.h"
#include "shell/pick_score.h"

namespace vud {

namespace {

constexpr uint8_t kGone = 1;

// Below these, one thread does the work: starting more costs more.
constexpr size_t kSmallestBytePart = 1 << 20;
constexpr size_t kSmallestEntryPart = 1 << 14;

// The first line of the index's bytes that is the anchor, as the seek
// finds the current directory's line.
bool FindAnchorLine(const char* bytes, size_t size, const std::string& anchor,
                    TextLine* line) {
  LineQuery query(anchor.data(), anchor.size(), anchor.size());
  query.whole = true;
  size_t from = 0;
  return FindLineIn(bytes, size, &from, query, line);
}

// Calls take(offset, length) for every line in [from, to), which begins a
// line, that the seek takes for the fragment and that is an index path.
template <typename Take>
void EachCandidate(const char* bytes, size_t from, size_t to,
                   const std::string& fragment, const Take& take) {
  const LineQuery query = CandidateQuery(fragment.c_str());
  TextLine line;
  while (FindLineIn(bytes, to, &from, query, &line))
    if (IsIndexPath(line.text, line.length)) take(line.offset, line.length);
}

// Runs work(0) to work(parts - 1), on up to `threads` threads at once. What
// a part throws (running out of memory) is thrown again here, once every
// thread is done.
template <typename Work>
void RunParts(size_t parts, int threads, const Work& work) {
  std::atomic<size_t> next{0};
  std::mutex failed_lock;
  std::exception_ptr failed;
  auto loop = [&] {
    for (size_t part; (part = next++) < parts;) {
      try {
        work(part);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failed_lock);
        if (failed == nullptr) failed = std::current_exception();
        next = parts;
      }
    }
  };
  std::vector<std::thread> pool;
  size_t wanted = std::min(parts, static_cast<size_t>(threads > 1 ? threads : 1));
  for (size_t i = 1; i < wanted; ++i) {
    try {
      pool.emplace_back(loop);
    } catch (...) {
      break;  // the threads started do the rest
    }
  }
  loop();
  for (std::thread& thread : pool) thread.join();
  if (failed != nullptr) std::rethrow_exception(failed);
}

size_t PartsFor(size_t amount, size_t smallest, int threads) {
  if (threads <= 1 || amount < 2 * smallest) return 1;
  size_t parts = std::min(amount / smallest, static_cast<size_t>(threads) * 4);
  return parts > 1 ? parts : 1;
}

// A list filled a block at a time: it never holds more than one block
// beyond what it holds, where a growing vector may hold twice as much.
template <typename T>
class Blocks {
 public:
  static constexpr size_t kBlock = 32768;

  void push_back(const T& value) {
    if (size_ % kBlock == 0) blocks_.emplace_back(new T[kBlock]);
    blocks_.back()[size_++ % kBlock] = value;
  }
  size_t size() const { return size_; }

  // Moves every value to the end of `out`, giving each block back as soon
  // as it is copied.
  void MoveTo(std::vector<T>* out) {
    for (size_t b = 0; b < blocks_.size(); ++b) {
      const size_t n = std::min(kBlock, size_ - b * kBlock);
      out->insert(out->end(), blocks_[b].get(), blocks_[b].get() + n);
      blocks_[b].reset();
    }
    blocks_.clear();
    size_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

// The parts, one after the other, at the end of `out`.
template <typename T>
void Join(std::vector<Blocks<T>>* parts, std::vector<T>* out) {
  size_t total = out->size();
  for (const Blocks<T>& part : *parts) total += part.size();
  out->reserve(total);
  for (Blocks<T>& part : *parts) part.MoveTo(out);
}

// The start of the line after the one that holds `at`, or `size`.
size_t NextLineStart(const char* bytes, size_t size, size_t at) {
  if (at == 0 || at >= size) return at >= size ? size : 0;
  const void* lf = std::memchr(bytes + at - 1, '\n', size - (at - 1));
  return lf == nullptr ? size
                       : static_cast<size_t>(static_cast<const char*>(lf) -
                                             bytes) + 1;
}

// Lines are searched a stretch at a time, each stretch in the way that
// the one before found cheaper: through the bytes for the rarest word, as
// the seek searches, which pays while few lines hold it; or line after
// line, testing each, once many do.
constexpr size_t kStretchBytes = 256 * 1024;
constexpr size_t kStretchEntries = 4096;
constexpr size_t kTypicalLine = 64;

class Pace {
 public:
  explicit Pace(bool through_bytes) : through_bytes_(through_bytes) {}
  bool through_bytes() const { return through_bytes_; }
  void Saw(size_t lines, size_t hits) {
    if (through_bytes_ && hits * 10 > lines) through_bytes_ = false;
    else if (!through_bytes_ && hits * 30 < lines) through_bytes_ = true;
  }

 private:
  bool through_bytes_;
};

// The length of the text of a stored line (the bytes before its line
// feed), or 0 when it is no index path, as the seek takes lines.
size_t IndexPathLength(const char* start, size_t stored, bool ended) {
  const size_t length =
      stored - (ended && stored > 0 && start[stored - 1] == '\r' ? 1 : 0);
  return IsIndexPath(start, length) ? length : 0;
}

// Calls take(offset, length) for every line in [from, to) that is an index
// path, as the seek takes lines, and gives the number of lines.
template <typename Take>
size_t EachIndexPath(const char* bytes, size_t from, size_t to,
                     const Take& take) {
  size_t lines = 0;
  while (from < to) {
    const char* start = bytes + from;
    const char* lf =
        static_cast<const char*>(std::memchr(start, '\n', to - from));
    const size_t stored = lf != nullptr ? static_cast<size_t>(lf - start) : to - from;
    if (size_t length = IndexPathLength(start, stored, lf != nullptr))
      take(from, length);
    from += stored + 1;
    ++lines;
  }
  return lines;
}

// Calls take(offset, length) for every line in [from, to), which begins a
// line, that is an index path and holds the needle, found through the
// bytes.
template <typename Take>
void EachIndexPathHolding(const char* bytes, size_t from, size_t to,
                          const Needle& needle, const Take& take) {
  while (from < to) {
    const char* hit = needle.FindIn(bytes + from, to - from);
    if (hit == nullptr) return;
    size_t start = static_cast<size_t>(hit - bytes);
    while (start > from && bytes[start - 1] != '\n') --start;
    const char* lf = static_cast<const char*>(
        std::memchr(bytes + start, '\n', to - start));
    const size_t stored =
        lf != nullptr ? static_cast<size_t>(lf - bytes) - start : to - start;
    if (size_t length = IndexPathLength(bytes + start, stored, lf != nullptr))
      take(start, length);
    from = start + stored + 1;
  }
}

// Ranks one choice above another: the higher score, then the earlier visit.
struct Scored {
  int32_t score;
  uint32_t entry;
};
bool Better(const Scored& a, const Scored& b) {
  return a.score > b.score || (a.score == b.score && a.entry < b.entry);
}

// The `count` best of what is offered, kept as a heap whose top is the
// worst of them.
class Best {
 public:
  explicit Best(size_t count) : count_(count) {}
  void Offer(const Scored& scored) {
    if (heap_.size() < count_) {
      heap_.push_back(scored);
      std::push_heap(heap_.begin(), heap_.end(), Better);
    } else if (count_ > 0 && Better(scored, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), Better);
      heap_.back() = scored;
      std::push_heap(heap_.begin(), heap_.end(), Better);
    }
  }
  std::vector<Scored>& held() { return heap_; }
  // The score that a row must reach to be kept: that of the worst kept,
  // once as many are kept as are wanted.
  int32_t floor() const {
    return count_ > 0 && heap_.size() == count_ ? heap_.front().score : kNoMatch;
  }

 private:
  size_t count_;
  std::vector<Scored> heap_;
};

// Calls each_run(from, to, covered) for the runs of [a, b) whose lines follow
// each other in one index, in file order; `covered` is the bytes that
// their lines take.
template <typename Entry, typename EachRun>
void EachRunOfLines(const std::vector<Choice>& choices, const Entry& entry,
                    size_t a, size_t b, const EachRun& each_run) {
  for (size_t run = a; run < b;) {
    size_t end = run + 1;
    size_t covered = choices[entry(run)].length + 2u;
    while (end < b) {
      const Choice& before = choices[entry(end - 1)];
      const Choice& c = choices[entry(end)];
      if (c.index != before.index || c.offset <= before.offset) break;
      covered += c.length + 2u;
      ++end;
    }
    each_run(run, end, covered);
    run = end;
  }
}

// Calls hit(k, length) for each k in [a, b), a run of lines of one index in
// file order, whose line holds the needle, found through the index's bytes.
template <typename Entry, typename Hit>
void EachHolding(const std::vector<Choice>& choices, const Entry& entry,
                 const char* bytes, size_t a, size_t b, const Needle& needle,
                 const Hit& hit) {
  const Choice& first = choices[entry(a)];
  const Choice& last = choices[entry(b - 1)];
  size_t k = a;
  EachIndexPathHolding(bytes, first.offset, last.offset + last.length, needle,
                       [&](size_t offset, size_t length) {
                         while (k < b && choices[entry(k)].offset < offset) ++k;
                         if (k == b || choices[entry(k)].offset != offset) return;
                         hit(k, length);
                         ++k;
                       });
}

// The first ranks computed at once: a page of rows and more. The fewer,
// the sooner the rest can be passed over by what they could score at most.
constexpr size_t kFirstRanked = 32;

}  // namespace

struct PickList::Level {
  Level(std::string text, Query query_words, bool every_line)
      : query(std::move(text)), words(std::move(query_words)), all(every_line) {}

  std::string query;
  Query words;
  bool all;                       // every line: the entries are not listed
  std::vector<uint32_t> entries;  // into choices_, in visit order
  // The first entries in the order offered, when the query has words;
  // every entry once `complete`.
  std::vector<uint32_t> ranked;
  bool complete = false;
  uint64_t purged_at = 0;  // drops_ when it was last purged
};

PickList::PickList(int threads, const std::string& query) : threads_(threads) {
  levels_.push_back(std::make_unique<Level>(query, ParseQuery(query), true));
}

PickList::~PickList() = default;

bool PickList::AddIndex(const IndexBytes& index, const std::string& head,
                        const std::string& anchor, const WordSet& fragments) {
  if (index.size > kLargestIndex || indexes_.size() > UINT8_MAX) return false;
  const uint8_t number = static_cast<uint8_t>(indexes_.size());
  std::string folded = head;
  FoldInPlace(&folded[0], folded.size());
  indexes_.push_back(Source{index, head, folded});
  const LineTest test(levels_[0]->words, folded);
  if (test.never()) return true;

  const std::string& fragment = fragments.Rarest();
  const size_t parts = PartsFor(index.size, kSmallestBytePart, threads_);
  std::vector<size_t> starts(parts + 1, index.size);
  for (size_t p = 0; p < parts; ++p)
    starts[p] = NextLineStart(index.bytes, index.size, index.size / parts * p);
  const size_t first = choices_.size();
  if (fragment.empty() && test.always()) {
    TakeEveryLine(index, number, starts);
  } else {
    TakeLinesMatching(index, number, starts, fragments, test);
  }

  // The visits go on from the line after the anchor and wrap around once.
  TextLine line;
  if (FindAnchorLine(index.bytes, index.size, anchor, &line)) {
    auto begin = choices_.begin() + static_cast<ptrdiff_t>(first);
    auto after = std::partition_point(
        begin, choices_.end(),
        [&line](const Choice& c) { return c.offset <= line.offset; });
    std::rotate(begin, after, choices_.end());
  }
  return true;
}

// Every line of the index that is an index path, as the seek takes lines.
// Nearly all are: each part counts its lines, and writes them in place in
// a list made as long as all of them, so that no line is held twice.
void PickList::TakeEveryLine(const IndexBytes& index, uint8_t number,
                             const std::vector<size_t>& starts) {
  const size_t parts = starts.size() - 1;
  std::vector<size_t> counted(parts, 0), taken(parts, 0);
  RunParts(parts, threads_, [&](size_t p) {
    const size_t to = std::max(starts[p], starts[p + 1]);
    for (size_t at = starts[p]; at < to; ++counted[p]) {
      const void* lf = std::memchr(index.bytes + at, '\n', to - at);
      at = lf == nullptr ? to
                         : static_cast<size_t>(static_cast<const char*>(lf) - index.bytes) + 1;
    }
  });
  const size_t first = choices_.size();
  std::vector<size_t> slice(parts + 1, first);
  for (size_t p = 0; p < parts; ++p) slice[p + 1] = slice[p] + counted[p];
  choices_.resize(slice[parts]);
  RunParts(parts, threads_, [&](size_t p) {
    Choice* out = choices_.data() + slice[p];
    EachIndexPath(index.bytes, starts[p], std::max(starts[p], starts[p + 1]),
                  [&](size_t offset, size_t length) {
                    out[taken[p]++] = Choice{static_cast<uint32_t>(offset),
                                             static_cast<uint16_t>(length), number, 0};
                  });
  });
  size_t end = first;
  for (size_t p = 0; p < parts; ++p) {
    if (taken[p] > 0 && end != slice[p])
      std::memmove(choices_.data() + end, choices_.data() + slice[p],
                   taken[p] * sizeof(Choice));
    end += taken[p];
  }
  choices_.resize(end);
}

// The lines that the seek takes for the rarest fragment, which then hold
// the others too; or those that hold what every line matching the query
// holds; part by part.
void PickList::TakeLinesMatching(const IndexBytes& index, uint8_t number,
                                 const std::vector<size_t>& starts,
                                 const WordSet& fragments, const LineTest& test) {
  const std::string& fragment = fragments.Rarest();
  const Needle needle(test.needle().data(), test.needle().size());
  const size_t parts = starts.size() - 1;
  std::vector<Blocks<Choice>> found(parts);
  RunParts(parts, threads_, [&](size_t p) {
    // Filled apart from the others, so that no two threads write to one
    // line of the cache.
    Blocks<Choice> out;
    auto take = [&](uint64_t offset, size_t length) {
      const char* text = index.bytes + offset;
      if (fragments.HeldBy(text, length) && test.Holds(text, length))
        out.push_back(Choice{static_cast<uint32_t>(offset),
                             static_cast<uint16_t>(length), number, 0});
    };
    const size_t to = std::max(starts[p], starts[p + 1]);
    Pace pace(!fragment.empty() || !test.needle().empty());
    for (size_t at = starts[p]; at < to;) {
      const size_t end =
          NextLineStart(index.bytes, to, std::min(to, at + kStretchBytes));
      const size_t before = out.size();
      size_t lines;
      if (pace.through_bytes() && !fragment.empty()) {
        EachCandidate(index.bytes, at, end, fragment, take);
        lines = (end - at) / kTypicalLine;
      } else if (pace.through_bytes()) {
        EachIndexPathHolding(index.bytes, at, end, needle, take);
        lines = (end - at) / kTypicalLine;
      } else {
        lines = EachIndexPath(index.bytes, at, end, take);
      }
      pace.Saw(lines, out.size() - before);
      at = end;
    }
    found[p] = std::move(out);
  });
  Join(&found, &choices_);
}

void PickList::KeepLines(const char* bytes, size_t size, const std::string& head,
                         const std::string& anchor, const WordSet& fragments,
                         bool* anchor_found, std::string* kept) const {
  std::string folded = head;
  FoldInPlace(&folded[0], folded.size());
  const LineTest test(levels_[0]->words, folded);
  std::vector<std::pair<size_t, size_t>> lines;  // where each begins, its length
  auto take = [&](size_t offset, size_t length) {
    const char* text = bytes + offset;
    if (fragments.HeldBy(text, length) && test.Holds(text, length))
      lines.emplace_back(offset, length);
  };
  const std::string& fragment = fragments.Rarest();
  if (test.never()) {
    // no line
  } else if (!fragment.empty()) {
    EachCandidate(bytes, 0, size, fragment, take);
  } else if (!test.needle().empty()) {
    EachIndexPathHolding(bytes, 0, size, Needle(test.needle().data(), test.needle().size()),
                         take);
  } else {
    EachIndexPath(bytes, 0, size, take);
  }
  if (!*anchor_found) {
    TextLine line;
    if (FindAnchorLine(bytes, size, anchor, &line)) {
      lines.emplace_back(line.offset, line.length);
      *anchor_found = true;
    }
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  for (const auto& line : lines) {
    kept->append(bytes + line.first, line.second);
    kept->push_back('\n');
  }
}

const std::string& PickList::query() const { return top().query; }

const Query& PickList::words() const { return top().words; }

size_t PickList::size() const {
  return top().all ? choices_.size() : top().entries.size();
}

std::string PickList::ShownText(const Choice& choice, size_t* head) const {
  std::string text;
  ShowInto(choice, &text);
  if (head != nullptr) *head = indexes_[choice.index].head.size();
  return text;
}

size_t PickList::ShowInto(const Choice& choice, std::string* text) const {
  const Source& source = indexes_[choice.index];
  const char* line = TextOf(choice);
  const size_t from = ShownFrom(source.head, line, choice.length);
  text->assign(source.head);
  text->append(line + from, choice.length - from);
  return from;
}

uint32_t PickList::EntryAt(size_t position) {
  Level& level = top();
  if (level.words.empty())
    return level.all ? static_cast<uint32_t>(position) : level.entries[position];
  if (position >= level.ranked.size()) Rank(&level, position + 1);
  return level.ranked[position];
}

const Choice& PickList::at(size_t position) { return choices_[EntryAt(position)]; }

void PickList::RankFirst(size_t count) {
  Level& level = top();
  if (!level.words.empty() && !level.complete && count > level.ranked.size())
    Rank(&level, count);
}

// Puts at least the first `count` entries of the level in order: keeps
// the best, twice as many as before at least, so that reading on costs few
// rounds. Rows likely to rank well are scored first; the worst of the best
// kept so far is then the floor that every other row must reach, and most
// are passed over by what they could score at most, without a score.
void PickList::Rank(Level* level, size_t count) const {
  const size_t total = level->all ? choices_.size() : level->entries.size();
  size_t wanted = std::max({count, 2 * level->ranked.size(), kFirstRanked});
  if (wanted >= total) wanted = total;
  auto entry = [level](size_t i) {
    return level->all ? static_cast<uint32_t>(i) : level->entries[i];
  };
  const Query& words = level->words;
  auto shown_length = [this](const Choice& c) {
    const std::string& head = indexes_[c.index].head;
    return head.size() + c.length - ShownFrom(head, TextOf(c), c.length);
  };
  auto tail_of = [this](const Choice& c, size_t shown) {
    const size_t tail = shown - indexes_[c.index].head.size();
    return std::string_view(TextOf(c) + c.length - tail, tail);
  };
  const size_t parts = PartsFor(total, kSmallestEntryPart, threads_);
  auto part_of = [&](size_t p, size_t* a, size_t* b) {
    *a = total / parts * p;
    *b = p + 1 == parts ? total : total / parts * (p + 1);
  };

  // The rows likely to rank well: those that ranked best before (this
  // level's, or else the last query's); and, unless they are enough, the
  // shortest rows of a sample, which pay least for the bytes around their
  // letters, and rows that hold the longest word as a run, found through
  // the bytes, a few in each part.
  std::vector<uint32_t> likely;
  for (uint32_t e : level->ranked.empty() ? hint_ : level->ranked)
    if (level->all ? e < choices_.size()
                   : std::binary_search(level->entries.begin(), level->entries.end(), e))
      likely.push_back(e);
  if (likely.size() < wanted && total > 16 * wanted) {
    constexpr size_t kStride = 16;
    constexpr size_t kLongestCounted = 1023;
    std::vector<uint32_t> lengths(kLongestCounted + 1, 0);
    for (size_t k = 0; k < total; k += kStride)
      ++lengths[std::min(shown_length(choices_[entry(k)]), kLongestCounted)];
    size_t shortest = 0;
    for (size_t counted = lengths[0]; counted < 4 * wanted && shortest < kLongestCounted;)
      counted += lengths[++shortest];
    for (size_t k = 0; k < total; k += kStride)
      if (shown_length(choices_[entry(k)]) <= shortest) likely.push_back(entry(k));
    const std::string* run = nullptr;
    for (const QueryWord& word : words)
      if (word.text.size() >= 2 && (run == nullptr || word.text.size() > run->size()))
        run = &word.text;
    std::vector<std::vector<uint32_t>> found(parts);
    if (run != nullptr) {
      const Needle needle(run->data(), run->size());
      RunParts(parts, threads_, [&](size_t p) {
        size_t a, b, runs = 0;
        part_of(p, &a, &b);
        EachRunOfLines(choices_, entry, a, b, [&](size_t from, size_t to, size_t) {
          if (runs >= 4 * wanted) return;
          EachHolding(choices_, entry, indexes_[choices_[entry(from)].index].bytes.bytes,
                      from, to, needle, [&](size_t k, size_t) {
                        if (runs++ < 4 * wanted) found[p].push_back(entry(k));
                      });
        });
      });
    }
    for (const std::vector<uint32_t>& part : found)
      likely.insert(likely.end(), part.begin(), part.end());
  }
  std::sort(likely.begin(), likely.end());
  likely.erase(std::unique(likely.begin(), likely.end()), likely.end());

  // The most that a row of `length` bytes can score: the words' best.
  int64_t most = 0;
  for (const QueryWord& word : words)
    most += MostFor(word.text.size(), word.text.size()) +
            ScoreWeights::kGapOutside * static_cast<int64_t>(word.text.size());
  auto most_for = [&](size_t length) {
    return most - static_cast<int64_t>(ScoreWeights::kGapOutside) *
                      static_cast<int64_t>(words.size()) *
                      static_cast<int64_t>(length);
  };
  const QueryBound bound(words);
  std::vector<QueryBound::Head> heads;
  for (const Source& source : indexes_) heads.push_back(bound.OfHead(source.folded_head));
  // The best floor that a part has reached, which every part may use: a
  // row below it is below as many rows as are wanted.
  std::atomic<int32_t> shared_floor{kNoMatch};
  auto offer = [&](const Choice& c, uint32_t e, Scorer* scorer, std::string* text,
                   Best* best) {
    const int32_t floor =
        std::max(best->floor(), shared_floor.load(std::memory_order_relaxed));
    const size_t shown = shown_length(c);
    if (floor != kNoMatch) {
      if (most_for(shown) < floor) return;
      const std::string_view tail = tail_of(c, shown);
      if (bound.Most(heads[c.index], tail.data(), tail.size(), shown) < floor)
        return;
    }
    ShowInto(c, text);
    const int32_t scored = scorer->Score(words, text->data(), text->size(), floor);
    if (scored == kNoMatch) return;
    best->Offer(Scored{scored, e});
    const int32_t reached = best->floor();
    int32_t known = shared_floor.load(std::memory_order_relaxed);
    while (reached > known &&
           !shared_floor.compare_exchange_weak(known, reached, std::memory_order_relaxed)) {
    }
  };

  // The likely rows first, then the others, each part by part.
  const size_t likely_parts = PartsFor(likely.size(), kSmallestEntryPart, threads_);
  std::vector<std::vector<Scored>> found(likely_parts + parts);
  RunParts(likely_parts, threads_, [&](size_t p) {
    Scorer scorer;
    std::string text;
    Best best(wanted);
    const size_t a = likely.size() / likely_parts * p;
    const size_t b = p + 1 == likely_parts ? likely.size() : likely.size() / likely_parts * (p + 1);
    for (size_t i = a; i < b; ++i) offer(choices_[likely[i]], likely[i], &scorer, &text, &best);
    found[parts + p] = std::move(best.held());
  });
  RunParts(parts, threads_, [&](size_t p) {
    Scorer scorer;
    std::string text;
    Best best(wanted);
    size_t a, b;
    part_of(p, &a, &b);
    auto next_likely = std::lower_bound(likely.begin(), likely.end(), a < b ? entry(a) : 0);
    for (size_t k = a; k < b; ++k) {
      const uint32_t e = entry(k);
      if (next_likely != likely.end() && *next_likely == e) {
        ++next_likely;  // scored already
        continue;
      }
      offer(choices_[e], e, &scorer, &text, &best);
    }
    found[p] = std::move(best.held());
  });

  std::vector<Scored> all;
  for (std::vector<Scored>& part : found) {
    all.insert(all.end(), part.begin(), part.end());
    std::vector<Scored>().swap(part);
  }
  std::sort(all.begin(), all.end(), Better);
  if (all.size() > wanted) all.resize(wanted);
  level->ranked.clear();
  level->ranked.reserve(all.size());
  for (const Scored& scored : all) level->ranked.push_back(scored.entry);
  level->complete = level->ranked.size() == total;
}

void PickList::Drop(size_t position) {
  Choice& choice = choices_[EntryAt(position)];
  if ((choice.flags & kGone) != 0) return;
  choice.flags |= kGone;
  ++drops_;
}

void PickList::Compact(std::initializer_list<size_t*> carried) {
  Level& level = top();
  if (level.purged_at == drops_) return;
  auto gone = [this](uint32_t e) { return (choices_[e].flags & kGone) != 0; };
  // The entry at each position of the order offered.
  auto entry = [&level](size_t position) {
    if (!level.words.empty()) return level.ranked[position];
    return level.all ? static_cast<uint32_t>(position) : level.entries[position];
  };
  const size_t ordered = level.words.empty() ? size() : level.ranked.size();
  for (size_t* position : carried) {
    const size_t end = std::min(*position, ordered);
    size_t before = 0;
    for (size_t i = 0; i < end; ++i) before += gone(entry(i)) ? 1 : 0;
    *position -= before;
  }
  Purge(&level);
}

// Takes the gone lines out of a level's lists. The lines themselves are
// taken out only while every line is the only list: the lists above it
// refer to them by their place among all of them.
void PickList::Purge(Level* level) {
  if (level->purged_at == drops_) return;
  level->purged_at = drops_;
  auto gone = [this](uint32_t e) { return (choices_[e].flags & kGone) != 0; };
  auto& ranked = level->ranked;
  if (level->all) {
    if (levels_.size() > 1) return;
    if (!ranked.empty()) {
      // Where each line goes once the gone ones before it are out.
      std::vector<uint32_t> kept_before(choices_.size());
      uint32_t kept = 0;
      for (size_t e = 0; e < choices_.size(); ++e) {
        kept_before[e] = kept;
        kept += (choices_[e].flags & kGone) != 0 ? 0 : 1;
      }
      ranked.erase(std::remove_if(ranked.begin(), ranked.end(), gone), ranked.end());
      for (uint32_t& e : ranked) e = kept_before[e];
    }
    choices_.erase(std::remove_if(choices_.begin(), choices_.end(),
                                  [](const Choice& c) { return (c.flags & kGone) != 0; }),
                   choices_.end());
    hint_.clear();  // its entries named the lines by their old places
    level->complete = !level->words.empty() && ranked.size() == choices_.size();
    return;
  }
  auto& entries = level->entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(), gone), entries.end());
  ranked.erase(std::remove_if(ranked.begin(), ranked.end(), gone), ranked.end());
  level->complete = ranked.size() == entries.size();
}

size_t PickList::kept_entries() const {
  size_t total = 0;
  for (const auto& level : levels_) total += level->entries.size();
  return total;
}

void PickList::SetQuery(const std::string& query) {
  if (query == top().query) return;
  if (!top().ranked.empty()) hint_ = top().ranked;
  if (hint_.size() > kFirstRanked) hint_.resize(kFirstRanked);
  Query words = ParseQuery(query);
  while (levels_.size() > 1 && !Narrows(words, top().words)) levels_.pop_back();
  Level* from = levels_.back().get();
  Purge(from);
  if (words == from->words) {
    from->query = query;
    return;
  }
  // The lists kept hold at most as many entries as there are lines, the
  // new one too, which holds no more than the one it is made from: the
  // oldest go first, and the newest, which Backspace returns to, stay.
  size_t kept = kept_entries();
  const size_t made_from = from->all ? 0 : from->entries.size();
  for (size_t i = 1; i + 1 < levels_.size() && kept + made_from > choices_.size();) {
    if (levels_[i].get() == from) {
      ++i;
      continue;
    }
    kept -= levels_[i]->entries.size();
    levels_.erase(levels_.begin() + static_cast<ptrdiff_t>(i));
  }
  auto next = std::make_unique<Level>(query, std::move(words), false);
  next->entries = Narrow(*from, next->words);
  next->purged_at = drops_;
  levels_.push_back(std::move(next));
  kept = kept_entries();
  while (kept > choices_.size() && levels_.size() > 2) {
    kept -= levels_[1]->entries.size();
    levels_.erase(levels_.begin() + 1);
  }
}

// The entries of `from` whose rows match the words, in the same order. A
// run of entries whose lines follow each other in one index is searched
// through the index's bytes for what every matching line holds, when the
// lines cover much of them; one line at a time otherwise.
std::vector<uint32_t> PickList::Narrow(const Level& from,
                                       const Query& words) const {
  const size_t count = from.all ? choices_.size() : from.entries.size();
  auto entry = [&from](size_t i) {
    return from.all ? static_cast<uint32_t>(i) : from.entries[i];
  };
  std::vector<LineTest> tests;
  std::vector<Needle> needles;
  tests.reserve(indexes_.size());
  needles.reserve(indexes_.size());
  for (const Source& source : indexes_) {
    tests.emplace_back(words, source.folded_head);
    needles.emplace_back(tests.back().needle().data(), tests.back().needle().size());
  }
  const size_t parts = PartsFor(count, kSmallestEntryPart, threads_);
  // Each part writes what it keeps from where its entries begin: it keeps
  // no more than it has. Only the pages written are ever taken from the
  // host, and one allocation serves all threads.
  std::unique_ptr<uint32_t[]> kept(new uint32_t[count > 0 ? count : 1]);
  std::vector<size_t> ends(parts);

  auto one_by_one = [&](size_t a, size_t b, uint32_t** out) {
    for (size_t k = a; k < b; ++k) {
      const Choice& c = choices_[entry(k)];
      if ((c.flags & kGone) == 0 && tests[c.index].Holds(TextOf(c), c.length))
        *(*out)++ = entry(k);
    }
  };
  auto through_bytes = [&](size_t a, size_t b, uint32_t** out) {
    const Choice& first = choices_[entry(a)];
    const char* bytes = indexes_[first.index].bytes.bytes;
    EachHolding(choices_, entry, bytes, a, b, needles[first.index],
                [&](size_t k, size_t length) {
                  const Choice& c = choices_[entry(k)];
                  if ((c.flags & kGone) == 0 && tests[c.index].Holds(bytes + c.offset, length))
                    *(*out)++ = entry(k);
                });
  };

  RunParts(parts, threads_, [&](size_t p) {
    const size_t a = count / parts * p;
    const size_t b = p + 1 == parts ? count : count / parts * (p + 1);
    uint32_t* const start = kept.get() + a;
    uint32_t* out = start;
    EachRunOfLines(choices_, entry, a, b, [&](size_t run, size_t end, size_t covered) {
      const Choice& first = choices_[entry(run)];
      const LineTest& test = tests[first.index];
      if (test.never()) return;
      // Searched through the bytes only where its lines lie close.
      const Choice& last = choices_[entry(end - 1)];
      const size_t span = last.offset + last.length - first.offset;
      const bool close = covered * 3 >= span;
      Pace pace(end - run > 8 && close && !test.needle().empty());
      for (size_t at = run; at < end;) {
        const size_t stop = std::min(end, at + kStretchEntries);
        uint32_t* const before = out;
        if (pace.through_bytes())
          through_bytes(at, stop, &out);
        else
          one_by_one(at, stop, &out);
        if (close && !test.needle().empty())
          pace.Saw(stop - at, static_cast<size_t>(out - before));
        at = stop;
      }
    });
    ends[p] = static_cast<size_t>(out - start);
  });
  size_t total = 0;
  for (size_t p = 0; p < parts; ++p) total += ends[p];
  std::vector<uint32_t> narrowed;
  narrowed.reserve(total);
  for (size_t p = 0; p < parts; ++p) {
    const uint32_t* from_here = kept.get() + count / parts * p;
    narrowed.insert(narrowed.end(), from_here, from_here + ends[p]);
  }
  return narrowed;
}

}  // namespace vud
