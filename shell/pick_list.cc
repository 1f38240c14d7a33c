#include "shell/pick_list.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "index/index_file.h"
#include "platform/host.h"
#include "platform/text_file.h"
#include "seek/seeker.h"

namespace vud {

namespace {

constexpr uint8_t kGone = 1;

// Below these, one thread does the work: starting more costs more.
constexpr size_t kSmallestBytePart = 1 << 20;
constexpr size_t kSmallestEntryPart = 1 << 14;

// Bytes already in memory, as a file that the host shows in place, so that
// the seek's own line search runs over them.
class MemoryFile : public HostFile {
 public:
  MemoryFile(const char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  long Read(char* buffer, size_t size) override {
    size_t n = std::min(size, size_ - position_);
    if (n > 0) std::memcpy(buffer, bytes_ + position_, n);
    position_ += n;
    return static_cast<long>(n);
  }
  bool View(uint64_t offset, size_t, FileView* view) override {
    size_t from = offset < size_ ? static_cast<size_t>(offset) : size_;
    *view = FileView{bytes_ + from, size_ - from, true};
    return true;
  }
  bool Write(const char*, size_t) override { return false; }
  bool Rewind() override {
    position_ = 0;
    return true;
  }
  bool Close() override { return true; }

 private:
  const char* bytes_;
  size_t size_;
  size_t position_ = 0;
};

std::unique_ptr<TextFile> StreamOver(const char* bytes, size_t size) {
  return std::make_unique<TextFile>(std::make_unique<MemoryFile>(bytes, size),
                                    FileAccess::kRead);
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
    const size_t length =
        stored - (lf != nullptr && stored > 0 && start[stored - 1] == '\r' ? 1 : 0);
    if (length > 0 && length <= kLongestIndexLine && start[0] == '\\' &&
        CanNameADirectory(start, length))
      take(from, length);
    from += stored + 1;
    ++lines;
  }
  return lines;
}

}  // namespace

struct PickList::Level {
  Level(std::string text, WordSet query_words, bool every_line)
      : query(std::move(text)), words(std::move(query_words)), all(every_line) {}

  std::string query;
  WordSet words;
  bool all;                      // every line: the entries are not listed
  std::vector<uint32_t> entries; // into choices_, in the order offered
};

PickList::PickList(int threads) : threads_(threads) {
  levels_.push_back(std::make_unique<Level>("", WordSet({}), true));
}

PickList::~PickList() = default;

bool PickList::AddIndex(const IndexBytes& index, const std::string& anchor,
                        const WordSet& fragments) {
  if (index.size > kLargestIndex || indexes_.size() > UINT8_MAX) return false;
  const uint8_t number = static_cast<uint8_t>(indexes_.size());
  indexes_.push_back(index);

  // The lines that the seek takes for the rarest fragment, which then
  // hold the others too, part by part.
  const std::string& needle = fragments.Rarest();
  const size_t parts = PartsFor(index.size, kSmallestBytePart, threads_);
  std::vector<size_t> starts(parts + 1, index.size);
  for (size_t p = 0; p < parts; ++p)
    starts[p] = NextLineStart(index.bytes, index.size, index.size / parts * p);
  std::vector<Blocks<Choice>> found(parts);
  RunParts(parts, threads_, [&](size_t p) {
    // Filled apart from the others, so that no two threads write to one
    // line of the cache.
    Blocks<Choice> out;
    auto take = [&](uint64_t offset, size_t length) {
      out.push_back(Choice{static_cast<uint32_t>(offset),
                           static_cast<uint16_t>(length), number, 0});
    };
    const size_t to = std::max(starts[p], starts[p + 1]);
    Pace pace(!needle.empty());
    for (size_t at = starts[p]; at < to;) {
      const size_t end =
          NextLineStart(index.bytes, to, std::min(to, at + kStretchBytes));
      const size_t before = out.size();
      size_t lines;
      if (pace.through_bytes()) {
        std::unique_ptr<TextFile> stream = StreamOver(index.bytes + at, end - at);
        TextLine line;
        while (FindNextCandidate(stream.get(), needle.c_str(), &line))
          if (line.text[0] == '\\' && fragments.HeldBy(line.text, line.length))
            take(at + line.offset, line.length);
        lines = (end - at) / kTypicalLine;
      } else {
        lines = EachIndexPath(index.bytes, at, end, [&](size_t offset, size_t length) {
          if (fragments.HeldBy(index.bytes + offset, length)) take(offset, length);
        });
      }
      pace.Saw(lines, out.size() - before);
      at = end;
    }
    found[p] = std::move(out);
  });
  const size_t first = choices_.size();
  Join(&found, &choices_);

  // The visits go on from the line after the anchor and wrap around once.
  std::unique_ptr<TextFile> stream = StreamOver(index.bytes, index.size);
  TextLine line;
  if (stream->FindLineEqualTo(anchor.data(), anchor.size(), &line)) {
    auto begin = choices_.begin() + static_cast<ptrdiff_t>(first);
    auto after = std::partition_point(
        begin, choices_.end(),
        [&line](const Choice& c) { return c.offset <= line.offset; });
    std::rotate(begin, after, choices_.end());
  }
  return true;
}

const std::string& PickList::query() const { return levels_.back()->query; }

const WordSet& PickList::words() const { return levels_.back()->words; }

size_t PickList::size() const {
  const Level& top = *levels_.back();
  return top.all ? choices_.size() : top.entries.size();
}

const Choice& PickList::at(size_t position) const {
  const Level& top = *levels_.back();
  return choices_[top.all ? position : top.entries[position]];
}

void PickList::Drop(size_t position) {
  Level& top = *levels_.back();
  if (top.all) {
    // Every line is the only list: nothing refers to the lines after it.
    choices_.erase(choices_.begin() + static_cast<ptrdiff_t>(position));
    return;
  }
  choices_[top.entries[position]].flags |= kGone;
  top.entries.erase(top.entries.begin() + static_cast<ptrdiff_t>(position));
}

// Only the list on top is ever purged: the lists below it refer to the
// lines by their place among all of them.
void PickList::Purge(Level* level) {
  auto gone = [](const Choice& c) { return (c.flags & kGone) != 0; };
  if (level->all) {
    if (levels_.size() == 1)
      choices_.erase(std::remove_if(choices_.begin(), choices_.end(), gone),
                     choices_.end());
    return;
  }
  auto& entries = level->entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](uint32_t e) { return gone(choices_[e]); }),
                entries.end());
}

