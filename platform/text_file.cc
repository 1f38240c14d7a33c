#include "platform/text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vud {

namespace {

// The start of the line that holds `at`: just after the last line feed
// before it, or `from`, where the unread text begins on a line's start.
const char* LineStart(const char* from, const char* at) {
  while (at > from && at[-1] != '\n') --at;
  return at;
}

bool HoldsLineFeed(const Needle& needle) {
  return std::memchr(needle.bytes(), '\n', needle.length()) != nullptr;
}

}  // namespace

TextFile::TextFile(std::unique_ptr<HostFile> file, FileAccess access,
                   std::string host_path)
    : file_(std::move(file)),
      writing_(access != FileAccess::kRead),
      replacing_(access == FileAccess::kReplace ||
                 access == FileAccess::kReplaceUnsynced ||
                 access == FileAccess::kReplaceOften),
      host_path_(std::move(host_path)) {
  if (writing_) buffer_.reset(new char[kBufferSize]);
}

// A replacement that is never closed was never finished: it is dropped, and
// the file it was to replace stays as it was.
TextFile::~TextFile() {
  if (file_ != nullptr && !replacing_) Close();
}

// Moves the window to `offset`, which lies within it or at its end, with at
// least `need` bytes where the file has them. The first view that the host
// refuses sends this stream to Read for good; one refused after it is an
// error, as Read would give.
bool TextFile::Slide(uint64_t offset, size_t need) {
  if (failed_) return false;
  if (in_place_) {
    FileView view;
    if (file_->View(offset, need, &view)) {
      window_ = view.data;
      window_size_ = view.size;
      window_offset_ = offset;
      window_ends_file_ = view.ends_file;
      next_ = 0;
      viewed_ = true;
      return window_size_ > 0;
    }
    if (viewed_) {
      Fail();
      return false;
    }
    in_place_ = false;
  }
  return SlideRead(offset);
}

// The window in the buffer: the bytes from `offset` on are moved to its
// front, and it is filled up behind them. It holds more than any line that
// a search gives, whatever was asked for.
bool TextFile::SlideRead(uint64_t offset) {
  MakeReadRoom();
  size_t kept = window_size_ - static_cast<size_t>(offset - window_offset_);
  std::memmove(buffer_.get(), buffer_.get() + (window_size_ - kept), kept);
  window_ = buffer_.get();
  window_size_ = kept;
  window_offset_ = offset;
  next_ = 0;
  while (!window_ends_file_ && window_size_ < kBufferSize) {
    long n =
        file_->Read(buffer_.get() + window_size_, kBufferSize - window_size_);
    if (n < 0) {
      Fail();
      return false;
    }
    if (n == 0) window_ends_file_ = true;
    window_size_ += static_cast<size_t>(n);
  }
  return window_size_ > 0;
}

void TextFile::MakeReadRoom() {
  if (buffer_ == nullptr) buffer_.reset(new char[kBufferSize]);
}

void TextFile::TouchReadRoom() {
  if (buffer_ != nullptr) std::memset(buffer_.get(), 0, kBufferSize);
}

long TextFile::Read(char* out, size_t size) {
  if (writing_) return -1;
  size_t produced = 0;
  while (produced < size) {
    if (next_ == window_size_ &&
        (window_ends_file_ || !Slide(window_offset_ + window_size_, 1)))
      break;
    const char* raw = window_ + next_;
    size_t span = window_size_ - next_;
    if (span > size - produced) span = size - produced;
    const char* cr = static_cast<const char*>(std::memchr(raw, '\r', span));
    size_t plain = cr != nullptr ? static_cast<size_t>(cr - raw) : span;
    std::memcpy(out + produced, raw, plain);
    produced += plain;
    next_ += plain;
    if (cr == nullptr) continue;
    // A carriage return: dropped when a line feed follows it. At the end of
    // the window the next byte has to be shown first.
    if (next_ + 1 == window_size_ && !window_ends_file_) {
      if (!Slide(window_offset_ + next_, 2)) break;
      continue;
    }
    bool before_lf = next_ + 1 < window_size_ && window_[next_ + 1] == '\n';
    ++next_;
    if (!before_lf) out[produced++] = '\r';
  }
  if (produced == 0 && failed_) return -1;
  return static_cast<long>(produced);
}

