// The Linux calls that the raw listing and the walk in threads share.
#ifndef VUD_PLATFORM_POSIX_READ_AHEAD_H_
#define VUD_PLATFORM_POSIX_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

// On Linux the listing reads the kernel's records straight into a buffer of
// the directory's own, and one openat2 call both tells a subdirectory of the
// same mount and opens it for the walk that enters it next. Elsewhere the
// listing goes through readdir and the mount is told by the device number.
#if defined(__linux__) && defined(SYS_openat2)
#define VUD_RAW_LISTING 1
#else
#define VUD_RAW_LISTING 0
#endif

namespace vud {

#if VUD_RAW_LISTING

// openat2 with `flags` and `resolve`, which the C library may not wrap.
long OpenAt2(int base, const char* path, int flags, uint64_t resolve);

// Opens the subdirectory `name` of `parent` as a listing that keeps to one
// mount tells it: beneath `parent`, on its mount, never through a link;
// readable when it may be read, else only to be entered. -1 with errno set
// when it does not open (EXDEV: another mount; ELOOP: a link; ENOSYS: the
// kernel cannot open so).
int OpenOnThisMount(int parent, const char* name, bool* readable);

// How many of getdents64's records `size` bytes of them hold.
size_t CountRecords(const char* records, size_t size);
// Copies the records to `out`, `size` bytes, in name order (NameBefore);
// `offsets` has room for CountRecords of them.
void CopyInNameOrder(const char* records, size_t size, uint32_t* offsets,
                     char* out);

#endif  // VUD_RAW_LISTING

}  // namespace vud

#endif  // VUD_PLATFORM_POSIX_READ_AHEAD_H_
