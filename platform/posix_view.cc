#include "platform/posix_view.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vud {

namespace {

// Large enough that a reader asks for the next window seldom, small enough
// that the memory held stays flat.
constexpr size_t kWindow = 1024 * 1024;

// A file that one read or two take in is read: mapping it would cost more.
constexpr uint64_t kSmallestMapped = 128 * 1024;

uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

// A small file, one too large for the address space, or one that the host
// cannot map, is read instead.
bool PosixView::Map(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < static_cast<off_t>(kSmallestMapped) ||
      static_cast<uint64_t>(st.st_size) > SIZE_MAX)
    return false;
  void* base = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                    MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED) return false;
  base_ = static_cast<char*>(base);
  size_ = static_cast<uint64_t>(st.st_size);
  mapped_ = true;
  return true;
}

bool PosixView::Show(int fd, uint64_t offset, size_t need, FileView* view) {
  if (!mapped_ && !Map(fd)) return false;
  // What lies before the window's page is not shown again unless the reader
  // starts over, so its memory goes back.
  const uint64_t page = PageSize();
  const uint64_t keep_from = offset - offset % page;
  if (keep_from < held_from_) {
    GiveBack();
  } else if (keep_from > held_from_ && held_to_ > held_from_) {
    uint64_t to = keep_from < held_to_ ? keep_from : held_to_;
    madvise(base_ + held_from_, static_cast<size_t>(to - held_from_),
            MADV_DONTNEED);
    held_from_ = keep_from;
  }
  if (offset >= size_) {
    *view = FileView{nullptr, 0, true};
    return true;
  }
  uint64_t shown = need > kWindow ? need : kWindow;
  if (shown > size_ - offset) shown = size_ - offset;
  if (held_to_ <= held_from_) held_from_ = keep_from;
  if (offset + shown > held_to_) held_to_ = offset + shown;
  *view = FileView{base_ + offset, static_cast<size_t>(shown),
                   offset + shown == size_};
  return true;
}

void PosixView::GiveBack() {
  if (held_to_ > held_from_)
    madvise(base_ + held_from_, static_cast<size_t>(held_to_ - held_from_),
            MADV_DONTNEED);
  held_from_ = held_to_ = 0;
}

void PosixView::Unmap() {
  if (base_ != nullptr) munmap(base_, static_cast<size_t>(size_));
  base_ = nullptr;
  mapped_ = false;
  size_ = 0;
  held_from_ = held_to_ = 0;
}

}  // namespace vud
