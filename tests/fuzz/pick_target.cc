// The fuzz target of the picker: an index, the current directory, a
// fragment and the keys typed, all from the input.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shell/pick_keys.h"
#include "shell/pick_list.h"
#include "shell/pick_screen.h"
#include "shell/pick_text.h"
#include "shell/pick_words.h"
#include "tests/fuzz/fuzz_targets.h"

namespace vud {

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// Splits off the text before the next zero byte.
std::string Next(const char** at, const char* end) {
  const char* zero = static_cast<const char*>(std::memchr(*at, '\0', end - *at));
  const char* stop = zero != nullptr ? zero : end;
  std::string part(*at, stop);
  *at = zero != nullptr ? zero + 1 : end;
  return part;
}

// Nothing but attribute sequences may drive the terminal.
void CheckShown(const ShownText& shown, int columns) {
  Check(shown.columns <= columns);
  const std::string& bytes = shown.bytes;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      Check(i + 1 < bytes.size() && bytes[i + 1] == '[');
      size_t j = i + 2;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) ++j;
      Check(j < bytes.size() && bytes[j] == 'm');
      i = j;
      continue;
    }
    Check(c >= 0x20 && c != 0x7f);
    // No C1 control, encoded in UTF-8.
    if (c == 0xc2 && i + 1 < bytes.size())
      Check(static_cast<unsigned char>(bytes[i + 1]) >= 0xa0);
  }
}

void CheckOffered(const PickList& list, const std::string& text,
                  const WordSet& fragments) {
  std::set<uint32_t> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    const Choice& c = list.at(i);
    Check(c.offset + c.length <= text.size());
    const char* line = list.TextOf(c);
    Check(c.length >= 1 && c.length <= 256 && line[0] == '\\');
    Check(std::memchr(line, '\r', c.length) == nullptr &&
          std::memchr(line, '\0', c.length) == nullptr);
    Check(fragments.HeldBy(line, c.length) && list.words().HeldBy(line, c.length));
    Check(seen.insert(c.offset).second);
  }
}

}  // namespace

void FuzzPick(const uint8_t* data, size_t size) {
  const char* at = reinterpret_cast<const char*>(data);
  const char* end = at + size;
  const std::string text = Next(&at, end);
  const std::string anchor = "\\" + IndexWord(Next(&at, end));
  const WordSet fragments({IndexWord(Next(&at, end))});
  const std::string keys(at, end);

  PickList list(text.size() % 2 == 0 ? 1 : 2);
  Check(list.AddIndex({3, text.data(), text.size()}, anchor, fragments));
  CheckOffered(list, text, fragments);
  KeyReader reader;
  PickScreen screen;
  screen.rows = 5;
  for (size_t from = 0; from < keys.size(); from += 3) {
    std::vector<Key> typed = reader.Feed(keys.substr(from, 3));
    if (from + 3 >= keys.size())
      for (const Key& key : reader.Flush()) typed.push_back(key);
    for (const Key& key : typed) {
      if (EditQuery(key, &screen.query)) list.SetQuery(screen.query);
      MoveSelection(key.kind, list.size(), &screen);
      if (key.kind == KeyKind::kEnter && list.size() > 0) list.Drop(screen.selected);
      KeepInView(list.size(), &screen);
    }
    CheckOffered(list, text, fragments);
    for (size_t i = screen.first; i < list.size() && i < screen.first + 5; ++i) {
      const Choice& c = list.at(i);
      std::vector<bool> marks;
      list.words().Mark(list.TextOf(c), c.length, &marks);
      const int columns = static_cast<int>(keys.size() % 40);
      CheckShown(ShowText(list.TextOf(c), c.length, marks, columns,
                          i == screen.selected ? RowStyle::kSelected : RowStyle::kPlain),
                 columns);
    }
    CheckShown(ShowText(screen.query.data(), screen.query.size(), {}, 30, RowStyle::kPlain), 30);
  }
}

}  // namespace vud
