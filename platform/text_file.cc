#include "platform/text_file.h"

#include <cstdint>
#include <cstring>

namespace vud {

namespace {

// Sixteen bytes, compared all at once where the machine can.
using Block = unsigned char __attribute__((vector_size(16)));

Block Broadcast(char c) {
  Block block;
  std::memset(&block, c, sizeof block);
  return block;
}

// The first occurrence of the needle in the haystack, or null. It tests
// sixteen places at a time for two bytes of the needle, chosen away from
// backslashes, which every path is full of, and compares the whole needle
// only where both agree.
const char* FindBytes(const char* haystack, size_t size, const char* needle,
                      size_t length) {
  if (length <= 1)
    return length == 0 ? haystack
                       : static_cast<const char*>(
                             std::memchr(haystack, needle[0], size));
  if (length > size) return nullptr;
  size_t first = 0, last = length - 1;
  while (first < last && needle[first] == '\\') ++first;
  while (last > first && needle[last] == '\\') --last;
  const Block want_first = Broadcast(needle[first]);
  const Block want_last = Broadcast(needle[last]);
  const size_t places = size - length + 1;
  size_t at = 0;
  for (; at + sizeof(Block) <= places; at += sizeof(Block)) {
    Block at_first, at_last;
    std::memcpy(&at_first, haystack + at + first, sizeof at_first);
    std::memcpy(&at_last, haystack + at + last, sizeof at_last);
    auto both = (at_first == want_first) & (at_last == want_last);
    uint64_t halves[2];
    std::memcpy(halves, &both, sizeof halves);
    if ((halves[0] | halves[1]) == 0) continue;
    for (size_t k = 0; k < sizeof(Block); ++k)
      if (both[k] != 0 && std::memcmp(haystack + at + k, needle, length) == 0)
        return haystack + at + k;
  }
  for (; at < places; ++at)
    if (std::memcmp(haystack + at, needle, length) == 0) return haystack + at;
  return nullptr;
}

// The start of the line that holds `at`: just after the last line feed
// before it, or `from`, where the unread text begins on a line's start.
const char* LineStart(const char* from, const char* at) {
  while (at > from && at[-1] != '\n') --at;
  return at;
}

}  // namespace

TextFile::TextFile(std::unique_ptr<HostFile> file, FileAccess access,
                   std::string host_path)
    : file_(std::move(file)),
      writing_(access != FileAccess::kRead),
      replacing_(access == FileAccess::kReplace),
      buffer_(new char[kBufferSize]),
      host_path_(std::move(host_path)) {}

// A replacement that is never closed was never finished: it is dropped, and
// the file it was to replace stays as it was.
TextFile::~TextFile() {
  if (file_ != nullptr && !replacing_) Close();
}

// Moves the unread bytes to the front and reads more behind them.
bool TextFile::Refill() {
  if (at_end_ || failed_) return false;
  size_t kept = end_ - begin_;
  std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
  begin_ = 0;
  end_ = kept;
  long n = file_->Read(buffer_.get() + end_, kBufferSize - end_);
  if (n < 0) Fail();
  if (n <= 0) {
    at_end_ = true;
    return false;
  }
  end_ += static_cast<size_t>(n);
  return true;
}

long TextFile::Read(char* out, size_t size) {
  size_t produced = 0;
  while (produced < size) {
    if (begin_ == end_ && !Refill()) break;
    const char* raw = buffer_.get() + begin_;
    size_t span = end_ - begin_;
    if (span > size - produced) span = size - produced;
    const char* cr = static_cast<const char*>(std::memchr(raw, '\r', span));
    size_t plain = cr != nullptr ? static_cast<size_t>(cr - raw) : span;
    std::memcpy(out + produced, raw, plain);
    produced += plain;
    begin_ += plain;
    if (cr == nullptr) continue;
    // A carriage return: dropped when a line feed follows it. At the end of
    // the buffer the next byte has to be read first.
    if (begin_ + 1 == end_ && Refill()) continue;
    bool before_lf = begin_ + 1 < end_ && buffer_[begin_ + 1] == '\n';
    ++begin_;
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

bool TextFile::FindLineHolding(const char* needle, size_t length,
                               size_t longest, TextLine* line) {
  return FindLine(needle, length, false, longest, line);
}

bool TextFile::FindLineEqualTo(const char* text, size_t length,
                               TextLine* line) {
  return FindLine(text, length, true, length, line);
}

// Works on the stored bytes. The pattern holds no line feed, so each
// occurrence lies within one line, and within the line's text unless it
// takes in the carriage return of the CR LF, which the text does not hold.
bool TextFile::FindLine(const char* pattern, size_t length, bool whole,
                        size_t longest, TextLine* line) {
  if (writing_ || std::memchr(pattern, '\n', length) != nullptr) return false;
  for (;;) {
    if (failed_ || (begin_ == end_ && !Refill())) return false;
    const char* data = buffer_.get();
    const char* from = data + begin_;
    const char* end = data + end_;
    const char* hit =
        FindBytes(from, static_cast<size_t>(end - from), pattern, length);
    const char* start = LineStart(from, hit != nullptr ? hit : end);
    const char* lf = hit != nullptr
                         ? static_cast<const char*>(std::memchr(
                               hit, '\n', static_cast<size_t>(end - hit)))
                         : nullptr;
    if (lf == nullptr && !at_end_) {
      // The line at `start` may go on past the buffer: read on, then search
      // it again from its start.
      begin_ = static_cast<size_t>(start - data);
      ReadOnInLine();
      continue;
    }
    if (hit == nullptr) {
      begin_ = end_;
      return false;
    }
    const char* text_end =
        lf == nullptr ? end : (lf > start && lf[-1] == '\r' ? lf - 1 : lf);
    begin_ = lf == nullptr ? end_ : static_cast<size_t>(lf + 1 - data);
    size_t text_length = static_cast<size_t>(text_end - start);
    if (text_length <= longest && hit + length <= text_end &&
        (!whole || (hit == start && text_length == length))) {
      *line = TextLine{start, text_length};
      return true;
    }
  }
}

// Reads more behind the unread bytes, which begin at the start of a line.
// When that line fills the whole buffer it is too long to give: it is
// dropped, up to and including its line end.
void TextFile::ReadOnInLine() {
  if (begin_ > 0 || end_ < kBufferSize) {
    Refill();
    return;
  }
  begin_ = end_;
  while (Refill()) {
    const char* data = buffer_.get();
    const void* lf = std::memchr(data, '\n', end_);
    if (lf != nullptr) {
      begin_ = static_cast<size_t>(static_cast<const char*>(lf) - data) + 1;
      return;
    }
    begin_ = end_;
  }
}

bool TextFile::Rewind() {
  begin_ = end_ = 0;
  at_end_ = false;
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

bool TextFile::Write(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (end_ + 2 > kBufferSize && !Flush()) return false;
    if (text[i] == '\n') buffer_[end_++] = '\r';
    buffer_[end_++] = text[i];
  }
  return !failed_;
}

bool TextFile::Write(const char* text) { return Write(text, std::strlen(text)); }

bool TextFile::Close() {
  bool flushed = writing_ ? Flush() : true;
  bool closed = file_->Close();
  if (!closed) Fail();
  file_.reset();
  return flushed && closed;
}

}  // namespace vud
