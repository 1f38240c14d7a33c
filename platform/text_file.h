// A text-mode stream of the emulated platform over a host file: each "\n"
// written is stored as carriage return and line feed, and reading gives a
// carriage return and line feed, or a lone line feed, back as one "\n".
#ifndef VUD_PLATFORM_TEXT_FILE_H_
#define VUD_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <memory>

#include "platform/host.h"

namespace vud {

class TextFile {
 public:
  TextFile(std::unique_ptr<HostFile> file, FileAccess access);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Up to `size` bytes of text; 0 at the end of the file, -1 on an error.
  long Read(char* buffer, size_t size);
  // As fgets: at most size - 1 bytes, up to and including a "\n", then a
  // zero byte. False when the file held no more text.
  bool ReadLine(char* buffer, size_t size);
  bool Rewind();

  // False once anything written failed to reach the host.
  bool Write(const char* text, size_t length);
  bool Write(const char* text);

  // Writes out what is buffered and closes the file; false when a write or
  // the close itself failed. The file is closed either way.
  bool Close();

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  bool Refill();
  bool Flush();

  std::unique_ptr<HostFile> file_;
  bool writing_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // reading: the unread bytes are [begin_, end_)
  size_t end_ = 0;    // writing: the unwritten bytes are [0, end_)
  bool at_end_ = false;
  bool failed_ = false;
};

}  // namespace vud

#endif  // VUD_PLATFORM_TEXT_FILE_H_
