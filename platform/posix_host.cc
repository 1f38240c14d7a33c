#include "platform/posix_host.h"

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

#include "platform/fold.h"
#include "platform/posix_read_ahead.h"
#include "platform/split.h"

#if defined(__linux__)
#include <linux/openat2.h>
#endif

namespace vud {

namespace {

constexpr size_t kListingBufferSize = 8 * 1024;
// The room that a call of getdents64 is given at the least: a few records
// of the longest names.
constexpr size_t kRoomForRecords = 2 * 1024;
// The shortest record: its head and a name of one byte with its zero byte,
// rounded up to eight bytes.
constexpr size_t kShortestRecord = 24;
// What a file that the program makes may be: read and written by its owner.
constexpr mode_t kNewFileMode = 0600;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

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

// A handle that only enters a directory: it needs search permission on the
// way to it and on it, not read permission, as cd does.
#if defined(O_PATH)
constexpr int kEnterFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kEnterFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kEnterFlags = kDirectoryFlags;
#endif

#if VUD_RAW_LISTING
// The type of a listed subdirectory that OpenOnThisMount failed to open
// with `error`; kNone when that does not tell.
HostEntryType TypeOfUnopened(int error) {
  switch (error) {
    case EXDEV:  // another mount
    case ELOOP:  // a link
      return HostEntryType::kOther;
    case EACCES:
    case EPERM:
      return HostEntryType::kDirectory;  // one that cannot be entered
    default:
      return HostEntryType::kNone;  // ENOSYS, or not a directory after all
  }
}
#endif

// A subdirectory opened while its parent was listed.
struct ReadDirectory {
  int fd = -1;
  bool readable = false;
};

// A directory held by its descriptor, with its listing state. A directory
// that may be searched but not read is held by a handle that only enters
// it; its listing then opens a descriptor of its own, and fails.
class PosixDir : public HostDir {
 public:
  PosixDir(int fd, bool readable) : fd_(fd), readable_(readable) {}
  ~PosixDir() override {
    DropProbe();
#if !VUD_RAW_LISTING
    if (stream_ != nullptr) {
      closedir(stream_);  // closes the listing's descriptor
      if (list_fd_ < 0) return;  // which was fd_
      list_fd_ = -1;
    }
#endif
    if (list_fd_ >= 0) close(list_fd_);
    close(fd_);
  }
  int fd() const { return fd_; }
  bool readable() const { return readable_; }

  // The next raw entry of the listing, in name order: its name and the
  // listing's type hint. The first call reads the whole listing. False at
  // its end, or when the host failed to list it: error_number() then tells
  // why.
  bool NextRaw(const char** name, unsigned char* type);
  int error_number() const { return error_number_; }
  void Rewind();

  // The subdirectory opened while it was listed, kept for the walk's entry
  // into it; given up as soon as the listing moves on.
  void KeepProbe(ReadDirectory read, const char* name) {
    DropProbe();
    probe_ = std::move(read);
    probe_name_ = name;
  }
  bool TakeProbe(const char* name, ReadDirectory* read) {
    if (probe_.fd < 0 || std::strcmp(name, probe_name_) != 0) return false;
    *read = std::move(probe_);
    probe_ = ReadDirectory();
    return true;
  }
  void DropProbe() {
    if (probe_.fd >= 0) close(probe_.fd);
    probe_ = ReadDirectory();
  }

  // The device of the directory, asked once, to tell mounted directories.
  bool device(dev_t* device) {
    if (!have_device_) {
      struct stat st;
      if (fstat(fd_, &st) != 0) return false;
      device_ = st.st_dev;
      have_device_ = true;
    }
    *device = device_;
    return true;
  }

 private:
  // The descriptor that lists the directory, or -1 with errno set.
  int ListingFd() {
    if (readable_) return fd_;
    if (list_fd_ < 0) list_fd_ = openat(fd_, ".", kDirectoryFlags);
    return list_fd_;
  }
  bool Failed() {
    error_number_ = errno;
    return false;
  }
  bool ReadInNameOrder();
#if VUD_RAW_LISTING
  void InOrder(const char* read, size_t size, uint32_t* offsets);
#endif

