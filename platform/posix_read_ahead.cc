/*
 * Calls openat2 directly and puts raw directory records in name order. CountRecords gives the room
 * that CopyInNameOrder needs for its offsets, and both step through the buffer by each record's
 * own d_reclen. Opening a subdirectory shares no state with them.
 */
#include "platform/posix_read_ahead.h"

#if VUD_RAW_LISTING

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/fold.h"

namespace vud {

long OpenAt2(int base, const char* path, int flags, uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = resolve;
  return syscall(SYS_openat2, base, path, &how, sizeof how);
}

size_t CountRecords(const char* records, size_t size) {
  size_t count = 0;
  // `size` must end exactly where a record ends, or the walk reads past the buffer.
  for (size_t at = 0; at < size;
       at += reinterpret_cast<const dirent64*>(records + at)->d_reclen)
    ++count;
  return count;
}

void CopyInNameOrder(const char* records, size_t size, uint32_t* offsets,
                     char* out) {
  size_t count = 0;
  for (size_t at = 0; at < size;
       at += reinterpret_cast<const dirent64*>(records + at)->d_reclen)
    offsets[count++] = static_cast<uint32_t>(at);
  auto name = [records](uint32_t at) {
    return reinterpret_cast<const dirent64*>(records + at)->d_name;
  };
  // Records differ in length, so their offsets are sorted in their place: records of 24 and 32
  // bytes start at 0 and 24.
  std::sort(offsets, offsets + count,
            [&name](uint32_t a, uint32_t b) { return NameBefore(name(a), name(b)); });
  for (size_t i = 0; i < count; ++i) {
    const size_t length =
        reinterpret_cast<const dirent64*>(records + offsets[i])->d_reclen;
    std::memcpy(out, records + offsets[i], length);
    out += length;
  }
}

int OpenOnThisMount(int parent, const char* name, bool* readable) {
  const uint64_t resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS;
  long fd = OpenAt2(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, resolve);
  *readable = fd >= 0;
  // O_PATH needs no read permission on the directory itself; if this fails too, errno is from this
  // second try.
  if (fd < 0 && errno == EACCES)
    fd = OpenAt2(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC, resolve);
  return static_cast<int>(fd);
}

}  // namespace vud

#endif  // VUD_RAW_LISTING
