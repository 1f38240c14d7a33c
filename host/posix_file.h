// What the POSIX host's files share: the host error that an error number
// is, whole writes, and a file that keeps the reason for its last failure.
#ifndef VUD_PLATFORM_POSIX_FILE_H_
#define VUD_PLATFORM_POSIX_FILE_H_

#include <errno.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/host.h"

namespace vud {

// What a file that the program makes may be: read and written by its owner.
constexpr mode_t kNewFileMode = 0600;

HostError::Kind KindOf(int error_number);
HostError ErrorOf(int error_number);
// Why a file in the place of one to be written is refused.
HostError NoPlainFile(mode_t mode);

// Writes all of `data`, or fails with errno set.
bool WriteAll(int fd, const char* data, size_t size);

// A host file that keeps the system's reason for its last failure.
class FileWithReason : public HostFile {
 protected:
  // Always false, for `return Failed();` where errno tells why.
  bool Failed() {
    failure_ = ErrorOf(errno);
    return false;
  }
};

}  // namespace vud

#endif  // VUD_PLATFORM_POSIX_FILE_H_
