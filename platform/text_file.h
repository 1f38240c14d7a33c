// A text-mode stream of the emulated platform over a host file: each "\n"
// written is stored as carriage return and line feed, and reading gives a
// carriage return and line feed, or a lone line feed, back as one "\n".
#ifndef VUD_PLATFORM_TEXT_FILE_H_
#define VUD_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/byte_search.h"
#include "platform/host.h"

namespace vud {

// A line's text without its line end, as a view into the stream's bytes:
// valid until the stream is next read, rewound or closed. `offset` is where
// the line begins in the file.
struct TextLine {
  const char* text;
  size_t length;
  uint64_t offset = 0;
};

// The lines a line search takes: those whose text holds the needle as a run
// of bytes (or is exactly the needle, when `whole`), no longer than
// `longest`, and, when `accepts` is set, that it lets through. A needle that
// holds a "\n" is in no line.
struct LineQuery {
  LineQuery(const char* bytes, size_t length, size_t longest_text)
      : needle(bytes, length), longest(longest_text) {}

  Needle needle;
  size_t longest;
  bool whole = false;
  bool (*accepts)(const char* text, size_t length) = nullptr;
};

// The line search over bytes already in memory: the first line from
// `*from` on (taken as the start of a line) in the `size` bytes that the
// query takes, as TextFile::FindLine gives it from a file of those bytes;
// `*from` then moves to the next line, and the line's offset is where it
// begins in `bytes`.
bool FindLineIn(const char* bytes, size_t size, size_t* from,
                const LineQuery& query, TextLine* line);

// What FindLineOf found: the bits of the queries that take the line.
constexpr int kFirstQuery = 1;
constexpr int kSecondQuery = 2;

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
  // first whole line that the query takes, and give it; the stream is then
  // at the next line. They search the bytes as stored, in place where the
  // host shows them so, and convert none. A line whose
  // text is longer than `longest`, or whose bytes before its line feed are
  // more than kLongestLine, is passed over whole. The last line counts even
  // without its line end.
  bool FindLine(const LineQuery& query, TextLine* line);
  // The same for the first line that either query takes; gives which ones
  // take it (kFirstQuery, kSecondQuery or both), or 0 when none is left.
  int FindLineOf(const LineQuery& first, const LineQuery& second,
                 TextLine* line);
  // FindLine with a query made for the call.
  bool FindLineHolding(const char* needle, size_t length, size_t longest,
                       TextLine* line);
  bool FindLineEqualTo(const char* text, size_t length, TextLine* line);

  // Asked by a line search before each further block it reads: when it
  // answers true, the search gives up there, at the start of a line, and
  // paused() says so; the next search goes on from that line.
  void PauseWhen(std::function<bool()> pause) { pause_ = std::move(pause); }
  bool paused() const { return paused_; }

  // Makes the room that reading without a view fills now, not at the first
  // read: a stream made for another thread then allocates nothing there.
  void MakeReadRoom();
  // Writes to all of that room, made before, so that the host's reads into
  // it meet no fresh page: the host may take a first touch from inside a
  // read slowly, behind whatever maps the process's other threads make.
  void TouchReadRoom();

  // For searches of parts of the file on threads of their own, beside this
  // stream and without moving it: whether the host reads the file at an
  // offset, and HostFile's ReadsAt, ReadAt and SizeNow.
  bool ReadsAt() const { return !writing_ && file_->ReadsAt(); }
  long ReadAt(uint64_t offset, char* buffer, size_t size,
              HostError* error) const {
    return file_->ReadAt(offset, buffer, size, error);
  }
  bool SizeNow(uint64_t* size) { return file_->SizeNow(size); }

  // False once anything written failed to reach the host.
  bool Write(const char* text, size_t length);
  bool Write(const char* text);

  // Writes out what is buffered and closes the file; false when a write or
  // the close itself failed. The file is closed either way. A replacement
  // takes its name's place only here: destroyed unclosed, it is dropped.
  bool Close();

  const std::string& host_path() const { return host_path_; }
  // Why a write or the close failed, for a message.
  HostFailure failure() const { return HostFailure{host_path_, failure_}; }
  // True once reading or writing failed on the host.
  bool failed() const { return failed_; }

  // The longest run of bytes before a line feed that a line search gives.
  static constexpr size_t kLongestLine = 64 * 1024 - 1;

 private:
  // Room for the longest line that is given and its line feed; small
  // enough that the C library keeps it on its heap.
  static constexpr size_t kBufferSize = kLongestLine + 1;

  bool Slide(uint64_t offset, size_t need);
  bool SlideRead(uint64_t offset);
  bool MoreAt(const char* line_start);
  void PassOverLine();
  int Find(const LineQuery& first, const LineQuery* second, TextLine* line);
  bool Flush();
  void Fail();  // a write or the close failed: keeps the host's reason

  std::unique_ptr<HostFile> file_;
  bool writing_;
  bool replacing_;
  std::string host_path_;
  std::string failure_;  // the host's reason, once a write or close failed
  // Reading: the window holds the bytes of the file from window_offset_ on,
  // in place or in the buffer; the unread ones begin at next_.
  const char* window_ = nullptr;
  size_t window_size_ = 0;
  size_t next_ = 0;
  uint64_t window_offset_ = 0;
  bool window_ends_file_ = false;
  bool in_place_ = true;  // until the host shows no view
  bool viewed_ = false;   // the host has shown one
  bool failed_ = false;
  std::function<bool()> pause_;
  bool paused_ = false;
  // Writing: the unwritten bytes are [0, end_); reading without a view: the
  // window.
  std::unique_ptr<char[]> buffer_;
  size_t end_ = 0;
};

}  // namespace vud

#endif  // VUD_PLATFORM_TEXT_FILE_H_
