// The picker's screen: the query being typed, which row is selected and
// which are in view, and the frames drawn inline below the prompt with the
// VT100 sequences that every terminal emulator understands. It never takes
// the whole screen: it makes room for its rows by scrolling what is above
// it up, and leaves the cursor where it began when it is erased.
#ifndef VUD_SHELL_PICK_SCREEN_H_
#define VUD_SHELL_PICK_SCREEN_H_

#include <cstddef>
#include <string>
#include <vector>

#include "shell/pick_keys.h"

namespace vud {

// At most this many rows of choices are shown.
constexpr int kMostRows = 12;

struct PickScreen {
  std::string query;
  size_t cursor = 0;    // where in the query text is typed, in bytes
  size_t selected = 0;  // the position of the selected choice
  size_t first = 0;     // the position shown on the first row
  int rows = 1;         // the rows that the choices may take
};

// The rows a terminal of that height gives the choices: the line of the
// prompt takes one.
int RowsFor(int terminal_rows);

enum class QueryEdit { kNone, kMoved, kChanged };

// Applies a key that edits the query or moves its cursor, which stays on
// the boundary of a character; kNone when it is no such key.
QueryEdit EditQuery(const Key& key, std::string* query, size_t* cursor);

// Applies a key that moves the selection among `count` choices; false when
// it is no such key. Keeps the selection in view.
bool MoveSelection(KeyKind key, size_t count, PickScreen* screen);

// Puts the selection within [0, count) and in view.
void KeepInView(size_t count, PickScreen* screen);

// What makes room below the cursor's line for `rows` rows, scrolling the
// screen up where it must, and leaves the cursor at the line's start.
std::string MakeRoom(int rows);

struct Frame {
  std::string prompt;                // as drawn, attributes included
  int cursor_column = 0;             // where the cursor stands in it
  std::vector<std::string> rows;     // as drawn
};

// One frame, drawn over the last from the line of the prompt, which the
// cursor is on; the cursor ends there again, after the query.
std::string DrawFrame(const Frame& frame);

// Takes the picker off the screen: from the prompt's line to the end of the
// screen everything is cleared, and the cursor is at that line's start.
std::string EraseFrame();

}  // namespace vud

#endif  // VUD_SHELL_PICK_SCREEN_H_
