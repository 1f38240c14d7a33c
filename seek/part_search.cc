#include "seek/part_search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "index/line_directory.h"

namespace vud {

namespace {

SeekOutcome Outcome(Found found) {
  SeekOutcome outcome;
  outcome.found = found;
  return outcome;
}

SeekOutcome Failed(HostFailure failure) {
  SeekOutcome outcome;
  outcome.failed = true;
  outcome.failure = std::move(failure);
  return outcome;
}

SeekOutcome TargetAt(const TextLine& line) {
  SeekOutcome outcome = Outcome(Found::kTarget);
  outcome.text.assign(line.text, line.length);
  outcome.offset = line.offset;
  return outcome;
}

// What a search that read to the end of the stream without its target
// gives: `found`, unless the stream failed on the way.
SeekOutcome Ended(TextFile* index, Found found) {
  return index->failed() ? Failed(index->failure()) : Outcome(found);
}

}  // namespace

// The first candidate is noted on the way to the anchor line, and is the
// target when no line after the anchor line is one.
SeekOutcome FindTarget(TextFile* index, const SeekLines& lines) {
  TextLine line;
  SeekOutcome noted;
  bool at_anchor = false;
  size_t anchors = 0;  // the anchor's lines read so far
  while (noted.found != Found::kTarget && !at_anchor) {
    const int found = index->FindLineOf(lines.anchor, lines.candidate, &line);
    if (found == 0) return Ended(index, Found::kNoAnchor);
    if ((found & kSecondQuery) != 0) noted = TargetAt(line);
    if ((found & kFirstQuery) != 0) at_anchor = anchors++ == lines.rank;
  }
  const std::string key(lines.anchor.needle.bytes(), lines.anchor.needle.length());
  if (!at_anchor && !FindLineOfRank(index, key, lines.rank - anchors, &line))
    return Ended(index, Found::kNoAnchor);
  if (index->FindLine(lines.candidate, &line)) return TargetAt(line);
  // The search from the top would read the noted line first; a stream that
  // failed on the way finds none.
  if (noted.found == Found::kTarget && index->Rewind()) return noted;
  return Ended(index, Found::kNone);
}

namespace {

// A candidate line found in a part.
struct Candidate {
  std::string text;
  uint64_t offset = 0;
};

// One of the anchor's lines in a part, and the first candidate after it
// in the same part.
struct AnchorLine {
  uint64_t offset = 0;
  std::optional<Candidate> after;
};

// What the search of a part has found so far. Of the anchor's lines only
// the first rank + 1 can be the anchor line, whatever the parts before
// hold.
struct Part {
  uint64_t begin = 0;  // its lines begin in [begin, end)
  uint64_t end = 0;
  std::optional<Candidate> first;  // its first candidate
  std::vector<AnchorLine> anchors;
  bool over = false;  // it holds nothing more that the search can need
  bool failed = false;
  HostFailure failure;
};

// Where the answer stands: unknown yet, or what it is and the last part
// that it needs. The anchor line, once known, is anchors[anchor_index] of
// part anchor_part.
struct Verdict {
  bool known = false;
  SeekOutcome outcome;
  size_t last_part = 0;
  bool anchor_known = false;
  size_t anchor_part = 0;
};

// The answer from the parts as far as they have been searched: the
// answer of one stream as soon as the parts before its last line tell it.
Verdict Judge(const std::vector<Part>& parts, size_t rank) {
  Verdict verdict;
  auto settle = [&verdict](size_t at, SeekOutcome outcome) {
    verdict.known = true;
    verdict.last_part = at;
    verdict.outcome = std::move(outcome);
    return verdict;
  };
  size_t anchors_before = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    const Part& part = parts[p];
    const std::optional<Candidate>* candidate = &part.first;
    if (!verdict.anchor_known) {
      if (anchors_before + part.anchors.size() > rank) {
        verdict.anchor_known = true;
        verdict.anchor_part = p;
        candidate = &part.anchors[rank - anchors_before].after;
      } else {
        if (!part.over) return verdict;
        if (part.failed) return settle(p, Failed(part.failure));
        anchors_before += part.anchors.size();
        continue;
      }
    }
    if (candidate->has_value()) {
      SeekOutcome outcome = Outcome(Found::kTarget);
      outcome.text = (*candidate)->text;
      outcome.offset = (*candidate)->offset;
      return settle(p, std::move(outcome));
    }
    if (!part.over) return verdict;
    if (part.failed) return settle(p, Failed(part.failure));
  }
  const size_t last = parts.size() - 1;
  if (!verdict.anchor_known) return settle(last, Outcome(Found::kNoAnchor));
  // No candidate after the anchor line: the first from the top, which is
  // at or before it.
  for (const Part& part : parts)
    if (part.first.has_value()) {
      SeekOutcome outcome = Outcome(Found::kTarget);
      outcome.text = part.first->text;
      outcome.offset = part.first->offset;
      return settle(last, std::move(outcome));
    }
  return settle(last, Outcome(Found::kNone));
}

// The bytes of the index from a part's first line on, read at offsets, up
// to `limit`: past the part's end only as far as its last line may reach.
// Rewind goes back to where it was last aimed.
class PartFile : public HostFile {
 public:
  explicit PartFile(const TextFile& index) : index_(index) {}
  void Aim(uint64_t start, uint64_t limit) {
    start_ = position_ = start;
    limit_ = limit;
  }
  long Read(char* buffer, size_t size) override {
    if (position_ >= limit_) return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, limit_ - position_));
    long n = index_.ReadAt(position_, buffer, size, &failure_);
    if (n > 0) position_ += static_cast<uint64_t>(n);
    return n;
  }
  bool Write(const char*, size_t) override { return false; }
  bool Rewind() override {
    position_ = start_;
    return true;
  }
  bool Close() override { return true; }

 private:
  const TextFile& index_;
  uint64_t start_ = 0;
  uint64_t position_ = 0;
  uint64_t limit_ = 0;
};

