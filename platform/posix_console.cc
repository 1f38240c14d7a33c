/*
 * Measures the width of a stream's terminal by an ioctl on its descriptor.
 */
#include "platform/posix_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace vud {

int ConsoleColumns(std::FILE* stream) {
  int fd = stream != nullptr ? fileno(stream) : -1;
  if (fd < 0 || isatty(fd) != 1) return 0;
  struct winsize size = {};
  // The call can succeed and still report zero columns.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace vud