bool TextFile::ReadLine(char* out, size_t size) {
  if (size == 0) return false;
  size_t length = 0;
  while (length + 1 < size) {
    char c;
    if (Read(&c, 1) != 1) break;
    out[length++] = c;
    if (c == '\n') break;
  }
  out[length] = '\0';
  return length > 0;
}

bool TextFile::FindLine(const LineQuery& query, TextLine* line) {
  if (HoldsLineFeed(query.needle)) return false;
  return Find(query, nullptr, line) != 0;
}

int TextFile::FindLineOf(const LineQuery& first, const LineQuery& second,
                         TextLine* line) {
  if (HoldsLineFeed(second.needle))
    return FindLine(first, line) ? kFirstQuery : 0;
  if (HoldsLineFeed(first.needle))
    return FindLine(second, line) ? kSecondQuery : 0;
  return Find(first, &second, line);
}

bool TextFile::FindLineHolding(const char* needle, size_t length,
                               size_t longest, TextLine* line) {
  return FindLine(LineQuery(needle, length, longest), line);
}

bool TextFile::FindLineEqualTo(const char* text, size_t length,
                               TextLine* line) {
  LineQuery query(text, length, length);
  query.whole = true;
  return FindLine(query, line);
}

namespace {

// The first line in [from, end) that the query takes; `from` is the start
// of a line. Unless `closed`, a last line without its line feed may go on
// past `end`: it is left for the next window.
void ScanLines(const LineQuery& query, const char* from, const char* end,
               bool closed, const char** start, size_t* length,
               const char** next) {
  const size_t needle_length = query.needle.length();
  while (from < end) {
    const char* hit =
        query.needle.FindIn(from, static_cast<size_t>(end - from));
    if (hit == nullptr) {
      *next = closed ? end : LineStart(from, end);
      return;
    }
    const char* line = LineStart(from, hit);
    const char* lf = static_cast<const char*>(
        std::memchr(hit, '\n', static_cast<size_t>(end - hit)));
    if (lf == nullptr && !closed) {
      *next = line;
      return;
    }
    // The stored bytes of the line end at its line feed; its text also
    // leaves out the carriage return before it. An occurrence that takes in
    // that carriage return is no part of the text, and nor is any later one.
    const char* stop = lf != nullptr ? lf : end;
    const char* text_end =
        lf != nullptr && stop > line && stop[-1] == '\r' ? stop - 1 : stop;
    const size_t text_length = static_cast<size_t>(text_end - line);
    from = lf != nullptr ? lf + 1 : end;
    if (static_cast<size_t>(stop - line) <= TextFile::kLongestLine &&
        text_length <= query.longest && hit + needle_length <= text_end &&
        (!query.whole || (hit == line && text_length == needle_length)) &&
        (query.accepts == nullptr || query.accepts(line, text_length))) {
      *start = line;
      *length = text_length;
      *next = from;
      return;
    }
  }
  *next = end;
}

}  // namespace

bool FindLineIn(const char* bytes, size_t size, size_t* from,
                const LineQuery& query, TextLine* line) {
  if (HoldsLineFeed(query.needle) || *from >= size) return false;
  const char* start = nullptr;
  size_t length = 0;
  const char* next = nullptr;
  ScanLines(query, bytes + *from, bytes + size, true, &start, &length, &next);
  *from = static_cast<size_t>(next - bytes);
  if (start == nullptr) return false;
  *line = TextLine{start, length, static_cast<uint64_t>(start - bytes)};
  return true;
}

