// The file-system services of the emulated platform: a default drive, a
// current directory per drive, names looked up without regard to the case of
// A to Z, "..", which never leaves a drive, directory listing and path search.
// Everything above this layer speaks drive numbers and backslash paths.
#ifndef VUD_PLATFORM_PLATFORM_H_
#define VUD_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/drive_table.h"
#include "platform/host.h"
#include "platform/text_file.h"

namespace vud {

// Result codes, numbered as the emulated platform numbers them.
using ApiRet = uint32_t;
constexpr ApiRet NO_ERROR = 0;
constexpr ApiRet ERROR_FILE_NOT_FOUND = 2;
constexpr ApiRet ERROR_PATH_NOT_FOUND = 3;
constexpr ApiRet ERROR_ACCESS_DENIED = 5;
constexpr ApiRet ERROR_INVALID_HANDLE = 6;
constexpr ApiRet ERROR_INVALID_DRIVE = 15;
constexpr ApiRet ERROR_NO_MORE_FILES = 18;
constexpr ApiRet ERROR_NOT_READY = 21;
constexpr ApiRet ERROR_READ_FAULT = 30;   // this one could not be read: an
                                          // I/O error, a damaged directory
constexpr ApiRet ERROR_GEN_FAILURE = 31;  // the host failed: no descriptors
                                          // or memory left

// The host failed, as opposed to a name that is missing or refused.
inline bool IsHostFailure(ApiRet rc) { return rc == ERROR_GEN_FAILURE; }
constexpr ApiRet ERROR_INVALID_PARAMETER = 87;
constexpr ApiRet ERROR_BUFFER_OVERFLOW = 111;
constexpr ApiRet ERROR_FILENAME_EXCED_RANGE = 206;

// Listing: the attribute mask and the one information level supported.
constexpr uint32_t FILE_HIDDEN = 0x0002;
constexpr uint32_t FILE_DIRECTORY = 0x0010;
constexpr uint32_t MUST_HAVE_DIRECTORY = FILE_DIRECTORY << 8;
constexpr uint32_t FIL_STANDARD = 1;
constexpr uint32_t HDIR_CREATE = 0xFFFFFFFF;

// Path search controls.
constexpr uint32_t SEARCH_CUR_DIRECTORY = 1;  // the current directory first
constexpr uint32_t SEARCH_ENVIRONMENT = 2;    // the path names a variable

// The result record of a listing; only the name is kept.
struct FileFindBuf {
  uint32_t attrFile;
  uint8_t cchName;
  char achName[256];
};

// How a walk of a drive may go: in how many threads, its own included
// (1: in one), and in how many while reads wait on a disk.
struct WalkPlan {
  size_t threads = 1;
  size_t disk_threads = 1;
};

class Platform {
 public:
  // The drive current at start is the one that holds the host's working
  // directory; every other drive starts at its root.
  Platform(Host* host, DriveTable table);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // The default drive's number and the map of existing drives (bit 0 = A).
  ApiRet DosQueryCurrentDisk(uint32_t* drive, uint32_t* logical_drives);
  ApiRet DosSetDefaultDisk(uint32_t drive);
  // The drive's current directory below its root, without a leading
  // backslash; the root is "". Drive 0 is the default drive. Fails, leaving
  // the buffer alone, when the text and its zero byte exceed *length.
  ApiRet DosQueryCurrentDir(uint32_t drive, char* buffer, uint32_t* length);
  // Changes a drive's current directory ("name", "\\", "..", "..\\a",
  // "d:\\a\\b"); on a failure it stays where it was.
  ApiRet DosSetCurrentDir(const char* path);

  // Lists the subdirectories of the default drive's current directory,
  // sorted by name (NameBefore: A to Z read as a to z, then byte order
  // between names that fold alike), one per call; "*.*" and "*" are the
  // patterns known.
  ApiRet DosFindFirst(const char* pattern, uint32_t* handle,
                      uint32_t attributes, FileFindBuf* buffer,
                      uint32_t buffer_length, uint32_t* count, uint32_t level);
  ApiRet DosFindNext(uint32_t handle, FileFindBuf* buffer,
                     uint32_t buffer_length, uint32_t* count);
  ApiRet DosFindClose(uint32_t handle);

