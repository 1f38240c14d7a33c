// The lower-case fold: A to Z become a to z, every other byte stays as it is.
// Index lines, arguments and located paths are folded, and name lookup
// compares folded names, so this is the one place that defines the rule.
#ifndef VUD_PLATFORM_FOLD_H_
#define VUD_PLATFORM_FOLD_H_

#include <cstddef>

namespace vud {

inline char FoldByte(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline void FoldInPlace(char* text) {
  for (; *text != '\0'; ++text) *text = FoldByte(*text);
}

inline void FoldInPlace(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) text[i] = FoldByte(text[i]);
}

// True when the two byte strings are equal after folding.
inline bool FoldedEqual(const char* a, const char* b) {
  for (; FoldByte(*a) == FoldByte(*b); ++a, ++b)
    if (*a == '\0') return true;
  return false;
}

}  // namespace vud

#endif  // VUD_PLATFORM_FOLD_H_
