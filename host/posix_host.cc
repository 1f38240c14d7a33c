#include "host/posix_host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/fold.h"
#include "host/posix_dir.h"
#include "host/posix_file.h"
#include "host/replace_file.h"
#include "base/split.h"

namespace vud {

namespace {

// strerror_r comes in two shapes; both give the text.
[[maybe_unused]] const char* TextOf(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* TextOf(const char* result, const char*) {
  return result;
}

// The system's words for an error number.
std::string ReasonOf(int error_number) {
  char buffer[256];
  return TextOf(strerror_r(error_number, buffer, sizeof buffer), buffer);
}

}  // namespace

HostError::Kind KindOf(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENAMETOOLONG:
      return HostError::kNotFound;
    case ENOTDIR:
    case ELOOP:
    case EISDIR:
    case EXDEV:  // a mount or a place outside the directory, when refused
      return HostError::kWrongType;
    case EACCES:
    case EPERM:
    case EROFS:
      return HostError::kAccessDenied;
    // What one entry gives where a disk, a network or a FUSE file system
    // fails to read it, or finds it damaged (ext4 and xfs say EBADMSG for a
    // block whose checksum is wrong, EUCLEAN for one that makes no sense).
    case EIO:
    case EINVAL:
    case ESTALE:
    case ETIMEDOUT:
    case EBADMSG:
#ifdef EUCLEAN
    case EUCLEAN:
#endif
      return HostError::kUnreadable;
    default:
      return HostError::kFailed;
  }
}

HostError ErrorOf(int error_number) {
  return HostError(KindOf(error_number), ReasonOf(error_number));
}

// Why a file in the place of one to be written is refused.
HostError NoPlainFile(mode_t mode) {
  return HostError(HostError::kWrongType,
                   S_ISLNK(mode) ? "is a symbolic link, which is never written "
                                   "through"
                                 : "is not a plain file");
}

int Searchable(int fd) {
  struct stat st;
  if (fd < 0 || fstatat(fd, ".", &st, 0) == 0) return fd;
  int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // a write that makes no progress
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

HostEntryType TypeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return HostEntryType::kDirectory;
  if (S_ISREG(mode)) return HostEntryType::kFile;
  return HostEntryType::kOther;
}

// One entry of a directory: not empty, not "." or "..", no "/". Anything else
// would reach past the directory that it is opened in, and an absolute name
// would ignore that directory altogether.
bool IsOneName(const char* name) {
  return name[0] != '\0' && !IsDotOrDotDot(name) &&
         std::strchr(name, '/') == nullptr;
}

// Opens the directory `path` as openat takes it, with `flags` besides:
// readable when it may be read, else only to enter it. -1 with errno set
// when it cannot be entered.
int OpenEnterable(int base, const char* path, int flags, bool* readable) {
  int fd = openat(base, path, kDirectoryFlags | flags);
  *readable = fd >= 0;
  if (fd >= 0 || errno != EACCES) return fd;
  return Searchable(openat(base, path, kEnterFlags | flags));
}

// Opens `relative`, names separated by "/", one name at a time beneath
// `base`, each without following a link.
int OpenByComponents(int base, const std::string& relative, bool* readable) {
  std::vector<std::string> names = Split(relative, '/');
  int current = base;
  for (size_t i = 0;; ++i) {
    const char* name = names[i].c_str();
    bool last = i + 1 == names.size();
    int next = -1;
    if (!IsOneName(name))
      errno = ENOENT;
    else if (last)
      next = OpenEnterable(current, name, O_NOFOLLOW, readable);
    else
      next = openat(current, name, kEnterFlags | O_NOFOLLOW);
    int saved = errno;
    if (current != base) close(current);
    errno = saved;
    if (next < 0 || last) return next;
    current = next;
  }
}

// A file is read, never mapped: another process may cut it short or write
// it anew while it is read, and a page of a mapping that the file no longer
// holds ends the reader with SIGBUS, where a read only ends early or gives
// the new bytes. Reading into a buffer that stays in the cache costs no
// more than mapping.
class PosixFile : public FileWithReason {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) close(fd_);
  }

  long Read(char* buffer, size_t size) override {
    for (;;) {
      ssize_t n = read(fd_, buffer, size);
      if (n >= 0) return static_cast<long>(n);
      if (errno == EINTR) continue;
      Failed();
      return -1;
    }
  }
  bool ReadsAt() const override { return true; }
  long ReadAt(uint64_t offset, char* buffer, size_t size,
              HostError* error) const override {
    for (;;) {
      ssize_t n = pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<long>(n);
      if (errno == EINTR) continue;
      *error = ErrorOf(errno);
      return -1;
    }
  }
  bool Write(const char* data, size_t size) override {
    return WriteAll(fd_, data, size) || Failed();
  }
  bool Rewind() override { return lseek(fd_, 0, SEEK_SET) == 0 || Failed(); }
  bool SizeNow(uint64_t* size) override {
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }
  bool Close() override {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 || Failed();
  }
  bool Facts(FileFacts* facts) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return false;
    facts->written_at = static_cast<int64_t>(st.st_mtime);
    facts->users_own = st.st_uid == geteuid();
    return true;
  }

 private:
  int fd_;
};