// What one thread reads its parts with, one after another. All of it is
// made, its room included, before any thread starts: a thread's first
// allocation has the C library map an arena of its own, and first touches
// of fresh memory wait on the maps that the other threads' starts make.
struct PartReader {
  explicit PartReader(const TextFile& index)
      : file(new PartFile(index)),
        text(std::unique_ptr<HostFile>(file), FileAccess::kRead,
             index.host_path()) {
    text.MakeReadRoom();
  }

  PartFile* file;  // text's
  TextFile text;
  char block[4096];  // for the search of a part's first line
  size_t part = 0;   // the part it reads now
  bool seeking_anchor = false;
};

// More parts than threads, taken in order by whichever thread is free: a
// thread that starts late, or shares its processor, searches fewer.
constexpr size_t kPartsForEachThread = 4;

// The search of all the parts, shared by the threads.
class PartSearch {
 public:
  PartSearch(const TextFile& index, uint64_t size, const SeekLines& lines,
             size_t parts)
      : index_(index),
        lines_(lines),
        parts_(parts),
        stop_from_(parts),
        anchor_part_(parts) {
    for (size_t p = 0; p < parts; ++p) {
      parts_[p].begin = size / parts * p;
      parts_[p].end = p + 1 < parts ? size / parts * (p + 1) : UINT64_MAX;
    }
  }

  // A reader for one thread, to be made before the threads start.
  std::unique_ptr<PartReader> MakeReader() {
    auto reader = std::make_unique<PartReader>(index_);
    PartReader* r = reader.get();
    r->text.PauseWhen([this, r] {
      return Stopped(r->part) ||
             (r->seeking_anchor && anchor_part_.load() < r->part);
    });
    return reader;
  }

  // Searches the parts not yet taken, one after another, in order. A
  // reader that the host failed reads no more: every part after the one
  // that failed lies past where the search ends.
  void SearchParts(PartReader* reader) {
    reader->text.TouchReadRoom();
    std::memset(reader->block, 0, sizeof reader->block);
    for (size_t p; !reader->text.failed() &&
                   (p = next_part_.fetch_add(1)) < parts_.size();)
      Search(p, reader);
  }
  SeekOutcome Result() const { return Judge(parts_, lines_.rank).outcome; }

