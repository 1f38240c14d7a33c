/*
 * Turns bytes into text a terminal can show without obeying it. ForTerminal steps through the
 * input, taking one unit at a time from NextTextUnit, which decodes strict UTF-8, decides what to
 * escape and looks widths up in range tables. EscapedUnit spells out the escaped units, and its
 * output must be as wide as the columns NextTextUnit counted.
 */
#include "base/terminal_text.h"

#include <algorithm>
#include <cstdio>

namespace vud {

namespace {

struct CodeRange {
  uint32_t first, last;
};

// Made by base/width_table.py from the Unicode data.
#include "base/width_table.inc"

bool InRanges(const CodeRange* ranges, size_t count, uint32_t code_point) {
  const CodeRange* end = ranges + count;
  // The ranges must be sorted and disjoint: this finds the first one starting after the code
  // point, so only its predecessor can match.
  const CodeRange* at = std::upper_bound(
      ranges, end, code_point,
      [](uint32_t c, const CodeRange& range) { return c < range.first; });
  return at != ranges && code_point <= at[-1].last;
}

// Characters that are valid but reorder or break the text around them.
bool IsLayoutControl(uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x2028 || c == 0x2029;
}

// The length of the valid UTF-8 sequence at `text` (at most `left` bytes)
// and its code point, or 0 when there is none.
size_t DecodeUtf8(const unsigned char* text, size_t left, uint32_t* code_point) {
  const unsigned char lead = text[0];
  size_t length;
  uint32_t c;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    // A lower second byte would be an overlong form: E0 9F BF would give 0x7FF, which fits in two
    // bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first, so text[1] is read only when it is there.
  if (left < length || text[1] < low || text[1] > high) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (text[i] & 0x3F);
  }
  *code_point = c;
  return length;
}

}  // namespace

int ColumnsOf(uint32_t code_point) {
  if (InRanges(kZeroWidth, sizeof kZeroWidth / sizeof *kZeroWidth, code_point))
    return 0;
  if (InRanges(kDoubleWidth, sizeof kDoubleWidth / sizeof *kDoubleWidth,
               code_point))
    return 2;
  return 1;
}

TextUnit NextTextUnit(const char* text, size_t left) {
  uint32_t c = 0;
  size_t n = DecodeUtf8(reinterpret_cast<const unsigned char*>(text), left, &c);
  TextUnit unit;
  // The length stays 1 here, so U+0085, bytes C2 85, becomes \xc2 and then \x85, as 85 alone is no
  // lead byte.
  if (n == 0 || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
    // C1 controls are escaped byte by byte.
    unit.escaped = true;
    unit.columns = 4;
  } else if (IsLayoutControl(c)) {
    unit.length = n;
    unit.escaped = true;
    unit.columns = 6;
  } else {
    unit.length = n;
    unit.columns = ColumnsOf(c);
  }
  return unit;
}

std::string EscapedUnit(const char* text, size_t length) {
  char shown[16];
  if (length > 1) {  // a whole character
    uint32_t c = 0;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text), length, &c);
    std::snprintf(shown, sizeof shown, "\\u%04x", static_cast<unsigned>(c));
    return shown;
  }
  std::snprintf(shown, sizeof shown, "\\x%02x",
                static_cast<unsigned>(static_cast<unsigned char>(text[0])));
  return shown;
}

std::string ForTerminal(const char* text, size_t length, int columns,
                        int* shown_columns) {
  std::string shown;
  int used = 0;
  for (size_t at = 0; at < length;) {
    TextUnit unit = NextTextUnit(text + at, length - at);
    // At the limit a zero-width unit still fits, so with one column an accent after e is kept and
    // the next letter stops the loop.
    if (columns >= 0 && used + unit.columns > columns) break;
    used += unit.columns;
    if (unit.escaped)
      shown += EscapedUnit(text + at, unit.length);
    else
      shown.append(text + at, unit.length);
    at += unit.length;
  }
  if (shown_columns != nullptr) *shown_columns = used;
  return shown;
}

}  // namespace vud
