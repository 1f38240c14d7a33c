// The narrow interface between the emulated file-system services and the
// machine they run on. It speaks host paths and host names only; drives,
// backslash paths, case-blind lookup and current directories are built above
// it (platform.h), once, whatever host is underneath.
#ifndef VUD_PLATFORM_HOST_H_
#define VUD_PLATFORM_HOST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace vud {

// Why a host operation failed: the kind, which the layers above act on, and
// the host's own words for it ("Too many open files"), for a message.
struct HostError {
  enum Kind {
    kNone,
    kNotFound,      // no entry of that name
    kWrongType,     // an entry, but of another type than asked (or a link)
    kAccessDenied,  // there, but the host refuses it
    kUnreadable,    // there, but it cannot be read: an I/O error, a damaged
                    // directory, a stale handle, a time-out; other entries
                    // may well be read
    kFailed,        // the host itself failed: no space, out of descriptors
                    // or memory
  };
  HostError(Kind error_kind = kNone, std::string why = std::string())
      : kind(error_kind), reason(std::move(why)) {}
  bool operator==(Kind other) const { return kind == other; }
  bool operator!=(Kind other) const { return kind != other; }

  Kind kind;
  std::string reason;  // empty for kNone
};

// A failure as a message tells it: the host path and the host's reason;
// and whether it was only that the entry is not there.
struct HostFailure {
  std::string path;
  std::string reason;
  bool missing = false;
};

// The kind of a directory entry. A symbolic link is never kDirectory or
// kFile, so a listing never leads through one.
enum class HostEntryType { kNone, kDirectory, kFile, kOther };

// "." and "..", which every listing holds and no lookup of a name finds.
inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

struct HostEntry {
  const char* name;  // valid until the next call on the same directory
  HostEntryType type;
};

// An open directory; destroying it releases it.
class HostDir {
 public:
  virtual ~HostDir() = default;
};

// Bytes of a file seen in place, in the host's memory, without a copy.
struct FileView {
  const char* data = nullptr;
  size_t size = 0;         // the bytes from the offset asked for on
  bool ends_file = false;  // they reach the end of the file
};

// What the host tells of an open file.
struct FileFacts {
  int64_t written_at = 0;  // when it was last written, in seconds since
                           // 1970 began in UTC
  bool users_own = false;  // owned by the user who runs the program
};

// An open file; destroying it without Close releases it all the same.
class HostFile {
 public:
  virtual ~HostFile() = default;
  // Bytes read into `buffer`, 0 at the end of the file, -1 on an error.
  virtual long Read(char* buffer, size_t size) = 0;
  // Shows the bytes of a file opened for reading from `offset` on, in
  // place: at least `need` of them, or all that are left, and as many more
  // as the host likes to show at once. False when the host shows no file in
  // place (Read then gives its bytes) or fails to. One view at a time: the
  // next View, EndView or the file's end gives the last one up.
  virtual bool View(uint64_t offset, size_t need, FileView* view) {
    (void)offset, (void)need, (void)view;
    return false;
  }
  virtual void EndView() {}
  // Whether ReadAt reads this file. ReadAt reads up to `size` bytes from
  // `offset` on without moving the file's position, and may be called from
  // several threads at once, beside each other and beside Read: the bytes
  // read, 0 at the end of the file, or -1 with *error set.
  virtual bool ReadsAt() const { return false; }
  virtual long ReadAt(uint64_t offset, char* buffer, size_t size,
                      HostError* error) const {
    (void)offset, (void)buffer, (void)size;
    *error = HostError(HostError::kFailed, "not readable at an offset");
    return -1;
  }
  // How many bytes the file holds now, as far as the host tells; a reader
  // may take it to make room, but must not count on it: another process
  // may change the file while it is read.
  virtual bool SizeNow(uint64_t* size) {
    (void)size;
    return false;
  }
  // True when all of `data` was handed to the host.
  virtual bool Write(const char* data, size_t size) = 0;
  virtual bool Rewind() = 0;
  // True when the file was closed without an error.
  virtual bool Close() = 0;
  // What the host tells of the file; false when it tells nothing.
  virtual bool Facts(FileFacts* facts) {
    (void)facts;
    return false;
  }

