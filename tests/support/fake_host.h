// A host held in memory, for what a real host cannot show a test: a
// directory that refuses to be entered even to root, a mounted directory,
// a file whose writing fails. Paths are absolute host paths.
#ifndef VUD_PLATFORM_FAKE_HOST_H_
#define VUD_PLATFORM_FAKE_HOST_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"

namespace vud {

class FakeHost : public Host {
 public:
  // Small, so that every search over a fake file meets the ends of views.
  static constexpr size_t kDefaultViewWindow = 61;

  struct Node {
    std::string name;
    HostEntryType type = HostEntryType::kDirectory;  // kOther: a link
    std::string content;
    bool refused = false;       // cannot be entered or opened
    bool mounted = false;       // the root of another file system
    bool failing = false;       // writing to it fails
    const char* open_failure = nullptr;  // opening it fails: the host's words
    const char* list_failure = nullptr;  // listing it fails, before any entry
    HostError::Kind failure_kind = HostError::kFailed;  // of both
    bool no_new_files = false;  // a directory that refuses a new file
    bool others_write = false;  // a directory that others than the user and
                                // root may write
    bool foreign = false;       // a file of another user's
    int writes = 0;             // how often it was written and closed whole
    std::vector<size_t> write_sizes;  // of each write asked of it, in order
    int64_t written_at = 0;     // a file's time of writing, as Facts gives
    std::vector<std::unique_ptr<Node>> children;  // listed in name order
  };

  FakeHost();

  // Adds the entry and any missing directory above it; gives the entry.
  Node* AddDirectory(const std::string& path);
  Node* AddFile(const std::string& path, const std::string& content);
  // The entry at `path`, or null.
  Node* Find(const std::string& path);

  void set_working_directory(const std::string& path) { working_ = path; }
  // How many bytes a view of a file shows at once, at the least; 0: files
  // are never shown in place, only read.
  void set_view_window(size_t bytes) { view_window_ = bytes; }
  // Whether the host tells a directory that holds no subdirectory without
  // listing it (HoldsNoSubdirectory), as a disk's file system may.
  void set_tells_leaves(bool tells) { tells_leaves_ = tells; }
  void SetEnvironment(const std::string& name, const std::string& value) {
    environment_[name] = value;
  }

  std::unique_ptr<HostDir> OpenDirectory(const std::string& path,
                                         HostError* error) override;
  std::unique_ptr<HostDir> OpenSubdirectory(HostDir* parent, const char* name,
                                            HostError* error) override;
  std::unique_ptr<HostDir> OpenBeneath(HostDir* base,
                                       const std::string& relative,
                                       HostError* error) override;
  std::unique_ptr<HostDir> Reopen(HostDir* dir, HostError* error) override;
  std::unique_ptr<HostDir> OpenWalkedDirectory(HostDir* top,
                                               const std::string& relative,
                                               HostError* error) override;
  bool ReadEntry(HostDir* dir, HostEntry* entry, bool same_file_system,
                 HostError* error) override;
  bool RewindEntries(HostDir* dir) override;
  HostEntryType TypeOf(HostDir* dir, const char* name) override;
  HostEntryType TypeOnThisFileSystem(HostDir* dir, const char* name) override;
  bool MayList(HostDir* dir) override;
  bool HoldsNoSubdirectory(HostDir* dir) override;
  std::unique_ptr<HostFile> OpenFile(HostDir* dir, const char* name,
                                     FileAccess access,
                                     HostError* error) override;
  size_t ReserveHandles(size_t count) override { return count; }
  bool ResolveDirectory(const std::string& path,
                        std::string* resolved) override;
  bool WorkingDirectory(std::string* path) override;
  const char* Environment(const char* name) override;
  char PathListSeparator() const override;
  bool IsAbsolutePath(const std::string& path) const override;
  bool ProgramPath(std::string* path) override;
  std::unique_ptr<HostLock> LockFile(HostDir* dir, const char* name,
                                     int wait_ms, HostError* error) override;
  bool RemoveFile(HostDir* dir, const char* name, HostError* error) override;
  bool IsTrustedDirectory(HostDir* dir) override;
  bool MayAddFiles(HostDir* dir) override;
  bool StateDirectory(std::string* path) override;
  std::unique_ptr<HostDir> OpenStateDirectory(bool create,
                                              HostError* error) override;
  bool SharedInstallDirectory(std::string* directory) override;

  void set_program_path(const std::string& path) { program_ = path; }
  // The user's state directory; "" (at first) for a user without a home.
  void set_state_directory(const std::string& path) { state_ = path; }
  // The programs' directory of a shared install; "" for none.
  void set_shared_install(const std::string& directory) { shared_ = directory; }
  // How many locks are held now.
  int locks_held() const { return locks_held_; }

 private:
  Node* Add(const std::string& path, HostEntryType type);

  Node root_;
  std::string working_ = "/";
  std::string program_;
  std::string state_;
  std::string shared_;
  int locks_held_ = 0;
  size_t view_window_ = kDefaultViewWindow;
  bool tells_leaves_ = false;
  std::map<std::string, std::string> environment_;
};

}  // namespace vud

#endif  // VUD_PLATFORM_FAKE_HOST_H_
