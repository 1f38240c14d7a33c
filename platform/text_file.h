// A text-mode stream of the emulated platform over a host file: each "\n"
// written is stored as carriage return and line feed, and reading gives a
// carriage return and line feed, or a lone line feed, back as one "\n".
#ifndef VUD_PLATFORM_TEXT_FILE_H_
#define VUD_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <memory>
#include <string>

#include "platform/host.h"

namespace vud {

// A line's text without its line end, as a view into the stream's buffer:
// valid until the stream is next read, rewound or closed.
struct TextLine {
  const char* text;
  size_t length;
};

class TextFile {
 public:
  // `host_path` names the file in messages.
  TextFile(std::unique_ptr<HostFile> file, FileAccess access,
           std::string host_path = std::string());
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Up to `size` bytes of text; 0 at the end of the file, -1 on an error.
  long Read(char* buffer, size_t size);
  // As fgets: at most size - 1 bytes, up to and including a "\n", then a
  // zero byte. False when the file held no more text.
  bool ReadLine(char* buffer, size_t size);
  bool Rewind();

  // Read on from the current position, taken as the start of a line, to the
  // first whole line whose text holds `needle` as a run of bytes, or whose
  // text is exactly `text`, and give it; the stream is then at the next
  // line. They search the bytes as stored, whole buffers at a time, and
  // neither convert nor copy them. A line whose text is longer than
  // `longest`, or than the stream's buffer, is passed over whole. The last
  // line counts even without its line end. A needle that holds a "\n" is in
  // no line: the result is false at once.
  bool FindLineHolding(const char* needle, size_t length, size_t longest,
                       TextLine* line);
  bool FindLineEqualTo(const char* text, size_t length, TextLine* line);

  // False once anything written failed to reach the host.
  bool Write(const char* text, size_t length);
  bool Write(const char* text);

  // Writes out what is buffered and closes the file; false when a write or
  // the close itself failed. The file is closed either way. A replacement
  // takes its name's place only here: destroyed unclosed, it is dropped.
  bool Close();

  const std::string& host_path() const { return host_path_; }
  // Why a read, a write or the close failed, for a message.
  HostFailure failure() const { return HostFailure{host_path_, failure_}; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  bool Refill();
  bool Flush();
  void Fail();
  bool FindLine(const char* pattern, size_t length, bool whole,
                size_t longest, TextLine* line);
  void ReadOnInLine();

  std::unique_ptr<HostFile> file_;
  bool writing_;
  bool replacing_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // reading: the unread bytes are [begin_, end_)
  size_t end_ = 0;    // writing: the unwritten bytes are [0, end_)
  bool at_end_ = false;
  bool failed_ = false;
  std::string host_path_;
  std::string failure_;  // the host's reason, once failed_
};

}  // namespace vud

#endif  // VUD_PLATFORM_TEXT_FILE_H_
