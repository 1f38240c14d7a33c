// The index file of a drive: "vud.dat" in the drive's root, one folded path
// per line ("\\apps\\editor"), depth first, every line ended by CR LF.
#ifndef VUD_INDEX_INDEX_FILE_H_
#define VUD_INDEX_INDEX_FILE_H_

#include <cstring>

#include "platform/text_file.h"

namespace vud {

// Opened by this name, which the platform resolves on the default drive.
constexpr char kIndexName[] = "\\vud.dat";

// The longest line of an index: a backslash and a path below the root of
// at most 255 characters. The one limit of every reader and writer of it.
constexpr size_t kLongestIndexLine = 256;

// No name on a drive holds a zero byte, a carriage return or a "/", so a
// line that does names no directory; handed on, a zero byte would also cut
// it short, and a "/" would lead the host through other directories.
inline bool CanNameADirectory(const char* text, size_t length) {
  return std::memchr(text, '\0', length) == nullptr &&
         std::memchr(text, '\r', length) == nullptr &&
         std::memchr(text, '/', length) == nullptr;
}
inline bool CanNameADirectory(const TextLine& line) {
  return CanNameADirectory(line.text, line.length);
}

}  // namespace vud

#endif  // VUD_INDEX_INDEX_FILE_H_
