// A directory of the POSIX host and its listing. The listing comes in two
// variants, one file each, of which the build takes one: over getdents64,
// with subdirectories told and opened by openat2 (linux_listing.cc,
// Linux), and over readdir, where the device number tells a mount
// (posix_listing.cc, any POSIX system).
#ifndef VUD_PLATFORM_POSIX_DIR_H_
#define VUD_PLATFORM_POSIX_DIR_H_

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/host.h"

namespace vud {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A handle that only enters a directory: it needs search permission on the
// way to it and on it, not read permission, as cd does.
#if defined(O_PATH)
constexpr int kEnterFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kEnterFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kEnterFlags = kDirectoryFlags;
#endif

// Gives `fd` back when the directory it enters may be searched; a handle
// that only enters opens without that, but neither cd nor a lookup below it
// would work. Otherwise closes it and gives -1 with errno set.
int Searchable(int fd);

// A subdirectory opened while its parent was listed.
struct ProbedDirectory {
  int fd = -1;
  bool readable = false;
};

// A directory held by its descriptor, with its listing state. A directory
// that may be searched but not read is held by a handle that only enters
// it; its listing then opens a descriptor of its own, and fails.
class PosixDir : public HostDir {
 public:
  // Made and ended by the listing's file, which knows its Listing.
  PosixDir(int fd, bool readable);
  ~PosixDir() override;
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
  void KeepProbe(ProbedDirectory probe, const char* name) {
    DropProbe();
    probe_ = probe;
    probe_name_ = name;
  }
  bool TakeProbe(const char* name, ProbedDirectory* probe) {
    if (probe_.fd < 0 || std::strcmp(name, probe_name_) != 0) return false;
    *probe = probe_;
    probe_ = ProbedDirectory();
    return true;
  }
  void DropProbe() {
    if (probe_.fd >= 0) close(probe_.fd);
    probe_ = ProbedDirectory();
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
  struct Listing;  // of the variant's own, made when the listing begins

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

  int fd_;
  bool readable_;
  int list_fd_ = -1;  // for a handle that only enters
  int error_number_ = 0;
  ProbedDirectory probe_;
  const char* probe_name_ = nullptr;  // points into the listing
  bool have_device_ = false;
  dev_t device_ = 0;
  std::unique_ptr<Listing> listing_;
};

// What the variants do beyond the listing. Each fails with errno ENOSYS
// where the kernel cannot do it in one call; the caller then goes the
// portable way.

// Opens the listed subdirectory `name` of `dir` if it is one on the listed
// directory's own mount; the descriptor is kept for the walk. Gives the
// entry's type, or kNone, with errno set, when the probe could not tell.
HostEntryType ProbeSubdirectory(PosixDir* dir, const char* name);
// Opens `relative` (names separated by "/") beneath `base` in one call, the
// kernel keeping the whole path beneath it and off links: readable when it
// may be read, else only to be entered. -1 with errno set when it does not
// open.
int OpenBeneathAtOnce(int base, const std::string& relative, bool* readable);
// The same, and on the mount of `base` too (EXDEV otherwise).
int OpenOnTheMountAtOnce(int base, const std::string& relative,
                         bool* readable);
// Whether the file system of the directory `fd` is one whose link count of
// a directory is two plus its subdirectories, as the kernel keeps it;
// false where that cannot be told.
bool CountsSubdirectories(int fd);

}  // namespace vud

#endif  // VUD_PLATFORM_POSIX_DIR_H_
