#include "shell/pick_text.h"

namespace vud {

namespace {

// One thing shown: a character as it is, or escaped.
struct Unit {
  size_t from, to;  // its bytes in the text
  int columns;
  bool escaped;
  bool marked;
};

std::vector<Unit> UnitsOf(const char* text, size_t length,
                          const std::vector<bool>& marks) {
  std::vector<Unit> units;
  for (size_t at = 0; at < length;) {
    TextUnit next = NextTextUnit(text + at, length - at);
    Unit unit{at, at + next.length, next.columns, next.escaped, false};
    for (size_t i = unit.from; i < unit.to && i < marks.size(); ++i)
      unit.marked = unit.marked || marks[i];
    units.push_back(unit);
    at = unit.to;
  }
  return units;
}

// A character and the combining ones after it, which are never parted.
struct Group {
  size_t begin, end;  // its units
  int columns;
  bool marked;
};

std::vector<Group> GroupsOf(const std::vector<Unit>& units) {
  std::vector<Group> groups;
  for (size_t at = 0; at < units.size();) {
    Group group{at, at + 1, units[at].columns, units[at].marked};
    while (group.end < units.size() && units[group.end].columns == 0 &&
           !units[group.end].escaped) {
      group.marked = group.marked || units[group.end].marked;
      group.columns += units[group.end++].columns;
    }
    groups.push_back(group);
    at = group.end;
  }
  return groups;
}

// Which groups of a text too long for its room are shown; each run of
// those left out takes one column, for its "…".
class Cut {
 public:
  Cut(const std::vector<Group>& groups, int room)
      : groups_(groups), kept_(groups.size(), false), room_(room) {}

  // Shows the group too, when it fits.
  bool Keep(size_t g) {
    if (kept_[g]) return true;
    const int open = (g > 0 && !kept_[g - 1] ? 1 : 0) +
                     (g + 1 < groups_.size() && !kept_[g + 1] ? 1 : 0);
    const int cost = used_ + groups_[g].columns + open - 1;
    if (cost > room_) return false;
    used_ = cost;
    kept_[g] = true;
    return true;
  }
  // Shows the groups [from, to), when all of them fit; otherwise none.
  bool KeepAll(size_t from, size_t to) {
    Cut tried = *this;
    for (size_t g = from; g < to; ++g)
      if (!tried.Keep(g)) return false;
    kept_.swap(tried.kept_);
    used_ = tried.used_;
    return true;
  }
  bool kept(size_t g) const { return kept_[g]; }