std::unique_ptr<HostDir> DirOrError(int fd, bool readable, HostError* error) {
  if (fd < 0) {
    *error = ErrorOf(errno);
    return nullptr;
  }
  *error = HostError::kNone;
  return std::make_unique<PosixDir>(fd, readable);
}

PosixDir* AsPosix(HostDir* dir) { return static_cast<PosixDir*>(dir); }

// The type of an entry by asking the host about it, without following links.
HostEntryType TypeByStat(PosixDir* dir, const char* name,
                         bool same_file_system) {
  struct stat st;
  if (fstatat(dir->fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return HostEntryType::kNone;
  HostEntryType type = TypeOfMode(st.st_mode);
  dev_t device;
  if (type == HostEntryType::kDirectory && same_file_system &&
      (!dir->device(&device) || st.st_dev != device))
    return HostEntryType::kOther;
  return type;
}

}  // namespace

std::unique_ptr<HostDir> PosixHost::OpenDirectory(const std::string& path,
                                                  HostError* error) {
  bool readable;
  int fd = OpenEnterable(AT_FDCWD, path.c_str(), 0, &readable);
  return DirOrError(fd, readable, error);
}

std::unique_ptr<HostDir> PosixHost::OpenSubdirectory(HostDir* parent,
                                                     const char* name,
                                                     HostError* error) {
  if (!IsOneName(name)) {
    *error = HostError::kNotFound;
    return nullptr;
  }
  ProbedDirectory probe;
  bool readable = false;
  int fd = -1;
  if (AsPosix(parent)->TakeProbe(name, &probe)) {
    fd = probe.fd;
    readable = probe.readable;
    if (!readable) fd = Searchable(fd);
  }
  if (fd < 0)
    fd = OpenEnterable(AsPosix(parent)->fd(), name, O_NOFOLLOW, &readable);
  return DirOrError(fd, readable, error);
}

std::unique_ptr<HostDir> PosixHost::OpenBeneath(HostDir* base,
                                                const std::string& relative,
                                                HostError* error) {
  int base_fd = AsPosix(base)->fd();
  bool readable = false;
  if (beneath_at_once_ && relative.find('/') != std::string::npos) {
    int fd = OpenBeneathAtOnce(base_fd, relative, &readable);
    if (fd >= 0 || errno != ENOSYS) return DirOrError(fd, readable, error);
    beneath_at_once_ = false;
  }
  int fd = OpenByComponents(base_fd, relative, &readable);
  return DirOrError(fd, readable, error);
}

std::unique_ptr<HostDir> PosixHost::Reopen(HostDir* dir, HostError* error) {
  return DirOrError(openat(AsPosix(dir)->fd(), ".", kDirectoryFlags), true,
                    error);
}

bool PosixHost::ReadEntry(HostDir* dir, HostEntry* entry,
                          bool same_file_system, HostError* error) {
  *error = HostError::kNone;
  PosixDir* posix = AsPosix(dir);
  const char* name;
  unsigned char hint;
  do {
    if (!posix->NextRaw(&name, &hint)) {
      if (posix->error_number() != 0) *error = ErrorOf(posix->error_number());
      return false;
    }
  } while (IsDotOrDotDot(name));
  posix->DropProbe();
  entry->name = name;
#ifdef DT_UNKNOWN
  if (hint == DT_REG) {
    entry->type = HostEntryType::kFile;
    return true;
  }
  if (hint == DT_DIR && !same_file_system) {
    entry->type = HostEntryType::kDirectory;
    return true;
  }
  if (hint != DT_DIR && hint != DT_UNKNOWN) {
    entry->type = HostEntryType::kOther;
    return true;
  }
#endif
  if (same_file_system && probe_works_) {
    entry->type = ProbeSubdirectory(posix, name);
    if (entry->type != HostEntryType::kNone) return true;
    if (errno == ENOSYS) probe_works_ = false;
  }
  entry->type = TypeByStat(posix, name, same_file_system);
  // An entry gone since it was listed is no entry; a host that cannot tell
  // has failed. One that cannot be read is given as a directory, so that a
  // walk meets the failure where it enters it, and names it there.
  if (entry->type == HostEntryType::kNone) {
    const HostError::Kind kind = KindOf(errno);
    if (kind == HostError::kUnreadable) entry->type = HostEntryType::kDirectory;
    if (kind == HostError::kFailed) {
      *error = ErrorOf(errno);
      return false;
    }
  }
  return true;
}

// As a listing that keeps to one file system tells a subdirectory, and as
// the walk then enters it (see ReadEntry and OpenSubdirectory), in one
// call where the kernel has it; touching nothing of `top` but its
// descriptor.
std::unique_ptr<HostDir> PosixHost::OpenWalkedDirectory(
    HostDir* top, const std::string& relative, HostError* error) {
  const int top_fd = AsPosix(top)->fd();
  bool readable = false;
  int fd = OpenOnTheMountAtOnce(top_fd, relative, &readable);
  if (fd >= 0 || errno != ENOSYS) return DirOrError(fd, readable, error);
  int opened = OpenByComponents(top_fd, relative, &readable);
  struct stat above, st;
  if (opened >= 0 && (fstat(top_fd, &above) != 0 || fstat(opened, &st) != 0 ||
                      st.st_dev != above.st_dev)) {
    close(opened);
    *error = HostError(HostError::kWrongType, "is on another file system");
    return nullptr;
  }
  return DirOrError(opened, readable, error);
}

bool PosixHost::RewindEntries(HostDir* dir) {
  AsPosix(dir)->Rewind();
  return true;
}

bool PosixHost::MayList(HostDir* dir) { return AsPosix(dir)->readable(); }

// A directory of two links has no subdirectory, each of which would link
// it as its "..", where the file system keeps that count; one that may not
// be read is listed, so that the listing says so.
bool PosixHost::HoldsNoSubdirectory(HostDir* dir) {
  PosixDir* posix = AsPosix(dir);
  struct stat st;
  return posix->readable() && fstat(posix->fd(), &st) == 0 &&
         st.st_nlink == 2 && CountsSubdirectories(posix->fd());
}

HostEntryType PosixHost::TypeOnThisFileSystem(HostDir* dir, const char* name) {
  return IsOneName(name) ? TypeByStat(AsPosix(dir), name, true)
                         : HostEntryType::kNone;
}

HostEntryType PosixHost::TypeOf(HostDir* dir, const char* name) {
  struct stat st;
  if (!IsOneName(name) || fstatat(AsPosix(dir)->fd(), name, &st, 0) != 0)
    return HostEntryType::kNone;
  return TypeOfMode(st.st_mode);
}

std::unique_ptr<HostFile> PosixHost::OpenFile(HostDir* dir, const char* name,
                                              FileAccess access,
                                              HostError* error) {
  if (!IsOneName(name)) {
    *error = HostError::kNotFound;
    return nullptr;
  }
  if (access != FileAccess::kRead && access != FileAccess::kWrite)
    return OpenReplacement(
        AsPosix(dir)->fd(), name,
        Replacing{access == FileAccess::kReplace ||
                      access == FileAccess::kReplaceWhole,
                  access != FileAccess::kReplaceWhole,
                  access != FileAccess::kReplaceOften},
        error);
  // Non-blocking, so that a named pipe or device in the file's place cannot
  // hold the program up; anything but a regular file is then refused. On a
  // regular file the flag changes nothing.
  int flags = O_CLOEXEC | O_NONBLOCK |
              (access == FileAccess::kRead
                   ? O_RDONLY
                   : O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
  int fd = openat(AsPosix(dir)->fd(), name, flags, kNewFileMode);
  if (fd < 0) {
    *error = errno == ELOOP && access == FileAccess::kWrite
                 ? NoPlainFile(S_IFLNK)
                 : ErrorOf(errno);
    return nullptr;
  }
  struct stat st;
  bool stated = fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    *error = stated ? NoPlainFile(st.st_mode) : ErrorOf(errno);
    close(fd);
    return nullptr;
  }
  *error = HostError::kNone;
  return std::make_unique<PosixFile>(fd);
}

namespace {

// Makes the process's table of descriptors hold `size` of them. Grown
// later, while threads run, the kernel would first wait for every
// processor to pass a quiescent point, which takes milliseconds.
void GrowDescriptorTable(rlim_t size) {
  constexpr rlim_t kMost = 1 << 16;  // more would hold memory for nothing
  if (size < 2) return;
  int any = open("/", O_PATH | O_CLOEXEC);
  if (any < 0) return;
  int highest = fcntl(any, F_DUPFD_CLOEXEC,
                      static_cast<int>(std::min(size, kMost) - 1));
  if (highest >= 0) close(highest);
  close(any);
}

}  // namespace

// The soft limit on descriptors is raised as far as the hard one allows;
// beside the handles asked for it leaves room for the standard streams and
// whatever else the process was started with.
size_t PosixHost::ReserveHandles(size_t count) {
  constexpr rlim_t kStartedWith = 64;
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  rlim_t wanted = static_cast<rlim_t>(count) + kStartedWith;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                          ? wanted
                          : std::min(wanted, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  GrowDescriptorTable(limit.rlim_cur == RLIM_INFINITY
                          ? wanted
                          : std::min(wanted, limit.rlim_cur));
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return count;
  return limit.rlim_cur > kStartedWith
             ? static_cast<size_t>(limit.rlim_cur - kStartedWith)
             : 0;
}

PosixHost::PosixHost() = default;

// The thread's voluntary switches: a read that waits on a disk makes one.
uint64_t PosixHost::ThreadWaits() {
#if defined(RUSAGE_THREAD)
  rusage usage;
  if (getrusage(RUSAGE_THREAD, &usage) == 0)
    return static_cast<uint64_t>(usage.ru_nvcsw);
#endif
  return 0;
}

bool PosixHost::StartThread(std::function<void()> run, std::thread* thread) {
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  bool started = Host::StartThread(std::move(run), thread);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

// Those that this process is allowed to run on: a process started with a
// smaller set, as by taskset or a container, sees that set.
size_t PosixHost::Processors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<size_t>(CPU_COUNT(&set));
#endif
  unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

namespace {

// The path that the kernel keeps for what `link` in /proc names, already
// free of links: one call where realpath asks for every component of the
// path and of the link's own. Not one where the file is gone or lies
// outside the process's root.
bool KernelPath(const char* link, std::string* path) {
  char buffer[PATH_MAX];
  ssize_t length = readlink(link, buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer ||
      buffer[0] != '/')
    return false;
  std::string found(buffer, static_cast<size_t>(length));
  const std::string gone = " (deleted)";
  if (found.size() > gone.size() &&
      found.compare(found.size() - gone.size(), gone.size(), gone) == 0)
    return false;
  *path = std::move(found);
  return true;
}

bool RealPath(const char* path, std::string* real) {
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return false;
  *real = resolved;
  free(resolved);
  return true;
}

}  // namespace

bool PosixHost::ResolveDirectory(const std::string& path,
                                 std::string* resolved) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  struct stat st;
  bool is_directory = stat(real, &st) == 0 && S_ISDIR(st.st_mode);
  if (is_directory) *resolved = real;
  free(real);
  return is_directory;
}

bool PosixHost::WorkingDirectory(std::string* path) {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return false;
  *path = cwd;
  free(cwd);
  return true;
}

const char* PosixHost::Environment(const char* name) {
  if (path_overridden_ && std::strcmp(name, "PATH") == 0) return path_.c_str();
  return getenv(name);
}

char PosixHost::PathListSeparator() const { return ':'; }

bool PosixHost::IsAbsolutePath(const std::string& path) const {
  return !path.empty() && path[0] == '/';
}

void PosixHost::PutFirstOnPath(const std::string& directory) {
  const char* path = Environment("PATH");
  path_ = directory;
  if (path != nullptr && path[0] != '\0')
    path_ += PathListSeparator() + std::string(path);
  path_overridden_ = true;
}

bool PosixHost::ProgramDirectory(std::string* directory) {
  std::string path;
  if (!ProgramPath(&path)) return false;
  size_t slash = path.rfind('/');
  *directory = slash == 0 ? "/" : path.substr(0, slash);
  return true;
}

bool PosixHost::ProgramPath(std::string* path) {
  if (program_path_.empty()) {
    std::string real;
    if (!KernelPath("/proc/self/exe", &real) &&
        !RealPath("/proc/self/exe", &real))
      return false;
    program_path_ = real;
  }
  *path = program_path_;
  return true;
}

namespace {

class PosixLock : public HostLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override { close(fd_); }  // closing lets go of the lock

 private:
  int fd_;
};

int64_t MillisecondsNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The name a process gives itself, its bytes outside " " to "~" escaped.
std::string CommandOf(pid_t pid) {
  std::string path = "/proc/" + std::to_string(static_cast<long>(pid)) + "/comm";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char name[64];
  ssize_t n = read(fd, name, sizeof name);
  close(fd);
  std::string shown;
  for (ssize_t i = 0; i < n && name[i] != '\n'; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, c < ' ' || c > '~' || c == '\\'
                                               ? "\\x%02x"
                                               : "%c",
                  c);
    shown += escaped;
  }
  return shown;
}

// Who holds the lock that `request` asks for on `fd`, for a message.
std::string HolderOf(int fd, struct flock request) {
  if (fcntl(fd, F_GETLK, &request) != 0 || request.l_type == F_UNLCK ||
      request.l_pid <= 0)
    return "another process";
  std::string command = CommandOf(request.l_pid);
  return "process " + std::to_string(static_cast<long>(request.l_pid)) +
         (command.empty() ? "" : " (" + command + ")");
}

}  // namespace

