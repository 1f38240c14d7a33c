// Whether a program's console, the stream its output goes to, is a
// terminal, and how wide: what it prints there must neither drive the
// terminal nor wrap.
#ifndef VUD_PLATFORM_POSIX_CONSOLE_H_
#define VUD_PLATFORM_POSIX_CONSOLE_H_

#include <cstdio>
#include <string>

namespace vud {

// The columns of the terminal that `stream` writes to (80 when the terminal
// does not say), or 0 when it writes to no terminal.
int ConsoleColumns(std::FILE* stream);

// Writes `line` whole to the open descriptor, a line that a pipe takes at
// once in one write. Where the descriptor is a pipe, what it holds unread
// is taken out first, without waiting, so that its reader reads this line
// next: a shell that holds both ends of a pipe and reads one line from it
// after each run never reads one that an interrupted run left. False when
// the line was not written whole.
bool WriteFreshLine(int descriptor, const std::string& line);

// Whether the descriptor is open, and open for writing.
bool IsOpenForWriting(int descriptor);

}  // namespace vud

#endif  // VUD_PLATFORM_POSIX_CONSOLE_H_