 private:
  const std::vector<Group>& groups_;
  std::vector<bool> kept_;
  int room_;
  int used_ = 1;  // nothing shown but "…"
};

std::string Attributes(const RowLook& look, bool marked, bool dim) {
  std::string sgr = "\x1b[0";
  if (look.selected) sgr += ";7";
  if (marked) sgr += look.colour ? ";1;33" : ";1;4";
  else if (dim) sgr += ";2";
  return sgr + "m";
}

// Writes the groups that `shown` tells (all when it is null), a "…" for
// each run of the others.
ShownText Write(const char* text, const std::vector<Unit>& units,
                const std::vector<Group>& groups, const Cut* shown,
                const RowLook& look) {
  ShownText out;
  std::string current;
  auto set = [&](const std::string& wanted) {
    if (wanted != current) out.bytes += current = wanted;
  };
  for (size_t g = 0; g < groups.size(); ++g) {
    if (shown != nullptr && !shown->kept(g)) {
      if (g > 0 && !shown->kept(g - 1)) continue;
      set(Attributes(look, false, false));
      out.bytes += "\xe2\x80\xa6";  // "…"
      ++out.columns;
      continue;
    }
    for (size_t u = groups[g].begin; u < groups[g].end; ++u) {
      const Unit& unit = units[u];
      set(Attributes(look, unit.marked, unit.escaped || unit.from < look.dimmed));
      if (unit.escaped)
        out.bytes += EscapedUnit(text + unit.from, unit.to - unit.from);
      else
        out.bytes.append(text + unit.from, unit.to - unit.from);
      out.columns += unit.columns;
    }
  }
  if (!current.empty()) out.bytes += "\x1b[0m";
  return out;
}

int ColumnsOf(const std::vector<Group>& groups, size_t from, size_t to) {
  int columns = 0;
  for (size_t g = from; g < to; ++g) columns += groups[g].columns;
  return columns;
}

}  // namespace

ShownText ShowText(const char* text, size_t length,
                   const std::vector<bool>& marks, int columns,
                   const RowLook& look) {
  if (columns <= 0) return ShownText();
  const std::vector<Unit> units = UnitsOf(text, length, marks);
  const std::vector<Group> groups = GroupsOf(units);
  if (ColumnsOf(groups, 0, groups.size()) <= columns)
    return Write(text, units, groups, nullptr, look);

  // The last name: the groups after the last "/".
  size_t last_name = groups.size();
  while (last_name > 0 && text[units[groups[last_name - 1].begin].from] != '/')
    --last_name;
  Cut cut(groups, columns);
  // The end of the last name, up to a third of the row.
  for (size_t g = groups.size(), taken = 0; g-- > last_name;) {
    taken += static_cast<size_t>(groups[g].columns);
    if (taken > static_cast<size_t>(columns / 3) || !cut.Keep(g)) break;
  }
  // The marked groups, the last first.
  for (size_t g = groups.size(); g-- > 0;)
    if (groups[g].marked) cut.Keep(g);
  // The rest of the last name.
  for (size_t g = groups.size(); g-- > last_name;)
    if (!cut.Keep(g)) break;
  // What lies between the first mark and the end, from the end.
  size_t first_mark = 0;
  while (first_mark < groups.size() && !groups[first_mark].marked) ++first_mark;
  for (size_t g = groups.size(); g-- > first_mark;)
    if (!cut.Keep(g)) break;
  // The start, to the end of a name, when that takes at most a quarter of
  // the row.
  size_t start = 0;
  for (size_t g = 0, taken = 0; g < groups.size(); ++g) {
    taken += static_cast<size_t>(groups[g].columns);
    if (taken > static_cast<size_t>(columns / 4)) break;
    if (g > 0 && text[units[groups[g].begin].from] == '/') start = g + 1;
  }
  cut.KeepAll(0, start);
  // Then what comes before the end, and then after the start.
  for (size_t g = groups.size(); g-- > 0;)
    if (!cut.Keep(g)) break;
  for (size_t g = 0; g < groups.size(); ++g)
    if (!cut.Keep(g)) break;
  return Write(text, units, groups, &cut, look);
}

ShownText ShowQuery(const std::string& query, size_t cursor, int columns,
                    int* cursor_column) {
  *cursor_column = 0;
  if (columns <= 0) return ShownText();
  const std::vector<Unit> units = UnitsOf(query.data(), query.size(), {});
  const std::vector<Group> groups = GroupsOf(units);
  size_t at = 0;  // the group that the cursor stands on
  while (at < groups.size() && units[groups[at].begin].from < cursor) ++at;
  const RowLook plain;
  if (ColumnsOf(groups, 0, groups.size()) < columns) {
    *cursor_column = ColumnsOf(groups, 0, at);
    return Write(query.data(), units, groups, nullptr, plain);
  }
  // A column is left for the cursor after the text.
  Cut cut(groups, columns - 1);
  for (size_t g = at; g-- > 0;)
    if (!cut.Keep(g)) break;
  for (size_t g = at; g < groups.size(); ++g)
    if (!cut.Keep(g)) break;
  ShownText shown = Write(query.data(), units, groups, &cut, plain);
  for (size_t g = 0; g < at; ++g)
    if (cut.kept(g)) *cursor_column += groups[g].columns;
    else if (g == 0 || cut.kept(g - 1)) *cursor_column += 1;
  return shown;
}

}  // namespace vud
