#include "host/console.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace vud {

namespace {

// Reads the pipe through a descriptor of its own that never waits, so that
// the shell's descriptor keeps its flags; without /proc nothing is taken.
// A pipe that says it holds nothing is left alone: opening it through /proc
// costs a jump more than the rest of the hand-off to the shell.
void DropUnread(int descriptor) {
  int unread = 0;
  if (ioctl(descriptor, FIONREAD, &unread) == 0 && unread == 0) return;
  char own[64];
  std::snprintf(own, sizeof own, "/proc/self/fd/%d", descriptor);
  int fd = open(own, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  char dropped[4096];
  while (read(fd, dropped, sizeof dropped) > 0) {
  }
  close(fd);
}

}  // namespace

bool IsOpenForWriting(int descriptor) {
  int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

bool WriteFreshLine(int descriptor, const std::string& line) {
  struct stat st;
  if (fstat(descriptor, &st) != 0) return false;
  if (S_ISFIFO(st.st_mode)) DropUnread(descriptor);
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(descriptor, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

int ConsoleColumns(std::FILE* stream) {
  int fd = stream != nullptr ? fileno(stream) : -1;
  if (fd < 0 || isatty(fd) != 1) return 0;
  struct winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace vud