  // The subdirectories of the directory `below` of `drive` (its path below
  // the root, names as the host has them, "" for the root) whose names fold
  // as `name` does, in listing order: those that a walk lists (no link, none
  // of another file system) and, where more than one folds so, can enter.
  // Fails, with *names empty, when that directory cannot be opened or
  // listed.
  // With `listings`, each directory is listed only the first time, and
  // its subdirectories kept there by their folded names: for a reader that
  // turns many index lines into directories at once, and no longer than
  // the tree may be taken to stay as it is.
  struct AlikeListings {
    std::map<std::string, std::unordered_map<std::string, std::vector<std::string>>>
        by_directory;
  };
  ApiRet FindAlikeSubdirectories(uint32_t drive, const std::string& below,
                                 const char* name,
                                 std::vector<std::string>* names,
                                 AlikeListings* listings = nullptr);

  // Finds a file in the current directory (SEARCH_CUR_DIRECTORY with "") or
  // along an environment variable (SEARCH_ENVIRONMENT with "PATH"), and gives
  // its fully qualified name ("C:\\tools\\jev.exe"). On a failure the buffer
  // holds the empty text.
  ApiRet DosSearchPath(uint32_t control, const char* path, const char* file,
                       char* buffer, uint32_t length);

  // The C library's text-mode open on this platform: "\\vud.dat" in the root
  // of the default drive, "hoz.cmd" in its current directory,
  // "c:\\tools\\hoz.cmd" on drive C. Writing creates or truncates. Null when
  // the file does not open.
  std::unique_ptr<TextFile> OpenText(const char* name, FileAccess access);
  // The same file as the host gives it, for a reader of its stored bytes,
  // and its host path, for messages.
  std::unique_ptr<HostFile> OpenFile(const char* name, FileAccess access,
                                     std::string* host_path = nullptr);
  // How many threads search an index of `size` bytes at once, each over a
  // part of its own: one for each processor, up to a few, but only as many
  // as have a part big enough to pay for starting a thread; 1 searches on
  // the stream alone. VUD_SEEK_THREADS sets the most threads,
  // VUD_SEEK_PART_BYTES the least bytes of a part (whole numbers from 1 up).
  size_t SearchThreads(uint64_t size);

  // Plans a walk that holds `depth` levels open at once, each with its
  // directory and its listing: makes room for their handles, and picks how
  // many threads walk (walk_plan). False when the host cannot give that
  // many handles, and the walk may then run out of them. VUD_SCAN_THREADS,
  // a whole number from 1 up, sets how many threads read directories, the
  // walk's own among them when they are few; 1 walks in one thread, through
  // DosFindFirst and DosFindNext.
  bool PlanWalk(size_t depth);

  // A walk of a drive in several threads at once: each directory is opened
  // beneath the drive's root (or its parent), and listed, by whichever
  // thread gets to it. These calls change nothing of the platform's, so
  // several threads may make them at once; each failure comes with what the
  // host said. `below` is a directory's path below the root, its names as
  // the host has them.

  // Opens the drive's root.
  ApiRet OpenWalkRoot(uint32_t drive, std::unique_ptr<HostDir>* dir,
                      HostFailure* failure) const;
  // Opens the directory `below` beneath `root`, the drive's root opened, as
  // DosSetCurrentDir enters the last of its names after DosFindNext gave it.
  ApiRet OpenWalkDirectory(uint32_t drive, HostDir* root,
                           const std::string& below,
                           std::unique_ptr<HostDir>* dir,
                           HostFailure* failure) const;
  // Opens the subdirectory `name` of `parent`, a directory that these calls
  // opened, as OpenWalkDirectory opens `below`, its path below the root;
  // `name` may be a host path of several names (OpenWalkDirectory's own).
  ApiRet OpenWalkSubdirectory(uint32_t drive, HostDir* parent,
                              const std::string& name, const std::string& below,
                              std::unique_ptr<HostDir>* dir,
                              HostFailure* failure) const;
  // Lists `dir`, the directory `below`, as DosFindFirst and DosFindNext
  // list its subdirectories: *listed counts the names given, and those that
  // `keep` accepts are appended to *names, each with its zero byte. Gives
  // NO_ERROR once the listing is over, else the code that ended it.
  ApiRet ListWalkDirectory(uint32_t drive, HostDir* dir, const std::string& below,
                           bool (*keep)(const char* name), std::string* names,
                           size_t* listed, HostFailure* failure) const;
  // How the walk that PlanWalk made room for may go: in how many
  // threads (1: in one, through the calls above), and in how many while
  // reads wait on a disk.
  const WalkPlan& walk_plan() const { return walk_plan_; }
  // How often the calling thread has waited on the host (Host::ThreadWaits).
  uint64_t ThreadWaits() const { return host_->ThreadWaits(); }
  // Starts a thread of such a walk (Host::StartThread).
  bool StartWalkThread(std::function<void()> run, std::thread* thread) const {
    return host_->StartThread(std::move(run), thread);
  }