 private:
  void Search(size_t p, PartReader* reader);
  bool FindFirstLine(size_t p, char (&block)[4096], uint64_t* start);
  void Record(size_t p, int found, const TextLine& line, uint64_t offset);
  void Finish(size_t p, const TextFile* text);
  void Rejudge();
  bool Stopped(size_t p) const { return stop_from_.load() <= p; }

  const TextFile& index_;
  const SeekLines& lines_;
  std::mutex mutex_;  // guards parts_ while threads search
  std::vector<Part> parts_;
  // The first part whose thread may stop: no part from it on holds more
  // that the search needs.
  std::atomic<size_t> stop_from_;
  // The part that holds the anchor line, once the parts before it tell
  // that; the parts after it need none of the anchor's lines.
  std::atomic<size_t> anchor_part_;
  std::atomic<size_t> next_part_{0};  // the first part that no thread took
};

// The first line that begins at or after the part's `begin`: just after a
// line feed. False when none begins within the part, or the host failed.
bool PartSearch::FindFirstLine(size_t p, char (&block)[4096],
                               uint64_t* start) {
  const uint64_t begin = parts_[p].begin, end = parts_[p].end;
  if (begin == 0) {
    *start = 0;
    return true;
  }
  for (uint64_t at = begin - 1; at < end - 1;) {
    HostError error;
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(sizeof block, end - 1 - at));
    const long n = index_.ReadAt(at, block, want, &error);
    if (n <= 0) {
      if (n < 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        parts_[p].failed = true;
        parts_[p].failure = HostFailure{index_.host_path(), error.reason};
      }
      return false;
    }
    const void* lf = std::memchr(block, '\n', static_cast<size_t>(n));
    if (lf != nullptr) {
      *start = at + static_cast<uint64_t>(static_cast<const char*>(lf) - block) + 1;
      return true;
    }
    at += static_cast<uint64_t>(n);
  }
  return false;
}

void PartSearch::Search(size_t p, PartReader* reader) {
  uint64_t start = 0;
  if (Stopped(p) || !FindFirstLine(p, reader->block, &start))
    return Finish(p, nullptr);
  const uint64_t end = parts_[p].end;
  const uint64_t limit =
      end == UINT64_MAX ? UINT64_MAX : end + TextFile::kLongestLine + 1;
  reader->part = p;
  reader->seeking_anchor = false;
  reader->file->Aim(start, limit);
  TextFile& text = reader->text;
  text.Rewind();
  bool& seeking_anchor = reader->seeking_anchor;
  // What this part still holds that the search may need: more of the
  // anchor's lines, and its first candidate or the first after the last
  // anchor's line.
  for (;;) {
    bool need_anchor, need_candidate;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const Part& part = parts_[p];
      const bool anchor_before = anchor_part_.load() < p;
      need_anchor = !anchor_before && part.anchors.size() <= lines_.rank;
      need_candidate =
          !part.first.has_value() ||
          (!anchor_before && !part.anchors.empty() &&
           !part.anchors.back().after.has_value());
    }
    if (!need_anchor && !need_candidate) break;
    seeking_anchor = need_anchor;
    TextLine line;
    int found;
    if (need_anchor && need_candidate)
      found = text.FindLineOf(lines_.anchor, lines_.candidate, &line);
    else if (need_anchor)
      found = text.FindLine(lines_.anchor, &line) ? kFirstQuery : 0;
    else
      found = text.FindLine(lines_.candidate, &line) ? kSecondQuery : 0;
    if (text.paused()) {
      if (Stopped(p)) break;
      continue;
    }
    const uint64_t offset = start + line.offset;
    if (found == 0 || offset >= end || Stopped(p)) break;
    Record(p, found, line, offset);
  }
  Finish(p, &text);
}