  // Why the last Read, Write or Close that failed did so.
  const HostError& failure() const { return failure_; }

 protected:
  HostError failure_;
};

// How a file is opened. Writing never goes through a symbolic link: a link
// in the file's place counts as a file that does not open. A file that
// writing creates is readable and writable by its owner only; a file
// replaced keeps its mode, and its owner where the host lets it.
enum class FileAccess {
  kRead,
  kWrite,    // creates the file or truncates it in place
  kReplace,  // writes a new file that takes the name's place only when it is
             // closed without an error; until then, and after any failure,
             // the old file stays as it was. A read-only file of the user's
             // own does not open. Where the directory refuses a new file, a
             // plain file of one name that may be written is written over
             // in place at the close instead, in one go.
  kReplaceUnsynced,  // the same, but the new text is not forced to disk
                     // before it takes the name's place: after a crash of
                     // the machine the file may hold less, which matters
                     // nothing for a file that lives until the next run.
  kReplaceWhole,     // as kReplace, but never in place: where the directory
                     // refuses a new file, the file does not open.
  kReplaceOften,     // as kReplaceUnsynced, for a file replaced on every
                     // run: the directory is not searched first for what
                     // killed runs left, which every other replacement
                     // removes (and this one when the name it would give
                     // its new file is taken).
};

// An exclusive lock; destroying it lets go.
class HostLock {
 public:
  virtual ~HostLock() = default;
};

class Host {
 public:
  virtual ~Host() = default;

  // A directory is opened to be entered: that needs only search permission
  // on it and on the way to it, as cd does. Reading it needs read permission
  // only when it is listed.

  // Opens the directory at an absolute host path.
  virtual std::unique_ptr<HostDir> OpenDirectory(const std::string& path,
                                                 HostError* error) = 0;
  // Every `name` below is one entry of the directory it is looked up in: a
  // name that is empty, "." or "..", or holds a "/", finds nothing.

  // Opens the subdirectory `name` of `parent`, never through a symbolic link.
  virtual std::unique_ptr<HostDir> OpenSubdirectory(HostDir* parent,
                                                    const char* name,
                                                    HostError* error) = 0;
  // Opens the directory `relative` (host names separated by "/") beneath
  // `base`: never above it and never through a symbolic link, whatever has
  // changed on the host since the names were taken.
  virtual std::unique_ptr<HostDir> OpenBeneath(HostDir* base,
                                               const std::string& relative,
                                               HostError* error) = 0;
  // A second handle on the same directory, with a listing of its own.
  virtual std::unique_ptr<HostDir> Reopen(HostDir* dir, HostError* error) = 0;

  // The next entry of the directory's listing, in name order (NameBefore,
  // fold.h), whatever order the host keeps them in; "." and ".." are never
  // given. False when the listing is over, with *error
  // kNone, or when it cannot be listed: a directory that may be entered but
  // not read gives kAccessDenied. With `same_file_system`, a directory that
  // is the root of another mounted file system counts as kOther; finding
  // that out may take a call per directory, and the host may keep what it
  // opened for an OpenSubdirectory that follows.
  virtual bool ReadEntry(HostDir* dir, HostEntry* entry, bool same_file_system,
                         HostError* error) = 0;
  // Starts the directory's listing again from its first entry.
  virtual bool RewindEntries(HostDir* dir) = 0;
  // Whether the directory was opened so that it can be listed, not only
  // entered; nothing of its listing is read. A host that cannot tell
  // without listing says false.
  virtual bool MayList(HostDir* dir) {
    (void)dir;
    return false;
  }
  // Whether the directory, opened so that it can be listed, holds no
  // subdirectory, as the host can tell without listing it: on a file system
  // whose link count of a directory counts its subdirectories, one of two
  // links. False when the host cannot tell. A walk need not list such a
  // directory: on a disk, that is one read of its entries saved.
  virtual bool HoldsNoSubdirectory(HostDir* dir) {
    (void)dir;
    return false;
  }