  // Makes the host's working directory the drive's current directory, when
  // the drive's root holds it; false, and no change, otherwise.
  bool EnterWorkingDirectory(uint32_t drive);

  const DriveTable& drive_table() const { return table_; }

  // The host path of a drive's current directory; false when not ready.
  bool HostPathOfCurrentDir(uint32_t drive, std::string* path) const;
  // For messages: the host directory of a drive, and the host path that an
  // index path ("\\a\\b") of it spells, its names as written.
  std::string HostPathOfRoot(uint32_t drive) const;
  std::string HostPathOfIndexPath(uint32_t drive, const std::string& path) const;

  // The user's own files (user_files.h). In a shared install, "hoz.cmd"
  // and "vud.env" in the programs' directory, found there or opened there,
  // are the user's copies in their state directory, and so are those names
  // alone, which name the current directory's when the programs' directory
  // is found nowhere: nothing is ever written beside the programs. And
  // with any install, "\\vud.dat" of a drive is the user's copy of its
  // index when they have one, and a new index whose root refuses the user
  // a new file is made there.

  // Whether the programs' directory is that of a shared install.
  bool SharedInstall();
  // The host path of the user's state directory; "" when they have none.
  std::string StateDirectory();
  // Takes the lock that the file `name` of the state directory stands for,
  // waiting `wait_ms` milliseconds at most; null when it was not taken.
  std::unique_ptr<HostLock> LockUserFile(const char* name, int wait_ms);

  // What the host said when a call above last failed: the host path it
  // failed on and the host's reason, for a message. The calls give only a
  // code, as the emulated platform's do.
  const HostFailure& last_failure() const { return failure_; }

 private:
  struct Level;
  struct DriveState;
  struct Listing;
  struct Route;

  DriveState* StateOf(uint32_t drive);
  // EnterWorkingDirectory with the host's working directory known.
  bool EnterHostDirectory(uint32_t drive, const std::string& working);
  std::string HostPathOf(uint32_t drive, const std::string& below) const;
  HostDir* LevelDir(uint32_t drive, size_t index, ApiRet* error);
  bool PlanRoute(const char* path, Route* route, ApiRet* error);
  // Keeps what the host said, for last_failure(), and gives its code.
  ApiRet Fail(std::string host_path, const HostError& error);
  void PopLevel(DriveState* state);
  ApiRet OpenLevel(uint32_t drive, HostDir* parent, const char* name,
                   std::string* path, Level* level);
  ApiRet EnterName(const char* name);
  bool ProbeAlike(HostDir* dir, const char* name,
                  std::vector<std::string>* names);
  ApiRet LeaveLevel();
  std::string HostPathOfListing(const Listing& listing) const;
  ApiRet NextListed(Listing* listing, FileFindBuf* buffer);
  HostDir* CurrentDirOf(uint32_t drive, std::string* below, ApiRet* error);
  ApiRet SearchDirectory(uint32_t drive, HostDir* dir,
                         const std::string& host_path, const std::string& below,
                         const char* file, char* buffer, uint32_t length);
  ApiRet SearchHostDirectory(const std::string& directory, const char* file,
                             char* buffer, uint32_t length);

  const std::string& SharedDirectory();
  std::unique_ptr<HostDir> OpenStateDirectory(bool create, std::string* path);
  bool UserFileExists(const char* name, ApiRet* error);
  std::unique_ptr<HostFile> OpenUserFile(const char* name, FileAccess access,
                                         std::string* host_path);
  std::unique_ptr<HostFile> OpenIndexFile(uint32_t drive, HostDir* root,
                                          const char* leaf, FileAccess access,
                                          std::string* host_path);

  size_t ReadingThreads(size_t* disk_threads);
  size_t ThreadsOfProcessors();
  size_t WholeNumberSetting(const char* name, size_t most);

  Host* host_;
  DriveTable table_;
  uint32_t default_drive_ = 0;
  uint32_t logical_drives_ = 0;  // bit 0: drive A
  std::vector<DriveState> drives_;
  std::vector<Listing> listings_;
  HostFailure failure_;
  std::string found_;  // the name that a step entered, kept for its room
  WalkPlan walk_plan_;
  bool shared_known_ = false;    // shared_directory_ has been asked for
  std::string shared_directory_;  // of a shared install; "" for none
};

}  // namespace vud

#endif  // VUD_PLATFORM_PLATFORM_H_
