#include "platform/text_file.h"

#include <cstring>

namespace vud {

TextFile::TextFile(std::unique_ptr<HostFile> file, FileAccess access)
    : file_(std::move(file)),
      writing_(access != FileAccess::kRead),
      buffer_(new char[kBufferSize]) {}

TextFile::~TextFile() {
  if (file_ != nullptr) Close();
}

// Moves the unread bytes to the front and reads more behind them.
bool TextFile::Refill() {
  if (at_end_ || failed_) return false;
  size_t kept = end_ - begin_;
  std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
  begin_ = 0;
  end_ = kept;
  long n = file_->Read(buffer_.get() + end_, kBufferSize - end_);
  if (n < 0) failed_ = true;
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

bool TextFile::Rewind() {
  begin_ = end_ = 0;
  at_end_ = false;
  return !failed_ && file_->Rewind();
}

bool TextFile::Flush() {
  if (end_ > 0 && !failed_ && !file_->Write(buffer_.get(), end_))
    failed_ = true;
  end_ = 0;
  return !failed_;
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
  file_.reset();
  return flushed && closed;
}

}  // namespace vud
