// The fuzz target of the picker: an index, the current directory, a
// fragment and the keys typed, all from the input.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shell/pick_keys.h"
#include "shell/pick_list.h"
#include "shell/pick_match.h"
#include "shell/pick_score.h"
#include "shell/pick_screen.h"
#include "shell/pick_text.h"
#include "shell/pick_words.h"
#include "tests/fuzz/fuzz_targets.h"

namespace vud {

namespace {

// Aborting makes libFuzzer keep the input that broke the property.
void Check(bool holds) {
  if (!holds) std::abort();
}

// Splits off the text before the next zero byte.
std::string Next(const char** at, const char* end) {
  // With nothing left the search covers no bytes, so the part is empty and the position stays at
  // the end: a short input leaves its later fields empty.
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
      // Takes only the form ESC [ digits and semicolons m, as in "\x1b[1;31m"; the outer loop then
      // goes on after the m.
      size_t j = i + 2;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) ++j;
      Check(j < bytes.size() && bytes[j] == 'm');
      i = j;
      continue;
    }
    // Bytes from 0x80 up pass here. C1 controls are U+0080 to U+009F, which UTF-8 writes as 0xc2
    // and then 0x80 to 0x9f.
    Check(c >= 0x20 && c != 0x7f);
    // No C1 control, encoded in UTF-8.
    if (c == 0xc2 && i + 1 < bytes.size())
      Check(static_cast<unsigned char>(bytes[i + 1]) >= 0xa0);
  }
}

// Every line offered once, an index path that holds the fragments and
// whose row matches the query, and the rows ranked by their scores.
void CheckOffered(PickList& list, const std::string& text,
                  const std::string& head, const WordSet& fragments) {
  std::set<uint32_t> seen;
  const LineTest test(list.words(), head);
  Scorer scorer;
  // The highest value, so that the first row passes whatever its score.
  int32_t last = INT32_MAX;
  for (size_t i = 0; i < list.size(); ++i) {
    const Choice& c = list.at(i);
    Check(c.offset + c.length <= text.size());
    const char* line = list.TextOf(c);
    Check(c.length >= 1 && c.length <= 256 && line[0] == '\\');
    Check(std::memchr(line, '\r', c.length) == nullptr &&
          std::memchr(line, '\0', c.length) == nullptr);
    Check(fragments.HeldBy(line, c.length) && test.Holds(line, c.length));
    // The offset of a line in the index tells it from the others, even from one with the same
    // text.
    Check(seen.insert(c.offset).second);
    const std::string shown = list.ShownText(c);
    const int32_t score = scorer.Score(list.words(), shown.data(), shown.size());
    // Equal scores may follow each other. Without words in the query the order of the rows is not
    // held to their scores.
    Check(score != kNoMatch && (list.words().empty() || score <= last));
    last = score;
  }
}

}  // namespace

void FuzzPick(const uint8_t* data, size_t size) {
  const char* at = reinterpret_cast<const char*>(data);
  const char* end = at + size;
  const std::string text = Next(&at, end);
  const std::string anchor = "\\" + IndexWord(Next(&at, end));
  const WordSet fragments({IndexWord(Next(&at, end))});
  // The rest as it stands, zero bytes included, so that these can be typed too.
  const std::string keys(at, end);

  // A drive's directory, or the host's root.
  const std::string head = keys.size() % 3 == 0 ? "" : "\\home\\ann";
  PickList list(text.size() % 2 == 0 ? 1 : 2);
  Check(list.AddIndex({3, text.data(), text.size()}, head, anchor, fragments));
  CheckOffered(list, text, head, fragments);
  KeyReader reader;
  PickScreen screen;
  screen.rows = 5;
  // Three bytes at a time, so that a key of several bytes can be split between two calls and the
  // reader has to carry its start over. Seven bytes go in as 3, 3 and 1, and the flush follows the
  // last piece.
  for (size_t from = 0; from < keys.size(); from += 3) {
    std::vector<Key> typed = reader.Feed(keys.substr(from, 3));
    if (from + 3 >= keys.size())
      for (const Key& key : reader.Flush()) typed.push_back(key);
    for (const Key& key : typed) {
      // The list is filtered anew before the selection moves, since the move needs the new number
      // of rows.
      if (EditQuery(key, &screen.query, &screen.cursor) == QueryEdit::kChanged)
        list.SetQuery(screen.query);
      Check(screen.cursor <= screen.query.size());
      MoveSelection(key.kind, list.size(), &screen);
      KeepInView(list.size(), &screen);
      if (key.kind == KeyKind::kChoose && list.size() > 0) {
        // Kept before the drop, after which the row can no longer be asked for it.
        const uint32_t offset = list.at(screen.selected).offset;
        const size_t count = list.size();
        list.Drop(screen.selected);
        // Compacting shifts rows, so it is handed the two row numbers of the screen to adjust.
        list.Compact({&screen.first, &screen.selected});
        Check(list.size() == count - 1);
        // Dropping the last row can leave the selection one past the end; the size is tested first
        // so that no missing row is read.
        Check(screen.selected >= list.size() || list.at(screen.selected).offset != offset);
      }
      KeepInView(list.size(), &screen);
    }
    CheckOffered(list, text, head, fragments);
    Scorer scorer;
    // The 5 is the number of rows set on the screen above.
    for (size_t i = screen.first; i < list.size() && i < screen.first + 5; ++i) {
      const Choice& c = list.at(i);
      const std::string shown = list.ShownText(c);
      std::vector<bool> marks;
      scorer.Mark(list.words(), shown.data(), shown.size(), &marks);
      // From 0 to 39 columns: 43 bytes of keys give 3, narrower than the nine dimmed bytes of the
      // head.
      const int columns = static_cast<int>(keys.size() % 40);
      RowLook look;
      look.selected = i == screen.selected;
      look.colour = columns % 2 == 0;
      look.dimmed = head.size();
      CheckShown(ShowText(shown.data(), shown.size(), marks, columns, look), columns);
    }
    int cursor_column = 0;
    const ShownText query = ShowQuery(screen.query, screen.cursor, 30, &cursor_column);
    CheckShown(query, 30);
    // Equality is allowed: the cursor may stand just after the last character.
    Check(cursor_column <= query.columns);
  }
}

}  // namespace vud