// Each window is searched for the first query's line; the second query
// looks only at the lines up to and including that one, so that the first
// line of either is given, and the bytes of a window are read from the
// host once.
int TextFile::Find(const LineQuery& first, const LineQuery* second,
                   TextLine* line) {
  if (writing_) return 0;
  paused_ = false;
  for (bool begun = false;; begun = true) {
    if (begun && pause_ && pause_()) {
      paused_ = true;
      return 0;
    }
    if (next_ == window_size_ &&
        (window_ends_file_ || !Slide(window_offset_ + window_size_, 1)))
      return 0;
    const char* from = window_ + next_;
    const char* end = window_ + window_size_;
    const char* start = nullptr;
    size_t length = 0;
    const char* next = nullptr;
    ScanLines(first, from, end, window_ends_file_, &start, &length, &next);
    int found = start != nullptr ? kFirstQuery : 0;
    if (second != nullptr) {
      const char* other = nullptr;
      const char* other_next = nullptr;
      size_t other_length = 0;
      ScanLines(*second, from, next, true, &other, &other_length, &other_next);
      if (other != nullptr) {
        found = (other == start ? kFirstQuery : 0) | kSecondQuery;
        start = other;
        length = other_length;
        next = other_next;
      }
    }
    next_ = static_cast<size_t>(next - window_);
    if (found != 0) {
      *line = TextLine{start, length,
                       window_offset_ + static_cast<uint64_t>(start - window_)};
      return found;
    }
    if (next != end && !MoreAt(next)) return 0;
  }
}

// The line at `at` has no line feed before the window's end, which is not
// the file's: the window moves to it and takes in more of it. A line
// too long to be given is passed over.
bool TextFile::MoreAt(const char* at) {
  const size_t have = static_cast<size_t>(window_ + window_size_ - at);
  if (have > kLongestLine) {
    PassOverLine();
    return true;
  }
  size_t need = 2 * have + 1;
  if (need > kLongestLine + 1) need = kLongestLine + 1;
  if (!Slide(window_offset_ + static_cast<uint64_t>(at - window_), need))
    return false;
  // A host that shows no more than before would hold the search here.
  if (window_size_ <= have && !window_ends_file_) failed_ = true;
  return !failed_;
}

// Drops the rest of the line that runs past the window, up to and
// including its line feed.
void TextFile::PassOverLine() {
  for (;;) {
    next_ = window_size_;
    if (window_ends_file_ || !Slide(window_offset_ + window_size_, 1)) return;
    const void* lf = std::memchr(window_, '\n', window_size_);
    if (lf != nullptr) {
      next_ = static_cast<size_t>(static_cast<const char*>(lf) - window_) + 1;
      return;
    }
  }
}

bool TextFile::Rewind() {
  if (in_place_) file_->EndView();
  window_ = nullptr;
  window_size_ = next_ = 0;
  window_offset_ = 0;
  window_ends_file_ = false;
  return !failed_ && file_->Rewind();
}

bool TextFile::Flush() {
  if (end_ > 0 && !failed_ && !file_->Write(buffer_.get(), end_)) Fail();
  end_ = 0;
  return !failed_;
}

void TextFile::Fail() {
  if (!failed_) failure_ = file_->failure().reason;
  failed_ = true;
}

// Copies the text a run up to each line end at a time, and puts a
// carriage return before each line feed. The buffer goes out only when it
// is full, a line end split across two writes if need be: the host is
// asked for whole blocks at block-aligned offsets, and the kernel caches a
// file written so in pages that every reader reads back faster.
bool TextFile::Write(const char* text, size_t length) {
  while (length > 0) {
    if (end_ == kBufferSize && !Flush()) return false;
    size_t room = std::min(length, kBufferSize - end_);
    const void* line_end = std::memchr(text, '\n', room);
    size_t plain = line_end != nullptr
                       ? static_cast<size_t>(static_cast<const char*>(line_end) - text)
                       : room;
    std::memcpy(&buffer_[end_], text, plain);
    end_ += plain;
    text += plain;
    length -= plain;
    if (line_end != nullptr) {
      buffer_[end_++] = '\r';  // the line feed was within the room
      if (end_ == kBufferSize && !Flush()) return false;
      buffer_[end_++] = '\n';
      ++text;
      --length;
    }
  }
  return !failed_;
}

bool TextFile::Write(const char* text) {
  return Write(text, std::strlen(text));
}

bool TextFile::Close() {
  bool flushed = writing_ ? Flush() : true;
  if (!writing_ && in_place_) file_->EndView();
  window_ = nullptr;
  window_size_ = next_ = 0;
  bool closed = file_->Close();
  if (!closed) Fail();
  file_.reset();
  return flushed && closed;
}

}  // namespace vud
