// The listing over getdents64, and subdirectories told and opened by
// openat2: the kernel's records are read straight into a buffer of the
// directory's own, and one call both tells a subdirectory of the same mount
// and opens it for the walk that enters it next. Linux only (posix_dir.h).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fold.h"
#include "host/posix_dir.h"

namespace vud {

namespace {

constexpr size_t kListingBufferSize = 8 * 1024;
// The room that a call of getdents64 is given at the least: a few records
// of the longest names.
constexpr size_t kRoomForRecords = 2 * 1024;
// The shortest record: its head and a name of one byte with its zero byte,
// rounded up to eight bytes.
constexpr size_t kShortestRecord = 24;

// openat2 with `flags` and `resolve`, which the C library may not wrap.
long OpenAt2(int base, const char* path, int flags, uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = resolve;
  return syscall(SYS_openat2, base, path, &how, sizeof how);
}

// Opens the subdirectory `name` of `parent` as a listing that keeps to one
// mount tells it: beneath `parent`, on its mount, never through a link;
// readable when it may be read, else only to be entered. -1 with errno set
// when it does not open (EXDEV: another mount; ELOOP: a link; ENOSYS: the
// kernel cannot open so).
int OpenOnThisMount(int parent, const char* name, bool* readable) {
  const uint64_t resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS;
  long fd = OpenAt2(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, resolve);
  *readable = fd >= 0;
  if (fd < 0 && errno == EACCES)
    fd = OpenAt2(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC, resolve);
  return static_cast<int>(fd);
}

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

// Opens `relative` beneath `base` as openat2 resolves it with `resolve`.
int OpenAtOnce(int base, const std::string& relative, uint64_t resolve,
               bool* readable) {
  long fd = OpenAt2(base, relative.c_str(), kDirectoryFlags, resolve);
  *readable = fd >= 0;
  if (fd < 0 && errno == EACCES)
    fd = Searchable(static_cast<int>(
        OpenAt2(base, relative.c_str(), kEnterFlags, resolve)));
  return static_cast<int>(fd);
}

// How many of getdents64's records `size` bytes of them hold.
size_t CountRecords(const char* records, size_t size) {
  size_t count = 0;
  for (size_t at = 0; at < size;
       at += reinterpret_cast<const dirent64*>(records + at)->d_reclen)
    ++count;
  return count;
}

// Copies the records to `out`, `size` bytes, in name order (NameBefore);
// `offsets` has room for CountRecords of them.
void CopyInNameOrder(const char* records, size_t size, uint32_t* offsets,
                     char* out) {
  size_t count = 0;
  for (size_t at = 0; at < size;
       at += reinterpret_cast<const dirent64*>(records + at)->d_reclen)
    offsets[count++] = static_cast<uint32_t>(at);
  auto name = [records](uint32_t at) {
    return reinterpret_cast<const dirent64*>(records + at)->d_name;
  };
  std::sort(offsets, offsets + count,
            [&name](uint32_t a, uint32_t b) { return NameBefore(name(a), name(b)); });
  for (size_t i = 0; i < count; ++i) {
    const size_t length =
        reinterpret_cast<const dirent64*>(records + offsets[i])->d_reclen;
    std::memcpy(out, records + offsets[i], length);
    out += length;
  }
}

}  // namespace

// The whole listing as the kernel's records, in name order.
struct PosixDir::Listing {
  // Takes the whole listing, `size` bytes of records, putting them in name
  // order; `offsets` has room for all of them.
  void Take(const char* read, size_t size, uint32_t* offsets) {
    records.reset(new char[size > 0 ? size : 1]);
    CopyInNameOrder(read, size, offsets, records.get());
    next = 0;
    end = size;
    listed_all = true;
  }

  std::unique_ptr<char[]> records;
  size_t next = 0;
  size_t end = 0;
  bool listed_all = false;
};

PosixDir::PosixDir(int fd, bool readable) : fd_(fd), readable_(readable) {}

PosixDir::~PosixDir() {
  DropProbe();
  if (list_fd_ >= 0) close(list_fd_);
  close(fd_);
}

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
      DropProbe();  // its name lives in the records about to be replaced
      listing_->Take(small, small_size, offsets);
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
  DropProbe();  // its name lives in the records about to be replaced
  listing_->Take(read.get(), size, offsets.data());
  return true;
}

bool PosixDir::NextRaw(const char** name, unsigned char* type) {
  if (listing_ == nullptr) listing_.reset(new Listing());
  Listing& listing = *listing_;
  if (!listing.listed_all && !ReadInNameOrder()) return false;
  if (listing.next >= listing.end) {
    // A long listing read to its end gives back its room at once (a walk
    // keeps its root open to its end), unless the name of a subdirectory
    // probed on the way still lives in it.
    if (listing.end > kListingBufferSize && probe_.fd < 0) {
      listing.records.reset();
      listing.next = listing.end = 0;
    }
    return false;
  }
  const dirent64* record =
      reinterpret_cast<const dirent64*>(listing.records.get() + listing.next);
  listing.next += record->d_reclen;
  *name = record->d_name;
  *type = record->d_type;
  return true;
}

void PosixDir::Rewind() {
  DropProbe();
  if (ListingFd() >= 0) lseek(ListingFd(), 0, SEEK_SET);
  if (listing_ != nullptr) {
    listing_->next = listing_->end = 0;
    listing_->listed_all = false;
  }
  error_number_ = 0;
}

HostEntryType ProbeSubdirectory(PosixDir* dir, const char* name) {
  ProbedDirectory probe;
  probe.fd = OpenOnThisMount(dir->fd(), name, &probe.readable);
  if (probe.fd >= 0) {
    dir->KeepProbe(probe, name);
    return HostEntryType::kDirectory;
  }
  return TypeOfUnopened(errno);
}

int OpenBeneathAtOnce(int base, const std::string& relative, bool* readable) {
  return OpenAtOnce(base, relative, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS,
                    readable);
}

int OpenOnTheMountAtOnce(int base, const std::string& relative,
                         bool* readable) {
  return OpenAtOnce(base, relative,
                    RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV,
                    readable);
}

// Those whose count the kernel keeps itself. Others may not keep it (btrfs
// gives every directory one link) or take it from elsewhere (a network or
// user-space file system may say two of any directory).
bool CountsSubdirectories(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace vud