  // Opens the directory `relative` (host names separated by "/") beneath
  // `top` as a walk that keeps to one file system enters a directory that
  // its listings gave it: never above `top`, never through a link, and
  // never onto another mounted file system (kWrongType). Unlike the calls
  // above it may be made from several threads at once, with one `top`.
  virtual std::unique_ptr<HostDir> OpenWalkedDirectory(
      HostDir* top, const std::string& relative, HostError* error) = 0;

  // The type of `name` in `dir`, following a symbolic link to its target.
  virtual HostEntryType TypeOf(HostDir* dir, const char* name) = 0;
  // The type of `name` in `dir` as a listing that keeps to one file system
  // gives it (ReadEntry with `same_file_system`): a link, or the root of
  // another mounted file system, is kOther.
  virtual HostEntryType TypeOnThisFileSystem(HostDir* dir, const char* name) = 0;

  virtual std::unique_ptr<HostFile> OpenFile(HostDir* dir, const char* name,
                                             FileAccess access,
                                             HostError* error) = 0;

  // Makes room for `count` directories and files open at once, beside what
  // the process holds anyway, as far as the host can; gives the room made.
  virtual size_t ReserveHandles(size_t count) = 0;

  // How many processors the process may run on.
  virtual size_t Processors() { return 1; }
  // How many times the calling thread has so far waited on the host (for a
  // disk, say), as far as the host counts them; 0 when it does not.
  virtual uint64_t ThreadWaits() { return 0; }
  // Starts a thread that runs `run` and takes no signal, so that the
  // program's handlers run on its own thread, as they would without it;
  // false when the host lets no more start.
  virtual bool StartThread(std::function<void()> run, std::thread* thread) {
    try {
      *thread = std::thread(std::move(run));
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // An absolute path with every symbolic link resolved, of a directory.
  virtual bool ResolveDirectory(const std::string& path,
                                std::string* resolved) = 0;
  // The process's working directory, links resolved.
  virtual bool WorkingDirectory(std::string* path) = 0;
  // An environment variable, or null when it is unset.
  virtual const char* Environment(const char* name) = 0;
  // What separates the directories of a list such as PATH, and whether a
  // path stands on its own rather than beneath the working directory.
  virtual char PathListSeparator() const = 0;
  virtual bool IsAbsolutePath(const std::string& path) const = 0;

  // The absolute host path of the running program, links resolved.
  virtual bool ProgramPath(std::string* path) = 0;

  // Takes the exclusive lock that the file `name` in `dir` stands for, the
  // file made when missing; it must be a plain file of the user's own. A
  // lock that another process holds is waited for `wait_ms` milliseconds
  // at most; then it fails, and the reason names the holder.
  virtual std::unique_ptr<HostLock> LockFile(HostDir* dir, const char* name,
                                             int wait_ms, HostError* error) = 0;

  // Removes the file `name` of `dir`; a file that is not there is no failure.
  virtual bool RemoveFile(HostDir* dir, const char* name, HostError* error) = 0;

  // Whether the directory is owned by the user who runs the program or by
  // root, with no write permission for anyone beyond its owner and group:
  // no one else decides what a file found in it is.
  virtual bool IsTrustedDirectory(HostDir* dir) = 0;
  // Whether the directory lets the user make a new file in it, as far as
  // the host tells before one is made.
  virtual bool MayAddFiles(HostDir* dir) = 0;

  // The user's own directory for the files that a program keeps of theirs
  // (on a POSIX host $XDG_STATE_HOME/vud, by default ~/.local/state/vud),
  // as an absolute host path; false when the user has no home.
  virtual bool StateDirectory(std::string* path) = 0;
  // Opens it, and with `create` makes it, with what is missing above it,
  // readable by the user only. Refused when it is no directory of the
  // user's own or others may write it.
  virtual std::unique_ptr<HostDir> OpenStateDirectory(bool create,
                                                      HostError* error) = 0;
  // The directory of the running program, links resolved, when the install
  // there is one that every user of the machine shares, which none of them
  // writes into; false for an install of the user's own.
  virtual bool SharedInstallDirectory(std::string* directory) = 0;
};

}  // namespace vud

#endif  // VUD_PLATFORM_HOST_H_
