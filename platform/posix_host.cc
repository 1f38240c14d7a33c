#include "platform/posix_host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace vud {

namespace {

// A directory held by its descriptor. The listing stream is made only when a
// listing starts, since most directories are only passed through.
class PosixDir : public HostDir {
 public:
  explicit PosixDir(int fd) : fd_(fd) {}
  ~PosixDir() override {
    if (stream_ != nullptr)
      closedir(stream_);  // closes fd_ as well
    else
      close(fd_);
  }
  int fd() const { return fd_; }

  DIR* stream() {
    if (stream_ == nullptr) stream_ = fdopendir(fd_);
    return stream_;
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
  int fd_;
  DIR* stream_ = nullptr;
  bool have_device_ = false;
  dev_t device_ = 0;
};

class PosixFile : public HostFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) close(fd_);
  }

  long Read(char* buffer, size_t size) override {
    for (;;) {
      ssize_t n = read(fd_, buffer, size);
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  }

  bool Write(const char* data, size_t size) override {
    while (size > 0) {
      ssize_t n = write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Rewind() override { return lseek(fd_, 0, SEEK_SET) == 0; }

  bool Close() override {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

HostError ErrorOf(int error_number) {
  switch (error_number) {
    case ENOENT:
      return HostError::kNotFound;
    case ENOTDIR:
    case ELOOP:
    case EISDIR:
      return HostError::kWrongType;
    case EACCES:
    case EPERM:
    case EROFS:
      return HostError::kAccessDenied;
    default:
      return HostError::kFailed;
  }
}

std::unique_ptr<HostDir> DirOrError(int fd, HostError* error) {
  if (fd < 0) {
    *error = ErrorOf(errno);
    return nullptr;
  }
  *error = HostError::kNone;
  return std::make_unique<PosixDir>(fd);
}

PosixDir* AsPosix(HostDir* dir) { return static_cast<PosixDir*>(dir); }

HostEntryType TypeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return HostEntryType::kDirectory;
  if (S_ISREG(mode)) return HostEntryType::kFile;
  return HostEntryType::kOther;
}

// The type of a listed entry: a directory counts only when it is no link and
// lies on the listed directory's own file system.
HostEntryType TypeOfListed(PosixDir* dir, const dirent* entry) {
#ifdef DT_DIR
  if (entry->d_type == DT_REG) return HostEntryType::kFile;
  if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
    return HostEntryType::kOther;
#endif
  struct stat st;
  if (fstatat(dir->fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return HostEntryType::kNone;
  HostEntryType type = TypeOfMode(st.st_mode);
  dev_t device;
  if (type == HostEntryType::kDirectory &&
      (!dir->device(&device) || st.st_dev != device))
    return HostEntryType::kOther;
  return type;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::unique_ptr<HostDir> PosixHost::OpenDirectory(const std::string& path,
                                                  HostError* error) {
  return DirOrError(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                    error);
}

std::unique_ptr<HostDir> PosixHost::OpenSubdirectory(HostDir* parent,
                                                     const char* name,
                                                     HostError* error) {
  return DirOrError(openat(AsPosix(parent)->fd(), name,
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                    error);
}

std::unique_ptr<HostDir> PosixHost::Reopen(HostDir* dir, HostError* error) {
  return DirOrError(
      openat(AsPosix(dir)->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
      error);
}

bool PosixHost::ReadEntry(HostDir* dir, HostEntry* entry) {
  PosixDir* posix = AsPosix(dir);
  DIR* stream = posix->stream();
  if (stream == nullptr) return false;
  for (;;) {
    const dirent* found = readdir(stream);
    if (found == nullptr) return false;
    if (IsDotOrDotDot(found->d_name)) continue;
    entry->name = found->d_name;
    entry->type = TypeOfListed(posix, found);
    return true;
  }
}

bool PosixHost::RewindEntries(HostDir* dir) {
  DIR* stream = AsPosix(dir)->stream();
  if (stream == nullptr) return false;
  rewinddir(stream);
  return true;
}

HostEntryType PosixHost::TypeOf(HostDir* dir, const char* name) {
  struct stat st;
  if (fstatat(AsPosix(dir)->fd(), name, &st, 0) != 0)
    return HostEntryType::kNone;
  return TypeOfMode(st.st_mode);
}

std::unique_ptr<HostFile> PosixHost::OpenFile(HostDir* dir, const char* name,
                                              FileAccess access,
                                              HostError* error) {
  // Non-blocking, so that a named pipe or device in the file's place cannot
  // hold the program up; anything but a regular file is then refused. On a
  // regular file the flag changes nothing.
  int flags = O_CLOEXEC | O_NONBLOCK |
              (access == FileAccess::kRead ? O_RDONLY
                                           : O_WRONLY | O_CREAT | O_TRUNC);
  int fd = openat(AsPosix(dir)->fd(), name, flags, 0666);
  if (fd < 0) {
    *error = ErrorOf(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = HostError::kWrongType;
    return nullptr;
  }
  *error = HostError::kNone;
  return std::make_unique<PosixFile>(fd);
}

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

const char* PosixHost::Environment(const char* name) { return getenv(name); }

}  // namespace vud
