// Views of a POSIX file in place. The whole file is mapped once, and shown
// a window at a time; what lies behind the window that a reader moved on
// from is given back, so that a search over a file of any size holds only
// about a window of it in memory.
#ifndef VUD_PLATFORM_POSIX_VIEW_H_
#define VUD_PLATFORM_POSIX_VIEW_H_

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

namespace vud {

class PosixView {
 public:
  PosixView() = default;
  ~PosixView() { Unmap(); }
  PosixView(const PosixView&) = delete;
  PosixView& operator=(const PosixView&) = delete;

  // HostFile::View over the open file `fd`. Its size is taken at the first
  // view: what the file holds beyond it is not shown. A file of less than
  // 128 KiB is not shown at all, but read.
  bool Show(int fd, uint64_t offset, size_t need, FileView* view);
  // Gives back the memory of everything shown so far.
  void GiveBack();
  void Unmap();

 private:
  bool Map(int fd);

  char* base_ = nullptr;
  uint64_t size_ = 0;
  bool mapped_ = false;
  // The part that may hold memory: what was shown since it was given back.
  uint64_t held_from_ = 0;
  uint64_t held_to_ = 0;
};

}  // namespace vud

#endif  // VUD_PLATFORM_POSIX_VIEW_H_
