#include "host/replace_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "host/posix_dir.h"
#include "host/posix_file.h"
#include "host/posix_host.h"

namespace vud {

namespace {

std::string TemporaryName(const std::string& name, ino_t inode) {
  return name + ".tmp" + std::to_string(static_cast<unsigned long long>(inode));
}

// The inode number that a temporary name of `name` carries.
bool InodeOfTemporary(const char* entry, const std::string& name,
                      unsigned long long* inode) {
  if (std::strncmp(entry, name.c_str(), name.size()) != 0 ||
      std::strncmp(entry + name.size(), ".tmp", 4) != 0)
    return false;
  const char* digits = entry + name.size() + 4;
  if (digits[0] < '1' || digits[0] > '9' ||
      std::strspn(digits, "0123456789") != std::strlen(digits))
    return false;
  errno = 0;
  *inode = std::strtoull(digits, nullptr, 10);
  return errno == 0;
}

// Removes the temporary files of replacements of `name` whose run was
// killed: those that bear their own inode number and that no run holds
// locked, and the old file that a run killed after swapping names with it
// left, which bears the number of the file that now has the name. Nothing
// else is ever removed.
void RemoveLeftovers(int dir_fd, const std::string& name) {
  struct stat current;
  ino_t swapped = fstatat(dir_fd, name.c_str(), &current,
                          AT_SYMLINK_NOFOLLOW) == 0 ? current.st_ino : 0;
  int fd = openat(dir_fd, ".", kDirectoryFlags);
  if (fd < 0) return;
  PosixDir listing(fd, true);
  const char* entry;
  unsigned char type;
  unsigned long long inode;
  while (listing.NextRaw(&entry, &type)) {
    if (!InodeOfTemporary(entry, name, &inode)) continue;
    int leftover =
        openat(dir_fd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (leftover < 0) continue;
    struct stat opened, named;
    if (fstat(leftover, &opened) == 0 && S_ISREG(opened.st_mode) &&
        (opened.st_ino == inode || (swapped != 0 && swapped == inode)) &&
        flock(leftover, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
      unlinkat(dir_fd, entry, 0);
    close(leftover);
  }
}

// While a replacement is written, the ending signals remove its temporary
// file first, and the run then ends as the signal ends it. The handler can
// reach nothing but what is here.

struct LiveTemporary {
  volatile sig_atomic_t used;
  int dir_fd;
  char name[NAME_MAX + 1];
};
LiveTemporary live_temporaries[4];

extern "C" void RemoveLiveTemporaries(int signal_number) {
  int saved = errno;
  for (LiveTemporary& live : live_temporaries)
    if (live.used) unlinkat(live.dir_fd, live.name, 0);
  errno = saved;
  // The handler was reset to the default action on entry.
  raise(signal_number);
}

// Holds the ending signals back while the record of live files changes, and
// while a file is written in place.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kEndingSignals) sigaddset(&set, signal_number);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// Signals that are ignored or handled by someone else are left so. Called
// with the ending signals held back: the handler is set and the action it
// took the place of put back, where that was not the default, before any
// of them can arrive; one call for each where the default is replaced.
void HandleEndingSignals() {
  static bool handled = false;
  if (handled) return;
  handled = true;
  for (int signal_number : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = RemoveLiveTemporaries;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    struct sigaction replaced;
    if (sigaction(signal_number, &action, &replaced) == 0 &&
        ((replaced.sa_flags & SA_SIGINFO) != 0 ||
         replaced.sa_handler != SIG_DFL))
      sigaction(signal_number, &replaced, nullptr);
  }
}

// Records a live temporary file; -1 when there is no room, and the next
// run's clean-up then removes what a signal leaves.
int RecordLive(int dir_fd, const std::string& name) {
  if (name.size() >= sizeof live_temporaries[0].name) return -1;
  for (size_t i = 0; i < sizeof live_temporaries / sizeof live_temporaries[0];
       ++i) {
    LiveTemporary& live = live_temporaries[i];
    if (live.used) continue;
    live.dir_fd = dir_fd;
    std::memcpy(live.name, name.c_str(), name.size() + 1);
    live.used = 1;
    return static_cast<int>(i);
  }
  return -1;
}

void ForgetLive(int slot) {
  if (slot >= 0) live_temporaries[slot].used = 0;
}

// A temporary file, open for writing and locked.
struct Temporary {
  int fd = -1;
  std::string name;
  bool stated = false;  // `made` holds what the file was made with
  struct stat made;
};

// Where the host cannot lock the file, the clean-up cannot lock it either,
// and leaves it alone.
void Lock(int fd) { flock(fd, LOCK_EX | LOCK_NB); }

#if defined(O_TMPFILE)
// A file made without a name cannot be left behind; it is given its name at
// once, so that a replacement is always seen as what it is.
bool CreateUnnamed(int dir_fd, const std::string& name, mode_t mode,
                   bool tidy_if_taken, Temporary* temporary) {
  int fd = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return false;
  struct stat st;
  std::string named;
  char by_proc[64];
  std::snprintf(by_proc, sizeof by_proc, "/proc/self/fd/%d", fd);
  Lock(fd);
  auto link = [&] {
    return linkat(fd, "", dir_fd, named.c_str(), AT_EMPTY_PATH) == 0 ||
           linkat(AT_FDCWD, by_proc, dir_fd, named.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
  };
  if (fstat(fd, &st) == 0) {
    named = TemporaryName(name, st.st_ino);
    // A name taken is what a killed run left, or no file of ours at all.
    bool linked = link() || (errno == EEXIST && tidy_if_taken &&
                             (RemoveLeftovers(dir_fd, name), link()));
    if (linked) {
      temporary->fd = fd;
      temporary->name = named;
      temporary->stated = true;
      temporary->made = st;
      return true;
    }
  }
  close(fd);
  errno = EOPNOTSUPP;
  return false;
}
#endif

// Elsewhere the file is made under a name of the run's own, then renamed
// after its inode, without replacing a file of that name.
bool CreateNamed(int dir_fd, const std::string& name, mode_t mode,
                 Temporary* temporary) {
  std::string made = name + ".new" + std::to_string(static_cast<long>(getpid()));
  int fd = openat(dir_fd, made.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  Lock(fd);
  temporary->fd = fd;
  temporary->name = made;
  struct stat st;
  if (fstat(fd, &st) != 0) return true;
  temporary->stated = true;
  temporary->made = st;
  std::string named = TemporaryName(name, st.st_ino);
#if defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
  if (syscall(SYS_renameat2, dir_fd, made.c_str(), dir_fd, named.c_str(),
              RENAME_NOREPLACE) == 0)
    temporary->name = named;
#endif
  return true;
}

bool CreateTemporary(int dir_fd, const std::string& name, mode_t mode,
                     bool tidy_if_taken, Temporary* temporary) {
#if defined(O_TMPFILE)
  if (CreateUnnamed(dir_fd, name, mode, tidy_if_taken, temporary)) return true;
  // A directory that refuses a new file refuses a named one too.
  if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOSPC ||
      errno == EDQUOT || errno == EMFILE || errno == ENFILE)
    return false;
#endif
  return CreateNamed(dir_fd, name, mode, temporary);
}

// The replacement keeps the old file's owner and group where the process
// may set them (root may; a user may set a group of their own), else it is
// the user's, which is no failure; then its mode, which a change of owner
// may have cut. What the new file already has is not set again.
bool KeepOwnerAndMode(const Temporary& temporary, const struct stat& old) {
  int fd = temporary.fd;
  const struct stat& made = temporary.made;
  bool same_owner = temporary.stated && made.st_uid == old.st_uid &&
                    made.st_gid == old.st_gid;
  bool owner_kept = same_owner || fchown(fd, old.st_uid, old.st_gid) == 0 ||
                    fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  (void)owner_kept;
  if (same_owner && (made.st_mode & 07777) == (old.st_mode & 07777)) return true;
  return fchmod(fd, old.st_mode & 07777) == 0;
}

#if defined(VUD_STOP_POINTS)
// Built into the tests' programs only: a run whose VUD_STOP_AT names a
// point of a replacement, such as "rename@vud.dat" or "write1@vud.dat" (the
// first write of its text), stops itself there with SIGSTOP, so that a test
// may kill it at that point, or change the tree and let it go on.
void StopPoint(const std::string& name, const char* point, long count = 0) {
  const char* asked = getenv("VUD_STOP_AT");
  if (asked == nullptr) return;
  std::string here = point;
  if (count > 0) here += std::to_string(count);
  if (here + "@" + name == asked) raise(SIGSTOP);
}
#else
void StopPoint(const std::string&, const char*, long = 0) {}
#endif

// The temporary file of a replacement, renamed over the old file only once
// it is on disk. Anything that fails, or a close that never comes, removes
// it again.
class ReplacingFile : public FileWithReason {
 public:
  ReplacingFile(Temporary temporary, int lock_fd, int dir_fd, std::string name,
                int slot, bool synced, bool exchanged)
      : synced_(synced),
        exchanged_(exchanged),
        fd_(temporary.fd),
        lock_fd_(lock_fd),
        dir_fd_(dir_fd),
        temporary_(std::move(temporary.name)),
        name_(std::move(name)),
        slot_(slot) {}
  ~ReplacingFile() override {
    if (fd_ >= 0) Finish(false);
  }

  long Read(char*, size_t) override { return -1; }
  bool Write(const char* data, size_t size) override {
    StopPoint(name_, "write", ++writes_);
    if (!failed_ && !WriteAll(fd_, data, size)) {
      Failed();
      failed_ = true;
    }
    return !failed_;
  }
  bool Rewind() override { return false; }
  bool Close() override { return Finish(!failed_); }

 private:
  // The lock is held on a second descriptor until the rename is done, so
  // that no clean-up takes the finished file for a left-over.
  bool Finish(bool complete) {
    if (complete) StopPoint(name_, "sync");
    complete = complete && (!synced_ || fsync(fd_) == 0 || Failed());
    complete = (close(fd_) == 0 || Failed()) && complete;
    fd_ = -1;
    {
      EndingSignalsHeld held;
      if (complete) StopPoint(name_, "rename");
      complete = complete && (TakeName() || Failed());
      if (complete) StopPoint(name_, "renamed");
      if (!complete) unlinkat(dir_fd_, temporary_.c_str(), 0);
      ForgetLive(slot_);
    }
    close(lock_fd_);
    close(dir_fd_);
    return complete;
  }

  // A file that is not synced swaps names with the old file, which is then
  // removed: renamed over the old file, it would be written out at once
  // (ext4's auto_da_alloc), and the old one freed only once its own writing
  // out was done. Where the host cannot swap names, it is renamed.
  bool TakeName() {
#if defined(SYS_renameat2) && defined(RENAME_EXCHANGE)
    if (exchanged_ &&
        syscall(SYS_renameat2, dir_fd_, temporary_.c_str(), dir_fd_,
                name_.c_str(), RENAME_EXCHANGE) == 0) {
      // Should this fail, the next clean-up knows the old file by its name.
      unlinkat(dir_fd_, temporary_.c_str(), 0);
      return true;
    }
#endif
    return renameat(dir_fd_, temporary_.c_str(), dir_fd_, name_.c_str()) == 0;
  }

  bool synced_;
  bool exchanged_;
  int fd_;
  int lock_fd_;
  int dir_fd_;
  std::string temporary_;
  std::string name_;
  int slot_;
  bool failed_ = false;
  long writes_ = 0;
};

// A file written in place, where its directory refuses a new file: the text
// is kept until the close and only then written over the old content, so
// that until then, and after any failure before it, the old file stays
// whole. Its owner, group, mode and links stay as they are.
class InPlaceFile : public FileWithReason {
 public:
  explicit InPlaceFile(int fd) : fd_(fd) {}
  ~InPlaceFile() override {
    if (fd_ >= 0) close(fd_);
  }

  long Read(char*, size_t) override { return -1; }
  bool Write(const char* data, size_t size) override {
    text_.append(data, size);
    return true;
  }
  bool Rewind() override { return false; }
  bool Close() override {
    bool written;
    {
      EndingSignalsHeld held;  // a signal would leave the file half written
      // Nothing moved the descriptor from the start of the file.
      written = (Reserve() && WriteAll(fd_, text_.data(), text_.size()) &&
                 ftruncate(fd_, static_cast<off_t>(text_.size())) == 0 &&
                 fsync(fd_) == 0) ||
                Failed();
    }
    written = (close(fd_) == 0 || Failed()) && written;
    fd_ = -1;
    return written;
  }

 private:
  // Room for the new text first, where the host can tell: a disk too full
  // for it then leaves the old content untouched.
  bool Reserve() {
#if defined(__linux__)
    if (!text_.empty() && fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0,
                                    static_cast<off_t>(text_.size())) != 0)
      return errno == EOPNOTSUPP || errno == ENOSYS;
#endif
    return true;
  }

  int fd_;
  std::string text_;
};

// Writing in place is the way only for a plain file of one name, no link,
// that its user may write, in a directory that refused the new file.
std::unique_ptr<HostFile> OpenInPlace(int dir_fd, const char* name,
                                      const struct stat& old,
                                      HostError* error) {
  int fd = openat(dir_fd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = ErrorOf(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) || st.st_ino != old.st_ino ||
      st.st_dev != old.st_dev) {
    *error = NoPlainFile(st.st_mode);
    close(fd);
    return nullptr;
  }
  *error = HostError::kNone;
  return std::make_unique<InPlaceFile>(fd);
}

// Whether the file `st` of the directory `dir_fd` is another user's, in a
// directory of the user's own.
bool LeftInTheUsersOwn(int dir_fd, const struct stat& st) {
  struct stat dir;
  return st.st_uid != geteuid() && fstat(dir_fd, &dir) == 0 &&
         dir.st_uid == geteuid();
}

}  // namespace

std::unique_ptr<HostFile> OpenReplacement(int dir_fd, const char* name,
                                          Replacing how, HostError* error) {
  struct stat st;
  bool exists = fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) {
    *error = ErrorOf(errno);
    return nullptr;
  }
  // A link, or anything else that is no plain file, is never replaced; nor
  // is a file that its user may not write, unless another user left it in
  // a directory of the user's own.
  if (exists && !S_ISREG(st.st_mode)) {
    *error = NoPlainFile(st.st_mode);
    return nullptr;
  }
  if (exists && !LeftInTheUsersOwn(dir_fd, st) &&
      faccessat(dir_fd, name, W_OK, AT_EACCESS) != 0) {
    *error = ErrorOf(errno);
    return nullptr;
  }
  if (how.tidy) RemoveLeftovers(dir_fd, name);
  EndingSignalsHeld held;
  HandleEndingSignals();
  Temporary temporary;
  if (!CreateTemporary(dir_fd, name, exists ? (st.st_mode & 07777) : kNewFileMode,
                       !how.tidy, &temporary)) {
    bool refused = errno == EACCES || errno == EPERM;
    if (how.in_place && exists && refused && st.st_nlink == 1)
      return OpenInPlace(dir_fd, name, st, error);
    *error = ErrorOf(errno);
    return nullptr;
  }
  int lock_fd = fcntl(temporary.fd, F_DUPFD_CLOEXEC, 0);
  int dir_copy = lock_fd >= 0 ? fcntl(dir_fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (dir_copy < 0 || (exists && !KeepOwnerAndMode(temporary, st))) {
    *error = ErrorOf(errno);
    unlinkat(dir_fd, temporary.name.c_str(), 0);
    close(temporary.fd);
    if (lock_fd >= 0) close(lock_fd);
    if (dir_copy >= 0) close(dir_copy);
    return nullptr;
  }
  int slot = RecordLive(dir_copy, temporary.name);
  StopPoint(name, "made");
  *error = HostError::kNone;
  return std::make_unique<ReplacingFile>(std::move(temporary), lock_fd,
                                         dir_copy, name, slot, how.synced,
                                         !how.synced && exists);
}

}  // namespace vud
