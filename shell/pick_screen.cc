#include "shell/pick_screen.h"

#include <algorithm>

namespace vud {

namespace {

std::string Csi(int count, char final) {
  return "\x1b[" + std::to_string(count) + final;
}

// The length of the last UTF-8 character of the text: its lead byte and
// the continuation bytes after it.
size_t LastCharacterLength(const std::string& text) {
  size_t length = 1;
  while (length < text.size() && length < 4 &&
         (static_cast<unsigned char>(text[text.size() - length]) & 0xC0) == 0x80)
    ++length;
  return length;
}

}  // namespace

int RowsFor(int terminal_rows) {
  return std::max(0, std::min(kMostRows, terminal_rows - 1));
}

bool EditQuery(const Key& key, std::string* query) {
  switch (key.kind) {
    case KeyKind::kText:
      *query += key.text;
      return true;
    case KeyKind::kBackspace:
      if (!query->empty()) query->resize(query->size() - LastCharacterLength(*query));
      return true;
    case KeyKind::kClearQuery:
      query->clear();
      return true;
    case KeyKind::kDeleteWord: {
      size_t end = query->find_last_not_of(' ');
      end = end == std::string::npos ? 0 : end + 1;
      size_t start = query->find_last_of(' ', end == 0 ? 0 : end - 1);
      start = start == std::string::npos || end == 0 ? 0 : start + 1;
      query->resize(start);
      return true;
    }
    default:
      return false;
  }
}

bool MoveSelection(KeyKind key, size_t count, PickScreen* screen) {
  const size_t page = static_cast<size_t>(std::max(1, screen->rows));
  size_t& at = screen->selected;
  switch (key) {
    case KeyKind::kUp: at = at > 0 ? at - 1 : 0; break;
    case KeyKind::kDown: ++at; break;
    case KeyKind::kPageUp: at = at > page ? at - page : 0; break;
    case KeyKind::kPageDown: at += page; break;
    case KeyKind::kHome: at = 0; break;
    case KeyKind::kEnd: at = count; break;
    default: return false;
  }
  KeepInView(count, screen);
  return true;
}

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
  room.append(static_cast<size_t>(rows), '\n');
  return room + Csi(rows, 'A');
}

std::string DrawFrame(const Frame& frame) {
  // The cursor is hidden while it moves over the rows.
  std::string out = "\x1b[?25l\r" + frame.prompt + "\x1b[K";
  for (const std::string& row : frame.rows) out += "\r\n" + row + "\x1b[K";
  out += "\x1b[J";
  if (!frame.rows.empty()) out += Csi(static_cast<int>(frame.rows.size()), 'A');
  out += '\r';
  if (frame.cursor_column > 0) out += Csi(frame.cursor_column, 'C');
  return out + "\x1b[?25h";
}

std::string EraseFrame() { return "\r\x1b[0m\x1b[J\x1b[?25h"; }

}  // namespace vud