// A lock of the POSIX kind, which the host can say the holder of. It lasts
// while the process keeps the file open: nothing else of the program opens
// the file, so no other close lets go of it.
std::unique_ptr<HostLock> PosixHost::LockFile(HostDir* dir, const char* name,
                                              int wait_ms, HostError* error) {
  if (!IsOneName(name)) {
    *error = HostError::kNotFound;
    return nullptr;
  }
  int fd = openat(AsPosix(dir)->fd(), name,
                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  kNewFileMode);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = errno == ELOOP ? NoPlainFile(S_IFLNK) : ErrorOf(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    *error = S_ISREG(st.st_mode)
                 ? HostError(HostError::kAccessDenied, "it is not your own file")
                 : NoPlainFile(st.st_mode);
    close(fd);
    return nullptr;
  }
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  const int64_t deadline = MillisecondsNow() + wait_ms;
  for (int pause_ms = 1;; pause_ms = std::min(pause_ms * 2, 20)) {
    if (fcntl(fd, F_SETLK, &request) == 0) {
      *error = HostError::kNone;
      return std::make_unique<PosixLock>(fd);
    }
    if (errno == EINTR) continue;
    if (errno != EACCES && errno != EAGAIN) break;
    int64_t left = deadline - MillisecondsNow();
    if (left <= 0) {
      *error = HostError(HostError::kFailed,
                         HolderOf(fd, request) + " has held it for " +
                             std::to_string(wait_ms / 1000) + " seconds");
      close(fd);
      return nullptr;
    }
    timespec pause = {0, std::min<int64_t>(pause_ms, left) * 1000000};
    nanosleep(&pause, nullptr);
  }
  *error = ErrorOf(errno);
  close(fd);
  return nullptr;
}

