/*
 * Cuts text at every separator; n separators give n + 1 pieces, so a trailing one leaves an empty
 * last piece.
 */
#include "base/split.h"

namespace vud {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) break;
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace vud