  int fd_;
  bool readable_;
  int list_fd_ = -1;  // for a handle that only enters
  int error_number_ = 0;
  ReadDirectory probe_;
  const char* probe_name_ = nullptr;  // points into the listing's records
  bool have_device_ = false;
  dev_t device_ = 0;
#if VUD_RAW_LISTING
  std::unique_ptr<char[]> records_;
  size_t next_ = 0;
  size_t end_ = 0;
  bool listed_all_ = false;  // and the records are in name order
#else
  struct Entry {
    std::string name;
    unsigned char type;
  };
  DIR* stream_ = nullptr;
  std::vector<Entry> entries_;  // the whole listing, in name order
  size_t next_ = 0;
  bool listed_all_ = false;
#endif
};

#if VUD_RAW_LISTING
// Reads the whole listing and puts it in name order.
bool PosixDir::ReadInNameOrder() {
  int fd = ListingFd();
  if (fd < 0) return Failed();
  // Most listings fit a buffer on the stack, and are put in order from it.
  char small[kListingBufferSize];
  size_t small_size = 0;
  for (;;) {
    ssize_t n = getdents64(fd, small + small_size, sizeof small - small_size);
    if (n < 0) return Failed();
    if (n == 0) {
      uint32_t offsets[kListingBufferSize / kShortestRecord];
      InOrder(small, small_size, offsets);
      return true;
    }
    small_size += static_cast<size_t>(n);
    if (sizeof small - small_size < kRoomForRecords) break;
  }
  size_t capacity = std::max(kListingBufferSize, 2 * small_size);
  std::unique_ptr<char[]> read(new char[capacity]);
  std::memcpy(read.get(), small, small_size);
  size_t size = small_size;
  for (;;) {
    if (capacity - size < kRoomForRecords) {
      std::unique_ptr<char[]> larger(new char[2 * capacity]);
      std::memcpy(larger.get(), read.get(), size);
      read = std::move(larger);
      capacity *= 2;
    }
    ssize_t n = getdents64(fd, read.get() + size, capacity - size);
    if (n < 0) return Failed();
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  std::vector<uint32_t> offsets(CountRecords(read.get(), size));
  InOrder(read.get(), size, offsets.data());
  return true;
}

// Puts the whole listing, `size` bytes of records, in name order as the
// directory's own records; `offsets` has room for all of them.
void PosixDir::InOrder(const char* read, size_t size, uint32_t* offsets) {
  DropProbe();  // its name lives in the records about to be replaced
  records_.reset(new char[size > 0 ? size : 1]);
  CopyInNameOrder(read, size, offsets, records_.get());
  next_ = 0;
  end_ = size;
  listed_all_ = true;
}

bool PosixDir::NextRaw(const char** name, unsigned char* type) {
  if (!listed_all_ && !ReadInNameOrder()) return false;
  if (next_ >= end_) return false;
  const dirent64* record =
      reinterpret_cast<const dirent64*>(records_.get() + next_);
  next_ += record->d_reclen;
  *name = record->d_name;
  *type = record->d_type;
  return true;
}

void PosixDir::Rewind() {
  DropProbe();
  if (ListingFd() >= 0) lseek(ListingFd(), 0, SEEK_SET);
  next_ = end_ = 0;
  listed_all_ = false;
  error_number_ = 0;
}
#else
bool PosixDir::ReadInNameOrder() {
  if (stream_ == nullptr) {
    int fd = ListingFd();
    if (fd < 0 || (stream_ = fdopendir(fd)) == nullptr) return Failed();
  }
  entries_.clear();
  for (;;) {
    errno = 0;
    const dirent* record = readdir(stream_);
    if (record == nullptr) {
      if (errno != 0) return Failed();
      break;
    }
#ifdef DT_UNKNOWN
    entries_.push_back(Entry{record->d_name, record->d_type});
#else
    entries_.push_back(Entry{record->d_name, 0});
#endif
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return NameBefore(a.name.c_str(), b.name.c_str());
  });
  next_ = 0;
  listed_all_ = true;
  return true;
}

bool PosixDir::NextRaw(const char** name, unsigned char* type) {
  if (!listed_all_ && !ReadInNameOrder()) return false;
  if (next_ >= entries_.size()) return false;
  *name = entries_[next_].name.c_str();
  *type = entries_[next_].type;
  ++next_;
  return true;
}

void PosixDir::Rewind() {
  DropProbe();
  if (stream_ != nullptr) rewinddir(stream_);
  entries_.clear();
  next_ = 0;
  listed_all_ = false;
  error_number_ = 0;
}
#endif

// Gives `fd` back when the directory it enters may be searched; a handle
// that only enters opens without that, but neither cd nor a lookup below it
// would work. Otherwise closes it and gives -1 with errno set.
int Searchable(int fd) {
  struct stat st;
  if (fd < 0 || fstatat(fd, ".", &st, 0) == 0) return fd;
  int saved = errno;
  close(fd);
  errno = saved;
  return -1;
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

#if VUD_RAW_LISTING
// The same in one call, the kernel keeping the whole path beneath `base`
// and off links.
int OpenBeneathAtOnce(int base, const std::string& relative, bool* readable) {
  const uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  long fd = OpenAt2(base, relative.c_str(), kDirectoryFlags, resolve);
  *readable = fd >= 0;
  if (fd < 0 && errno == EACCES)
    fd = Searchable(static_cast<int>(
        OpenAt2(base, relative.c_str(), kEnterFlags, resolve)));
  return static_cast<int>(fd);
}
#endif

// Writes all of `data`, or fails with errno set.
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

// A host file that keeps the system's reason for its last failure.
class FileWithReason : public HostFile {
 protected:
  // Always false, for `return Failed();` where errno tells why.
  bool Failed() {
    failure_ = ErrorOf(errno);
    return false;
  }
};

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

#if VUD_RAW_LISTING
// Opens a listed subdirectory if it is one on the listed directory's own
// mount; the descriptor is kept for the walk. Gives the entry's type, or
// kNone when the probe could not tell.
HostEntryType ProbeSubdirectory(PosixDir* dir, const char* name) {
  ReadDirectory probe;
  probe.fd = OpenOnThisMount(dir->fd(), name, &probe.readable);
  if (probe.fd >= 0) {
    dir->KeepProbe(std::move(probe), name);
    return HostEntryType::kDirectory;
  }
  return TypeOfUnopened(errno);
}
#endif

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
  ReadDirectory probe;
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
#if VUD_RAW_LISTING
  if (beneath_at_once_ && relative.find('/') != std::string::npos) {
    int fd = OpenBeneathAtOnce(base_fd, relative, &readable);
    if (fd >= 0 || errno != ENOSYS) return DirOrError(fd, readable, error);
    beneath_at_once_ = false;
  }
#endif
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
#if VUD_RAW_LISTING
  if (same_file_system && probe_works_) {
    entry->type = ProbeSubdirectory(posix, name);
    if (entry->type != HostEntryType::kNone) return true;
    if (errno == ENOSYS) probe_works_ = false;
  }
#endif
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
#if VUD_RAW_LISTING
  const uint64_t resolve =
      RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
  long fd = OpenAt2(top_fd, relative.c_str(), kDirectoryFlags, resolve);
  readable = fd >= 0;
  if (fd < 0 && errno == EACCES)
    fd = Searchable(static_cast<int>(
        OpenAt2(top_fd, relative.c_str(), kEnterFlags, resolve)));
  if (fd >= 0 || errno != ENOSYS)
    return DirOrError(static_cast<int>(fd), readable, error);
#endif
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

namespace {

// Replacing a file. The new text is written to a temporary file beside the
// old one, which takes the old one's name only once all of it is on disk;
// until then, and after any failure, the old file stays as it was.
//
// A temporary file is named after the file it replaces and its own inode
// number ("vud.dat.tmp1234567"), which a file of any other origin bears
// only by chance; and its maker holds a lock on it for as long as it runs.
// So the clean-up of what killed runs left removes only files that this
// program made and whose run is gone.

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

// Signals that are ignored or handled by someone else are left so.
void HandleEndingSignals() {
  static bool handled = false;
  if (handled) return;
  handled = true;
  for (int signal_number : kEndingSignals) {
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0 ||
        (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
      continue;
    struct sigaction action {};
    action.sa_handler = RemoveLiveTemporaries;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal_number, &action, nullptr);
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

// How a replacement may be written.
struct Replacing {
  bool synced;    // the new text forced to disk before it takes the name
  bool in_place;  // written over the old file where no new one may be made
  bool tidy;      // what killed runs left removed first
};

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
  HandleEndingSignals();
  EndingSignalsHeld held;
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

}  // namespace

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