// A line found: a candidate is the first after each anchor's line before
// it that has none yet, and after none that it is itself.
void PartSearch::Record(size_t p, int found, const TextLine& line,
                        uint64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  Part& part = parts_[p];
  if ((found & kSecondQuery) != 0) {
    const Candidate candidate{std::string(line.text, line.length), offset};
    if (!part.first.has_value()) part.first = candidate;
    for (auto it = part.anchors.rbegin();
         it != part.anchors.rend() && !it->after.has_value(); ++it)
      it->after = candidate;
  }
  if ((found & kFirstQuery) != 0 && part.anchors.size() <= lines_.rank)
    part.anchors.push_back(AnchorLine{offset, std::nullopt});
  // With rank + 1 of the anchor's lines, the anchor line is one of them or
  // lies before; a candidate after the last of them is at or after the
  // target: no later part matters.
  if (part.anchors.size() > lines_.rank && part.anchors.back().after)
    stop_from_.store(std::min(stop_from_.load(), p + 1));
  Rejudge();
}

void PartSearch::Finish(size_t p, const TextFile* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Part& part = parts_[p];
  if (text != nullptr && text->failed() && !part.failed) {
    part.failed = true;
    part.failure = text->failure();
  }
  part.over = true;
  Rejudge();
}

// Tells the threads what the parts found so far settle. Called with the
// lock held.
void PartSearch::Rejudge() {
  const Verdict verdict = Judge(parts_, lines_.rank);
  if (verdict.anchor_known) anchor_part_.store(verdict.anchor_part);
  if (verdict.known)
    stop_from_.store(std::min(stop_from_.load(), verdict.last_part));
}

}  // namespace

namespace {

// How many of the threads that one thread started have begun to run.
class Starts {
 public:
  void Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++started_;
    change_.notify_one();
  }
  void AwaitStarted(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    change_.wait(lock, [this, count] { return started_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable change_;
  size_t started_ = 0;
};

// The threads of a search in parts and what each reads with, all made by
// the thread that searches before any other starts: thread t reads with
// reader t, and thread 0 is that thread. The threads never outlive it.
class Crew {
 public:
  Crew(PartSearch* search, size_t threads)
      : search_(search), threads_(threads) {
    for (size_t t = 0; t < threads; ++t)
      readers_.push_back(search->MakeReader());
  }
  ~Crew() { JoinFrom(0, threads_.size()); }

  // Searches on all the threads, this one among them.
  void Search() { SearchOn(0, threads_.size(), nullptr); }

 private:
  // Searches on threads first to first + count - 1, this one the first;
  // `starter`, when there is one, learns that it runs. Starting a thread
  // takes longer than searching a part: each thread started here starts
  // half of the rest itself, so that all run after a few starts. The host
  // may queue a new thread on the processor of the thread that started it,
  // behind it: that one waits until those it started run before it
  // searches, and is then woken on a free processor.
  void SearchOn(size_t first, size_t count, Starts* starter) {
    if (starter != nullptr) starter->Started();
    Starts starts;
    size_t started = 0;
    for (size_t given; count > 1; count -= given, ++started) {
      given = count / 2;
      const size_t child = first + count - given;
      try {
        threads_[child] =
            std::thread(&Crew::SearchOn, this, child, given, &starts);
      } catch (const std::system_error&) {
        break;  // no more threads: those there search all the parts
      }
    }
    starts.AwaitStarted(started);
    search_->SearchParts(readers_[first].get());
  }

  // Joins the threads that thread `first` started, and the threads that
  // they started: each thread ends on its own, beside the others. A thread
  // is known to be there once the one that started it ended.
  void JoinFrom(size_t first, size_t count) {
    for (size_t given; count > 1; count -= given) {
      given = count / 2;
      const size_t child = first + count - given;
      if (!threads_[child].joinable()) return;
      threads_[child].join();
      JoinFrom(child, given);
    }
  }

  PartSearch* search_;
  std::vector<std::unique_ptr<PartReader>> readers_;
  std::vector<std::thread> threads_;  // thread 0's own place stays empty
};

}  // namespace

SeekOutcome FindTargetInParts(const TextFile& index, uint64_t size,
                              const SeekLines& lines, size_t threads) {
  threads = std::max<size_t>(threads, 1);
  PartSearch search(index, size, lines, threads * kPartsForEachThread);
  {
    Crew crew(&search, threads);
    crew.Search();
  }
  return search.Result();
}

}  // namespace vud
