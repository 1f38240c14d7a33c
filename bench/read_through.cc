// read_through: the least that a seek's read of an index costs, for
// bench/jump and bench/seek.
//
//   read_through [--threads N] FILE
//
// Opens FILE and reads it to its end in blocks of 64 KiB, as the seek
// reads an index, and does nothing else: the time of a process that only
// starts and reads, with no search, no lock and no script. With more than
// one thread, the file is cut into four parts for each thread, taken in
// order by whichever thread is free, each read with pread; the threads have
// stacks of 1 MiB, as the programs give theirs, and are started by the
// first one: a seek on threads can do no better than this.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Reading {
  int fd = -1;
  off_t size = 0;
  size_t parts = 1;
  std::atomic<size_t> next{0};
  std::atomic<int> error{0};  // the errno of a read that failed
};

void* ReadParts(void* argument) {
  Reading* reading = static_cast<Reading*>(argument);
  static thread_local char block[64 * 1024];
  const off_t step = reading->size / static_cast<off_t>(reading->parts);
  for (size_t part; (part = reading->next.fetch_add(1)) < reading->parts;) {
    off_t at = step * static_cast<off_t>(part);
    const off_t end = part + 1 < reading->parts ? at + step : reading->size;
    while (at < end) {
      ssize_t got = pread(reading->fd, block, sizeof block, at);
      if (got < 0) reading->error = errno;
      if (got <= 0) break;
      at += got;
    }
  }
  return nullptr;
}

// The whole file on one thread, with read, as the seek reads a small index.
bool ReadInOrder(int fd) {
  static char block[64 * 1024];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) {
  }
  return got == 0;
}

bool ReadOnThreads(int fd, size_t threads) {
  Reading reading;
  reading.fd = fd;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  reading.size = st.st_size;
  reading.parts = threads * 4;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1024 * 1024);
  std::vector<pthread_t> started;
  for (size_t t = 1; t < threads; ++t) {
    pthread_t thread;
    if (pthread_create(&thread, &attributes, ReadParts, &reading) != 0) break;
    started.push_back(thread);
  }
  ReadParts(&reading);
  for (pthread_t thread : started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  errno = reading.error;
  return reading.error == 0;
}

}  // namespace

int main(int argc, char** argv) {
  size_t threads = 1;
  int first = 1;
  if (argc == 4 && std::strcmp(argv[1], "--threads") == 0) {
    threads = std::strtoul(argv[2], nullptr, 10);
    first = 3;
  }
  if (argc != first + 1 || threads < 1 || threads > 64) {
    std::fprintf(stderr, "usage: read_through [--threads N] FILE\n");
    return 2;
  }
  const char* path = argv[first];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path);
    return 1;
  }
  const bool read = threads == 1 ? ReadInOrder(fd) : ReadOnThreads(fd, threads);
  if (!read) {
    std::perror(path);
    return 1;
  }
  close(fd);
  return 0;
}