bool PosixHost::RemoveFile(HostDir* dir, const char* name, HostError* error) {
  if (!IsOneName(name) || unlinkat(AsPosix(dir)->fd(), name, 0) == 0 ||
      errno == ENOENT) {
    *error = HostError::kNone;
    return true;
  }
  *error = ErrorOf(errno);
  return false;
}

void PosixHost::KeepRunningWhenOutputCloses() {
  struct sigaction current;
  if (sigaction(SIGPIPE, nullptr, &current) != 0 ||
      (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
    return;
  signal(SIGPIPE, SIG_IGN);
}

// Each thread of the program runs a loop a few calls deep: a megabyte of
// stack is far more than any needs. The C library's default is the stack
// limit, commonly 8 MiB, and it keeps only 40 MiB of the stacks of joined
// threads for reuse: from the sixth thread on, each join unmaps a stack,
// which stops every processor that runs the process a moment to forget the
// mapping, about 0.2 ms at the end of an 8-thread search of an index.
void PosixHost::KeepThreadStacksSmall() {
#if defined(__GLIBC__)
  constexpr size_t kThreadStackBytes = 1024 * 1024;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) != 0) return;
  size_t size = 0;
  if (pthread_attr_getstacksize(&attr, &size) == 0 &&
      size > kThreadStackBytes &&
      pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0)
    pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
#endif
}