size_t PickList::kept_entries() const {
  size_t total = 0;
  for (const auto& level : levels_) total += level->entries.size();
  return total;
}

void PickList::SetQuery(const std::string& query) {
  if (query == levels_.back()->query) return;
  while (levels_.size() > 1 && !OnlyAddsTo(levels_.back()->query, query))
    levels_.pop_back();
  Level* from = levels_.back().get();
  Purge(from);
  if (from->query == query) return;
  auto next = std::make_unique<Level>(query, WordSet(QueryWords(query)), false);
  next->entries = Narrow(*from, next->words);
  // The list searched stays only while it is at most half of the one below.
  if (levels_.size() > 1) {
    size_t below = levels_.size() > 2 ? levels_[levels_.size() - 2]->entries.size()
                                      : choices_.size();
    if (from->entries.size() * 2 > below) levels_.pop_back();
  }
  levels_.push_back(std::move(next));
}

// The entries of `from` whose lines hold the words, in the same order. A
// run of entries whose lines follow each other in one index is searched
// through the index's bytes, as the seek searches, when the lines cover
// much of them; one line at a time otherwise.
std::vector<uint32_t> PickList::Narrow(const Level& from,
                                       const WordSet& words) const {
  const size_t count = from.all ? choices_.size() : from.entries.size();
  auto entry = [&from](size_t i) {
    return from.all ? static_cast<uint32_t>(i) : from.entries[i];
  };
  const std::string& needle = words.Rarest();
  const size_t parts = PartsFor(count, kSmallestEntryPart, threads_);
  std::vector<Blocks<uint32_t>> found(parts);

  auto one_by_one = [&](size_t a, size_t b, Blocks<uint32_t>* out) {
    for (size_t k = a; k < b; ++k) {
      const Choice& c = choices_[entry(k)];
      if ((c.flags & kGone) == 0 && words.HeldBy(TextOf(c), c.length))
        out->push_back(entry(k));
    }
  };
  auto through_bytes = [&](size_t a, size_t b, Blocks<uint32_t>* out) {
    const Choice& first = choices_[entry(a)];
    const Choice& last = choices_[entry(b - 1)];
    const char* start = TextOf(first);
    std::unique_ptr<TextFile> stream =
        StreamOver(start, last.offset + last.length - first.offset);
    TextLine line;
    size_t k = a;
    while (k < b && FindNextCandidate(stream.get(), needle.c_str(), &line)) {
      const uint64_t offset = first.offset + line.offset;
      while (k < b && choices_[entry(k)].offset < offset) ++k;
      if (k == b) break;
      const Choice& c = choices_[entry(k)];
      if (c.offset != offset) continue;
      if ((c.flags & kGone) == 0 && words.HeldBy(line.text, line.length))
        out->push_back(entry(k));
      ++k;
    }
  };

  RunParts(parts, threads_, [&](size_t p) {
    Blocks<uint32_t> out;  // apart from the other threads' lists
    const size_t a = count / parts * p;
    const size_t b = p + 1 == parts ? count : count / parts * (p + 1);
    // Runs of lines of one index in file order.
    for (size_t run = a; run < b;) {
      size_t end = run + 1;
      size_t covered = choices_[entry(run)].length + 2u;
      while (end < b) {
        const Choice& before = choices_[entry(end - 1)];
        const Choice& c = choices_[entry(end)];
        if (c.index != before.index || c.offset <= before.offset) break;
        covered += c.length + 2u;
        ++end;
      }
      // Searched through the bytes only where its lines lie close.
      const Choice& first = choices_[entry(run)];
      const Choice& last = choices_[entry(end - 1)];
      const size_t span = last.offset + last.length - first.offset;
      Pace pace(end - run > 8 && covered * 3 >= span);
      for (size_t at = run; at < end;) {
        const size_t stop = std::min(end, at + kStretchEntries);
        const size_t before = out.size();
        if (pace.through_bytes())
          through_bytes(at, stop, &out);
        else
          one_by_one(at, stop, &out);
        if (covered * 3 >= span) pace.Saw(stop - at, out.size() - before);
        at = stop;
      }
      run = end;
    }
    found[p] = std::move(out);
  });
  std::vector<uint32_t> narrowed;
  Join(&found, &narrowed);
  return narrowed;
}

}  // namespace vud
