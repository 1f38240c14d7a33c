// How the picker shows a path, or the query, on one row of a terminal: a
// byte that could drive the terminal (a control character, a byte that is
// no part of valid UTF-8) and a character that reorders text are shown
// escaped ("\x1b", "\u202e"), so that no name changes the terminal's
// colours, title or cursor; wide and combining characters take the columns
// that terminals give them; a text too long for the row loses what matters
// least: its marked bytes and its last name stay in view, then what comes
// before them and its start, and each part left out is shown as "…".
#ifndef VUD_SHELL_PICK_TEXT_H_
#define VUD_SHELL_PICK_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/terminal_text.h"

namespace vud {

struct ShownText {
  std::string bytes;  // what to write, attributes included
  int columns = 0;    // the columns it takes
};

// How a row is drawn.
struct RowLook {
  bool selected = false;  // in reverse video
  bool colour = true;     // marks in bold and colour; without, bold and
                          // underlined (NO_COLOR)
  size_t dimmed = 0;      // the first bytes, shown dim
};

// The text in at most `columns` columns. The marked bytes (`marks` may be
// shorter than the text) are highlighted; after the text the attributes
// are back to normal.
ShownText ShowText(const char* text, size_t length,
                   const std::vector<bool>& marks, int columns,
                   const RowLook& look);

// The query being typed in at most `columns` columns, cut where it must so
// that the cursor, at byte `cursor`, stays in view; `cursor_column` gets
// the column that the cursor stands in.
ShownText ShowQuery(const std::string& query, size_t cursor, int columns,
                    int* cursor_column);

}  // namespace vud

#endif  // VUD_SHELL_PICK_TEXT_H_