namespace {

// Owned by the user or by root, and written by no one beyond its owner and
// group.
bool Trusted(const struct stat& st) {
  return (st.st_uid == geteuid() || st.st_uid == 0) &&
         (st.st_mode & S_IWOTH) == 0;
}

// The file that the install step of a shared install leaves, found from
// the programs' directory.
constexpr char kSharedInstallMark[] = "/../share/vud/shared-install";

// Makes each missing directory of `path` from the top, readable by the user
// only, as a directory for a user's state is made; one that is there stays
// as it is.
void MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

bool PosixHost::IsTrustedDirectory(HostDir* dir) {
  struct stat st;
  return fstat(AsPosix(dir)->fd(), &st) == 0 && Trusted(st);
}

bool PosixHost::MayAddFiles(HostDir* dir) {
  return faccessat(AsPosix(dir)->fd(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

namespace {

// The largest password file that is read for a home directory.
constexpr size_t kLongestPasswordFile = 64 << 20;

// The password file whole, or false with errno set; a missing one is empty.
bool ReadPasswordFile(std::string* text) {
  int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  char buffer[16384];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text->size() > kLongestPasswordFile) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  int saved = n == 0 ? 0 : n < 0 ? errno : EFBIG;
  close(fd);
  errno = saved;
  return saved == 0;
}

// The home directory that the password file names for the user, for a user
// whose environment names none (a service, or a shell started with an
// empty environment). The file is read here rather than through the C
// library's lookup of users: a program linked whole cannot load that
// lookup's modules for other sources of users, and crashed in them. False
// when it names no absolute one (kNotFound), or when the host failed to
// read it.
bool PasswordHome(std::string* home, HostError* error) {
  const uid_t user = geteuid();
  const std::string who = "user " + std::to_string(static_cast<long>(user));
  std::string text;
  if (!ReadPasswordFile(&text)) {
    *error = HostError(HostError::kFailed, "cannot read the password entry of " +
                                               who + ": " + ReasonOf(errno));
    return false;
  }
  // Each line: name:password:uid:gid:gecos:home:shell.
  const std::string uid = std::to_string(static_cast<unsigned long>(user));
  for (const std::string& line : Split(text, '\n')) {
    std::vector<std::string> fields = Split(line, ':');
    if (fields.size() < 3 || fields[2] != uid) continue;
    if (fields.size() >= 6 && !fields[5].empty() && fields[5][0] == '/') {
      *home = fields[5];
      return true;
    }
    *error = HostError(HostError::kNotFound,
                       "the password entry of " + who + " names none");
    return false;
  }
  *error = HostError(HostError::kNotFound, who + " has no password entry");
  return false;
}

// $XDG_STATE_HOME/vud, else .local/state/vud below $HOME, else below the
// home of the user's password entry; each only when it is absolute.
bool StatePathOf(const char* state, const char* home, std::string* path,
                 HostError* error) {
  std::string below;
  if (state != nullptr && state[0] == '/') {
    *path = std::string(state) + "/vud";
    return true;
  }
  if (home != nullptr && home[0] == '/') {
    below = home;
  } else if (!PasswordHome(&below, error)) {
    if (*error == HostError::kNotFound)
      error->reason = std::string("there is no home directory (") +
                      (home == nullptr ? "HOME is not set"
                                       : "HOME is not an absolute path") +
                      ", and " + error->reason + ")";
    return false;
  }
  *path = below + (below.size() == 1 ? "" : "/") + ".local/state/vud";
  return true;
}

}  // namespace

bool PosixHost::StateDirectory(std::string* path) {
  HostError error;
  return StatePathOf(Environment("XDG_STATE_HOME"), Environment("HOME"), path,
                     &error);
}

std::unique_ptr<HostDir> PosixHost::OpenStateDirectory(bool create,
                                                       HostError* error) {
  std::string path;
  if (!StatePathOf(Environment("XDG_STATE_HOME"), Environment("HOME"), &path,
                   error))
    return nullptr;
  int fd = open(path.c_str(), kDirectoryFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT && create) {
    MakeDirectories(path);
    fd = open(path.c_str(), kDirectoryFlags | O_NOFOLLOW);
  }
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = errno == ELOOP ? NoPlainFile(S_IFLNK) : ErrorOf(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *error = HostError(HostError::kAccessDenied,
                       "it is not a directory of yours alone: it belongs to "
                       "another user, or others may write it");
    close(fd);
    return nullptr;
  }
  *error = HostError::kNone;
  return std::make_unique<PosixDir>(fd, true);
}

bool PosixHost::SharedInstallDirectory(std::string* directory) {
  std::string programs;
  struct stat st;
  if (!ProgramDirectory(&programs) ||
      lstat((programs + kSharedInstallMark).c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode) || !Trusted(st))
    return false;
  *directory = programs;
  return true;
}

std::FILE* PosixHost::DiscardingStream() { return std::fopen("/dev/null", "we"); }

std::FILE* PosixHost::OutputStream(int descriptor) {
  if (fcntl(descriptor, F_GETFD) < 0) return nullptr;
  return fdopen(descriptor, "w");
}

}  // namespace vud
