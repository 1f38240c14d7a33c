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

// The order of the names of a listing: by their folded bytes, then,
// between names that fold alike, by their bytes; each byte taken as
// unsigned, as strcmp takes it. No two names of one directory are equal,
// so every listing has exactly one such order.
inline int CompareNames(const char* a, const char* b) {
  const char* x = a;
  const char* y = b;
  for (; FoldByte(*x) == FoldByte(*y); ++x, ++y)
    if (*x == '\0') {
      // Alike: their bytes decide.
      while (*a == *b && *a != '\0') ++a, ++b;
      return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    }
  return static_cast<unsigned char>(FoldByte(*x)) -
         static_cast<unsigned char>(FoldByte(*y));
}

inline bool NameBefore(const char* a, const char* b) {
  return CompareNames(a, b) < 0;
}

}  // namespace vud

#endif  // VUD_PLATFORM_FOLD_H_
