// The listing over opendir and readdir, for any POSIX system: a mount is
// told by the device number, and paths are opened one name at a time
// (posix_dir.h).
#include <dirent.h>
#include <errno.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/fold.h"
#include "host/posix_dir.h"

namespace vud {

// The whole listing, in name order, and the stream that read it.
struct PosixDir::Listing {
  struct Entry {
    std::string name;
    unsigned char type;
  };
  DIR* stream = nullptr;
  std::vector<Entry> entries;
  size_t next = 0;
  bool listed_all = false;
};

PosixDir::PosixDir(int fd, bool readable) : fd_(fd), readable_(readable) {}

PosixDir::~PosixDir() {
  DropProbe();
  if (listing_ != nullptr && listing_->stream != nullptr) {
    closedir(listing_->stream);  // closes the listing's descriptor
    if (list_fd_ < 0) return;    // which was fd_
    list_fd_ = -1;
  }
  if (list_fd_ >= 0) close(list_fd_);
  close(fd_);
}

bool PosixDir::ReadInNameOrder() {
  Listing& listing = *listing_;
  if (listing.stream == nullptr) {
    int fd = ListingFd();
    if (fd < 0 || (listing.stream = fdopendir(fd)) == nullptr) return Failed();
  }
  listing.entries.clear();
  for (;;) {
    errno = 0;
    const dirent* record = readdir(listing.stream);
    if (record == nullptr) {
      if (errno != 0) return Failed();
      break;
    }
#ifdef DT_UNKNOWN
    listing.entries.push_back(Listing::Entry{record->d_name, record->d_type});
#else
    listing.entries.push_back(Listing::Entry{record->d_name, 0});
#endif
  }
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const Listing::Entry& a, const Listing::Entry& b) {
              return NameBefore(a.name.c_str(), b.name.c_str());
            });
  listing.next = 0;
  listing.listed_all = true;
  return true;
}

bool PosixDir::NextRaw(const char** name, unsigned char* type) {
  if (listing_ == nullptr) listing_.reset(new Listing());
  Listing& listing = *listing_;
  if (!listing.listed_all && !ReadInNameOrder()) return false;
  if (listing.next >= listing.entries.size()) return false;
  *name = listing.entries[listing.next].name.c_str();
  *type = listing.entries[listing.next].type;
  ++listing.next;
  return true;
}

void PosixDir::Rewind() {
  DropProbe();
  if (listing_ != nullptr) {
    if (listing_->stream != nullptr) rewinddir(listing_->stream);
    listing_->entries.clear();
    listing_->next = 0;
    listing_->listed_all = false;
  }
  error_number_ = 0;
}

// None of the one-call opens: the caller goes the portable way.

HostEntryType ProbeSubdirectory(PosixDir*, const char*) {
  errno = ENOSYS;
  return HostEntryType::kNone;
}

int OpenBeneathAtOnce(int, const std::string&, bool*) {
  errno = ENOSYS;
  return -1;
}

int OpenOnTheMountAtOnce(int, const std::string&, bool*) {
  errno = ENOSYS;
  return -1;
}

// Nothing portable tells the file system's kind: every directory is listed.
bool CountsSubdirectories(int) { return false; }

}  // namespace vud
