// floor_walk: the least that any walk of a tree must do, for bench/rescan
// to compare against: per directory one openat, getdents64 until the end
// and one close, nothing written, nothing formatted.
//
//   floor_walk [--threads N] DIRECTORY
//
// It walks what the index lists: subdirectories that are not links and do
// not begin with a period. N threads share one stack of directories to
// read, nearest last in, and each directory is opened beneath its parent's
// descriptor, which stays open until its last child is opened. Prints the
// number of directories read.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A directory whose descriptor its children are opened beneath.
struct Parent {
  int fd;
  std::atomic<long> waiting;  // children not yet opened
};

struct Work {
  Parent* parent;  // null for the top
  std::string name;
};

struct Shared {
  std::mutex mutex;
  std::condition_variable more;
  std::vector<Work> stack;
  int busy = 0;  // threads reading a directory, which may push more
  std::atomic<long> read{0};
};

void Release(Parent* parent) {
  if (parent != nullptr && parent->waiting.fetch_sub(1) == 1) {
    close(parent->fd);
    delete parent;
  }
}

// Reads one directory and pushes its subdirectories.
void Read(Shared* shared, const Work& work, std::vector<char>* buffer) {
  int fd = openat(work.parent != nullptr ? work.parent->fd : AT_FDCWD,
                  work.name.c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  Release(work.parent);
  if (fd < 0) return;
  shared->read.fetch_add(1, std::memory_order_relaxed);
  std::vector<Work> found;
  auto* parent = new Parent{fd, {1}};
  for (;;) {
    long n = getdents64(fd, buffer->data(), buffer->size());
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      auto* record = reinterpret_cast<dirent64*>(buffer->data() + at);
      at += record->d_reclen;
      if (record->d_type != DT_DIR || record->d_name[0] == '.') continue;
      found.push_back(Work{parent, record->d_name});
    }
  }
  parent->waiting.fetch_add(static_cast<long>(found.size()));
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Pushed last first, so that the first child is taken next.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
      shared->stack.push_back(std::move(*it));
  }
  if (!found.empty()) shared->more.notify_all();
  Release(parent);
}

void Run(Shared* shared) {
  std::vector<char> buffer(32 * 1024);
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    shared->more.wait(lock, [&] {
      return !shared->stack.empty() || shared->busy == 0;
    });
    if (shared->stack.empty()) break;
    Work work = std::move(shared->stack.back());
    shared->stack.pop_back();
    ++shared->busy;
    lock.unlock();
    Read(shared, work, &buffer);
    lock.lock();
    if (--shared->busy == 0 && shared->stack.empty()) shared->more.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  const char* top = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else
      top = argv[i];
  }
  if (top == nullptr || threads < 1) {
    std::fprintf(stderr, "usage: floor_walk [--threads N] DIRECTORY\n");
    return 2;
  }
  Shared shared;
  shared.stack.push_back(Work{nullptr, top});
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(Run, &shared);
  Run(&shared);
  for (std::thread& thread : pool) thread.join();
  std::printf("%ld\n", shared.read.load());
  return 0;
}
