// read_through: the least that a seek's read of an index costs, for
// bench/jump.
//
//   read_through FILE
//
// Opens FILE and reads it to its end in blocks of 64 KiB, as the seek
// reads an index, and does nothing else: the time of a process that only
// starts and reads, with no search, no lock and no script.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_through FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  static char block[64 * 1024];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) {
  }
  if (got < 0) {
    std::perror(argv[1]);
    return 1;
  }
  close(fd);
  return 0;
}
