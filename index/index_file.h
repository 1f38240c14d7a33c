// The index file of a drive: "vud.dat" in the drive's root, one folded path
// per line ("\\apps\\editor"), depth first, every line ended by CR LF.
#ifndef VUD_INDEX_INDEX_FILE_H_
#define VUD_INDEX_INDEX_FILE_H_

#include <cstring>
#include <string>

#include "base/drives.h"
#include "platform/text_file.h"
#include "platform/user_files.h"

namespace vud {

// Opened by this name, which the platform resolves on the default drive.
constexpr char kIndexName[] = "\\vud.dat";

constexpr bool SameText(const char* a, const char* b) {
  return *a == *b && (*a == '\0' || SameText(a + 1, b + 1));
}
static_assert(SameText(kIndexName + 1, kIndexFileName),
              "the index is the file that the platform keeps for each user");

// The index of `drive` by a name that holds the drive ("C:\\vud.dat"), for
// a reader that opens it whatever the default drive is.
inline std::string IndexNameOn(uint32_t drive) {
  return std::string(1, DriveLetter(drive)) + ":" + kIndexName;
}

// The longest line of an index: a backslash and a path below the root of
// at most 255 characters. The one limit of every reader and writer of it.
constexpr size_t kLongestIndexLine = 256;

// True when every name between the backslashes of `text` (after the one
// in front, if any) is one a listing can give: none empty, none "." or "..".
// The root's "\\" holds no name.
inline bool HoldsOnlyNames(const char* text, size_t length) {
  if (length == 1 && text[0] == '\\') return true;
  const char* end = text + length;
  const char* name = length > 0 && text[0] == '\\' ? text + 1 : text;
  for (;;) {
    const char* stop = static_cast<const char*>(
        std::memchr(name, '\\', static_cast<size_t>(end - name)));
    if (stop == nullptr) stop = end;
    const size_t size = static_cast<size_t>(stop - name);
    if (size == 0 || (name[0] == '.' && (size == 1 || (size == 2 && name[1] == '.'))))
      return false;
    if (stop == end) return true;
    name = stop + 1;
  }
}

// No name on a drive holds a zero byte, a carriage return or a "/", so a
// line that does names no directory; handed on, a zero byte would also cut
// it short, and a "/" would lead the host through other directories. Nor
// does a line with an empty name, "." or "..": the walk never writes one,
// and taken as a path it would lead elsewhere than its text says.
inline bool CanNameADirectory(const char* text, size_t length) {
  return std::memchr(text, '\0', length) == nullptr &&
         std::memchr(text, '\r', length) == nullptr &&
         std::memchr(text, '/', length) == nullptr &&
         HoldsOnlyNames(text, length);
}
inline bool CanNameADirectory(const TextLine& line) {
  return CanNameADirectory(line.text, line.length);
}

// An index path: "\\" or "\\name\\name", a line that a walk writes into an
// index, or could have: from the root, no longer than an index line, and
// naming a directory. The one test of every reader that takes an index's
// lines (or a script's path) for directories of a drive.
inline bool IsIndexPath(const char* text, size_t length) {
  return length > 0 && length <= kLongestIndexLine && text[0] == '\\' &&
         CanNameADirectory(text, length);
}
inline bool IsIndexPath(const std::string& path) {
  return IsIndexPath(path.data(), path.size());
}

}  // namespace vud

#endif  // VUD_INDEX_INDEX_FILE_H_
