// Text bound for a terminal: a byte that could drive the terminal (a control
// character, a byte that is no part of valid UTF-8) and a character that
// reorders the text around it are shown escaped ("\x1b", "\u202e"), so that
// no name changes the terminal's colours, title or cursor; the rest takes
// the columns that terminals give it.
#ifndef VUD_PLATFORM_TERMINAL_TEXT_H_
#define VUD_PLATFORM_TERMINAL_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vud {

// The columns that a terminal gives a character: 0 for combining and
// format characters, 2 for wide ones, 1 for the others.
int ColumnsOf(uint32_t code_point);

// One thing shown: a character as it is, or escaped.
struct TextUnit {
  size_t length = 1;  // its bytes
  int columns = 1;    // the columns it takes, escaped or not
  bool escaped = false;
};

// The unit that begins at `text`, of which `left` (at least 1) bytes are
// there. A byte that is no part of valid UTF-8, and each byte of a control
// character, is a unit of its own.
TextUnit NextTextUnit(const char* text, size_t left);

// How an escaped unit of `length` bytes at `text` is shown: "\x1b" for a
// byte, "\u202e" for a whole character.
std::string EscapedUnit(const char* text, size_t length);

// The text with every unit that could drive a terminal escaped, and no
// more of it than fits in `columns` columns, whole units only (all of it
// when `columns` is negative). `shown_columns`, when given, gets the
// columns that the result takes.
std::string ForTerminal(const char* text, size_t length, int columns = -1,
                        int* shown_columns = nullptr);
inline std::string ForTerminal(const std::string& text) {
  return ForTerminal(text.data(), text.size());
}

}  // namespace vud

#endif  // VUD_PLATFORM_TERMINAL_TEXT_H_
