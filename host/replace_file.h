// Replacing a whole file on the POSIX host. The new text is written to a temporary file beside the
// old one, which takes the old one's name only once all of it is on disk;
// until then, and after any failure, the old file stays as it was.
//
// A temporary file is named after the file it replaces and its own inode
// number ("vud.dat.tmp1234567"), which a file of any other origin bears
// only by chance; and its maker holds a lock on it for as long as it runs.
// So the clean-up of what killed runs left removes only files that this
// program made and whose run is gone. While a temporary file is written,
// the signals that end a run at the user's word remove it first.
#ifndef VUD_PLATFORM_POSIX_REPLACE_H_
#define VUD_PLATFORM_POSIX_REPLACE_H_

#include <memory>

#include "platform/host.h"

namespace vud {

// How a replacement may be written.
struct Replacing {
  bool synced;    // the new text forced to disk before it takes the name
  bool in_place;  // written over the old file where no new one may be made
  bool tidy;      // what killed runs left removed first
};

// Opens a replacement, written as `how` says, of the file `name` of the
// directory `dir_fd`, which is a plain file or none yet: a link, or anything
// else in its place, is refused.
std::unique_ptr<HostFile> OpenReplacement(int dir_fd, const char* name,
                                          Replacing how, HostError* error);

}  // namespace vud

#endif  // VUD_PLATFORM_POSIX_REPLACE_H_
