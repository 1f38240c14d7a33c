// Whether a program's console, the stream its output goes to, is a
// terminal, and how wide: what it prints there must neither drive the
// terminal nor wrap.
#ifndef VUD_PLATFORM_POSIX_CONSOLE_H_
#define VUD_PLATFORM_POSIX_CONSOLE_H_

#include <cstdio>

namespace vud {

// The columns of the terminal that `stream` writes to (80 when the terminal
// does not say), or 0 when it writes to no terminal.
int ConsoleColumns(std::FILE* stream);

}  // namespace vud

#endif  // VUD_PLATFORM_POSIX_CONSOLE_H_
