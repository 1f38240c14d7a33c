/*
 * Applies keys to the query and the selection, and builds the terminal sequences that draw them.
 * The state belongs to the caller and is changed through pointers; the drawing functions keep none
 * and return strings, writing nothing themselves. MakeRoom comes before the first frame, since
 * DrawFrame steps back up by its number of rows and needs them to exist below the prompt. Each
 * frame leaves the cursor on the prompt's line, where the next DrawFrame or EraseFrame has to
 * start.
 */
#include "shell/pick_screen.h"

#include <algorithm>

namespace vud {

namespace {

// Terminals take a count of 0 as 1 for cursor moves, so callers leave the sequence out when there
// is nowhere to move.
std::string Csi(int count, char final) {
  return "\x1b[" + std::to_string(count) + final;
}

// In UTF-8 a continuation byte has 10 as its top two bits: 0xA9 is one, the lead byte 0xC3 is not.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the character before `at` begins: its lead byte, with at most three
// continuation bytes after it.
size_t CharacterBefore(const std::string& text, size_t at) {
  if (at == 0) return 0;
  // With "caf\xc3\xa9" and `at` 5, this starts on the continuation byte at 4 and steps back to the
  // lead byte at 3. The limit of four bytes keeps a run of stray continuation bytes from being
  // taken as one character.
  size_t from = at - 1;
  while (from > 0 && at - from < 4 && IsContinuation(text[from])) --from;
  return from;
}

// Where the character at `at` ends.
size_t CharacterAfter(const std::string& text, size_t at) {
  if (at >= text.size()) return text.size();
  size_t to = at + 1;
  while (to < text.size() && to - at < 4 && IsContinuation(text[to])) ++to;
  return to;
}

}  // namespace

int RowsFor(int terminal_rows) {
  // A terminal of 5 lines gives 4 rows, one of 40 gives kMostRows, and one of a single line gives
  // none.
  return std::max(0, std::min(kMostRows, terminal_rows - 1));
}

QueryEdit EditQuery(const Key& key, std::string* query, size_t* cursor) {
  size_t& at = *cursor;
  // insert and erase throw when the position is past the end, so a cursor left beyond the text is
  // pulled back first.
  if (at > query->size()) at = query->size();
  const size_t before = query->size();
  switch (key.kind) {
    case KeyKind::kText:
      query->insert(at, key.text);
      at += key.text.size();
      break;
    case KeyKind::kBackspace: {
      const size_t from = CharacterBefore(*query, at);
      query->erase(from, at - from);
      at = from;
      break;
    }
    case KeyKind::kDelete:
    case KeyKind::kDeleteOrLeave:
      query->erase(at, CharacterAfter(*query, at) - at);
      break;
    case KeyKind::kClearToStart:
      query->erase(0, at);
      at = 0;
      break;
    case KeyKind::kDeleteWord: {
      // The blanks before the cursor, then the word before them.
      size_t from = at;
      while (from > 0 && (*query)[from - 1] == ' ') --from;
      while (from > 0 && (*query)[from - 1] != ' ') --from;
      // The blank in front of the word stays: "src lib  " with the cursor at its end goes back
      // over the blanks to 7, then over the word to 4, and leaves "src ".
      query->erase(from, at - from);
      at = from;
      break;
    }
    case KeyKind::kStart:
      at = 0;
      return QueryEdit::kMoved;
    case KeyKind::kEnd:
      at = query->size();
      return QueryEdit::kMoved;
    case KeyKind::kLeft:
      at = CharacterBefore(*query, at);
      return QueryEdit::kMoved;
    case KeyKind::kRight:
      at = CharacterAfter(*query, at);
      return QueryEdit::kMoved;
    default:
      return QueryEdit::kNone;
  }
  // A deletion with nothing to delete, such as a backspace at the start, leaves the size alone and
  // counts as kMoved, so the caller can tell that the query is the same.
  return query->size() != before || key.kind == KeyKind::kText
             ? QueryEdit::kChanged
             : QueryEdit::kMoved;
}

bool MoveSelection(KeyKind key, size_t count, PickScreen* screen) {
  // At least 1, so that the page keys still move when there is no row to show.
  const size_t page = static_cast<size_t>(std::max(1, screen->rows));
  size_t& at = screen->selected;
  switch (key) {
    case KeyKind::kUp: at = at > 0 ? at - 1 : 0; break;
    // This may step past the last choice, as may a page down; KeepInView below brings it back.
    case KeyKind::kDown: ++at; break;
    case KeyKind::kPageUp: at = at > page ? at - page : 0; break;
    case KeyKind::kPageDown: at += page; break;
    default: return false;
  }
  KeepInView(count, screen);
  return true;
}

// The selection is put in range first, because the window is then moved to fit it. Lowering
// `first` to count - rows at the end cannot hide the selection, which is at most count - 1 and so
// still falls on the last row or above.
void KeepInView(size_t count, PickScreen* screen) {
  if (screen->selected >= count) screen->selected = count > 0 ? count - 1 : 0;
  const size_t rows = static_cast<size_t>(std::max(1, screen->rows));
  if (screen->selected < screen->first) screen->first = screen->selected;
  if (screen->selected >= screen->first + rows)
    screen->first = screen->selected - rows + 1;
  // No empty rows at the end while there are choices above.
  if (count >= rows && screen->first > count - rows) screen->first = count - rows;
  if (count < rows) screen->first = 0;
}

std::string MakeRoom(int rows) {
  std::string room = "\r";
  if (rows <= 0) return room;
  // Each newline goes down a line, or scrolls the screen when the cursor is on the last one.
  // Either way, going up by the same number ends on the prompt's line.
  room.append(static_cast<size_t>(rows), '\n');
  return room + Csi(rows, 'A');
}

std::string DrawFrame(const Frame& frame) {
  // The cursor is hidden while it moves over the rows.
  std::string out = "\x1b[?25l\r" + frame.prompt + "\x1b[K";
  // Each line is overwritten and then cleared from its end, so nothing of a longer old line
  // remains; the clear after the loop removes the rows of a taller last frame. A row must fit on
  // one line of the terminal, or the step back up would be too short.
  for (const std::string& row : frame.rows) out += "\r\n" + row + "\x1b[K";
  out += "\x1b[J";
  if (!frame.rows.empty()) out += Csi(static_cast<int>(frame.rows.size()), 'A');
  out += '\r';
  if (frame.cursor_column > 0) out += Csi(frame.cursor_column, 'C');
  return out + "\x1b[?25h";
}

// Attributes are reset before the clearing, as some terminals fill cleared cells with the current
// background.
std::string EraseFrame() { return "\r\x1b[0m\x1b[J\x1b[?25h"; }

}  // namespace vud
