#include "shell/pick_text.h"

#include <algorithm>
#include <cstdio>

namespace vud {

namespace {

struct CodeRange {
  uint32_t first, last;
};

// Made by shell/width_table.py from the Unicode data.
#include "shell/width_table.inc"

bool InRanges(const CodeRange* ranges, size_t count, uint32_t code_point) {
  const CodeRange* end = ranges + count;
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
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || text[1] < low || text[1] > high) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (text[i] & 0x3F);
  }
  *code_point = c;
  return length;
}

// One thing shown: a character as it is, or escaped.
struct Unit {
  size_t from, to;  // its bytes in the text
  int columns;
  bool escaped;
  bool marked;
};

std::string Escape(const char* text, const Unit& unit) {
  char shown[16];
  if (unit.to - unit.from > 1) {  // a whole character
    uint32_t c;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text + unit.from),
               unit.to - unit.from, &c);
    std::snprintf(shown, sizeof shown, "\\u%04x", static_cast<unsigned>(c));
    return shown;
  }
  std::snprintf(shown, sizeof shown, "\\x%02x",
                static_cast<unsigned>(static_cast<unsigned char>(text[unit.from])));
  return shown;
}

std::vector<Unit> UnitsOf(const char* text, size_t length,
                          const std::vector<bool>& marks) {
  std::vector<Unit> units;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t at = 0; at < length;) {
    uint32_t c = 0;
    size_t n = DecodeUtf8(bytes + at, length - at, &c);
    Unit unit{at, at + (n > 0 ? n : 1), 1, false, false};
    if (n == 0 || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      // C1 controls are escaped byte by byte.
      unit.to = at + 1;
      unit.escaped = true;
      unit.columns = 4;
    } else if (IsLayoutControl(c)) {
      unit.escaped = true;
      unit.columns = 6;
    } else {
      unit.columns = ColumnsOf(c);
    }
    for (size_t i = unit.from; i < unit.to && i < marks.size(); ++i)
      unit.marked = unit.marked || marks[i];
    units.push_back(unit);
    at = unit.to;
  }
  return units;
}

// A character and the combining ones after it, which are never parted.
struct Group {
  size_t end;  // the unit after its last
  int columns;
};

std::vector<Group> GroupsOf(const std::vector<Unit>& units) {
  std::vector<Group> groups;
  for (size_t at = 0; at < units.size();) {
    Group group{at + 1, units[at].columns};
    while (group.end < units.size() && units[group.end].columns == 0 &&
           !units[group.end].escaped)
      group.columns += units[group.end++].columns;
    groups.push_back(group);
    at = group.end;
  }
  return groups;
}

std::string Attributes(RowStyle style, bool marked, bool escaped) {
  std::string sgr = "\x1b[0";
  if (style == RowStyle::kSelected) sgr += ";7";
  if (marked) sgr += ";1;33";
  if (escaped) sgr += ";2";
  return sgr + "m";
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

ShownText ShowText(const char* text, size_t length,
                   const std::vector<bool>& marks, int columns, RowStyle style) {
  ShownText shown;
  if (columns <= 0) return shown;
  std::vector<Unit> units = UnitsOf(text, length, marks);
  int total = 0;
  for (const Unit& unit : units) total += unit.columns;
  // Units [0, head) and [tail, end) are shown, "…" between them when cut.
  size_t head = units.size(), tail = units.size();
  int head_columns = total, tail_columns = 0;
  const bool cut = total > columns;
  if (cut) {
    // A third for the start, the rest for the end.
    const std::vector<Group> groups = GroupsOf(units);
    const int room = columns - 1;
    size_t g = 0;
    head = 0, head_columns = 0;
    while (g < groups.size() && head_columns + groups[g].columns <= room / 3) {
      head_columns += groups[g].columns;
      head = groups[g++].end;
    }
    size_t back = groups.size();
    while (back > g && head_columns + tail_columns + groups[back - 1].columns <= room) {
      tail_columns += groups[--back].columns;
      tail = back > 0 ? groups[back - 1].end : 0;
    }
  }

  std::string current;
  auto put = [&](const Unit& unit) {
    std::string wanted = Attributes(style, unit.marked, unit.escaped);
    if (wanted != current) shown.bytes += current = wanted;
    if (unit.escaped)
      shown.bytes += Escape(text, unit);
    else
      shown.bytes.append(text + unit.from, unit.to - unit.from);
  };
  if (!units.empty()) shown.bytes += current = Attributes(style, false, false);
  for (size_t i = 0; i < head; ++i) put(units[i]);
  if (cut) {
    std::string plain = Attributes(style, false, false);
    if (plain != current) shown.bytes += current = plain;
    shown.bytes += "\xe2\x80\xa6";  // "…"
  }
  for (size_t i = tail; i < units.size(); ++i) put(units[i]);
  shown.columns = head_columns + (cut ? 1 : 0) + tail_columns;
  if (!current.empty()) shown.bytes += "\x1b[0m";
  return shown;
}

}  // namespace vud
