// The user's own files: where the platform shows them, and how the index
// of a drive comes to be the user's.
#include "platform/user_files.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "base/fold.h"
#include "platform/name_lookup.h"
#include "platform/platform.h"

namespace vud {

namespace {

// A directory entry holds at most 255 bytes.
constexpr size_t kLongestName = 255;
constexpr size_t kKeptOfALongRoot = 200;

bool KeptAsItIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' ||
         c == ',' || c == '=' || c == '@';
}

// FNV-1a, 64 bits: a check sum that the same root always gives.
uint64_t CheckSum(const std::string& text) {
  uint64_t sum = 14695981039346656037ull;
  for (unsigned char c : text) sum = (sum ^ c) * 1099511628211ull;
  return sum;
}

// The index written into the drive's root: once it has taken its place,
// the user's copy of the same drive's index, which readers would take
// first, is outdated and goes.
class RootIndex : public HostFile {
 public:
  RootIndex(std::unique_ptr<HostFile> file, Host* host,
            std::unique_ptr<HostDir> state, std::string copy)
      : file_(std::move(file)),
        host_(host),
        state_(std::move(state)),
        copy_(std::move(copy)) {}
  long Read(char* buffer, size_t size) override {
    return Kept(file_->Read(buffer, size));
  }
  bool Write(const char* data, size_t size) override {
    return Kept(file_->Write(data, size));
  }
  bool Rewind() override { return Kept(file_->Rewind()); }
  bool Close() override {
    if (!Kept(file_->Close())) return false;
    HostError error;
    host_->RemoveFile(state_.get(), copy_.c_str(), &error);
    return true;
  }
  bool Facts(FileFacts* facts) override { return file_->Facts(facts); }

 private:
  template <typename T>
  T Kept(T result) {
    failure_ = file_->failure();
    return result;
  }

  std::unique_ptr<HostFile> file_;
  Host* host_;
  std::unique_ptr<HostDir> state_;
  std::string copy_;
};

// The name of the user's own file that `name` stands for, as it is kept.
const char* UserFileName(const char* name) {
  if (FoldedEqual(name, kHandOffName)) return kHandOffName;
  if (FoldedEqual(name, kSettingsName)) return kSettingsName;
  return name;
}

}  // namespace

std::string UserIndexName(const std::string& root) {
  std::string escaped;
  for (size_t i = 0; i < root.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(root[i]);
    if (c == '/') {
      if (i + 1 < root.size()) escaped += '-';
    } else if (KeptAsItIs(c)) {
      escaped += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      escaped += hex;
    }
  }
  const std::string name = "index" + escaped + ".dat";
  if (name.size() <= kLongestName) return name;
  char sum[32];
  std::snprintf(sum, sizeof sum, "~%016llx",
                static_cast<unsigned long long>(CheckSum(root)));
  return "index" + escaped.substr(0, kKeptOfALongRoot) + sum + ".dat";
}

bool Platform::SharedInstall() { return !SharedDirectory().empty(); }

const std::string& Platform::SharedDirectory() {
  if (!shared_known_ && !host_->SharedInstallDirectory(&shared_directory_))
    shared_directory_.clear();
  shared_known_ = true;
  return shared_directory_;
}

std::string Platform::StateDirectory() {
  std::string path;
  return host_->StateDirectory(&path) ? path : std::string();
}

// The state directory, made when `create` asks; its path in `*path`. A
// failure is kept for last_failure().
std::unique_ptr<HostDir> Platform::OpenStateDirectory(bool create,
                                                      std::string* path) {
  if (!host_->StateDirectory(path)) path->clear();
  HostError error;
  std::unique_ptr<HostDir> dir = host_->OpenStateDirectory(create, &error);
  if (dir == nullptr) Fail(path->empty() ? "the state directory" : *path, error);
  return dir;
}

// Whether the user has their own file `name`; *error tells a failure from
// a file that is not there.
bool Platform::UserFileExists(const char* name, ApiRet* error) {
  std::string path;
  std::unique_ptr<HostDir> state = OpenStateDirectory(false, &path);
  if (state == nullptr) {
    *error = failure_.missing ? ERROR_FILE_NOT_FOUND : ERROR_GEN_FAILURE;
    return false;
  }
  *error = ERROR_FILE_NOT_FOUND;
  return host_->TypeOf(state.get(), name) == HostEntryType::kFile;
}

// The user's own copy of "hoz.cmd" or "vud.env": its state directory is
// made when it is written.
std::unique_ptr<HostFile> Platform::OpenUserFile(const char* name,
                                                 FileAccess access,
                                                 std::string* host_path) {
  name = UserFileName(name);
  std::string directory;
  std::unique_ptr<HostDir> state =
      OpenStateDirectory(access != FileAccess::kRead, &directory);
  if (state == nullptr) return nullptr;
  const std::string path = directory + "/" + name;
  HostError error;
  std::unique_ptr<HostFile> file = host_->OpenFile(state.get(), name, access, &error);
  if (file == nullptr) {
    Fail(path, error);
    return nullptr;
  }
  if (host_path != nullptr) *host_path = path;
  return file;
}

// The index of a drive, in `root`: read from the user's copy when there is
// one, else from the root; written into the root when the root takes a new
// file, never in place, else into the user's copy. Both are looked up by
// their exact names: no other root's copy folds to this one's.
std::unique_ptr<HostFile> Platform::OpenIndexFile(uint32_t drive, HostDir* root,
                                                  const char* leaf,
                                                  FileAccess access,
                                                  std::string* host_path) {
  const std::string& root_path = table_.drives[drive - 1].root;
  const std::string copy = UserIndexName(root_path);
  const bool reading = access == FileAccess::kRead;
  const bool in_root = reading || host_->MayAddFiles(root);
  std::string directory;
  std::unique_ptr<HostDir> state = OpenStateDirectory(!in_root, &directory);
  // Without a state directory there is no copy to read or to remove; one
  // that is there but cannot be opened fails a read, and a write into it.
  if (state == nullptr && (!in_root || (reading && !failure_.missing)))
    return nullptr;
  HostError error;
  if (state != nullptr && (!in_root || reading)) {
    const std::string path = directory + "/" + copy;
    std::unique_ptr<HostFile> file = host_->OpenFile(
        state.get(), copy.c_str(),
        reading ? FileAccess::kRead : FileAccess::kReplaceWhole, &error);
    if (file != nullptr) {
      if (host_path != nullptr) *host_path = path;
      return file;
    }
    if (!reading || error != HostError::kNotFound) {
      Fail(path, error);
      return nullptr;
    }
  }
  std::string opened;
  std::unique_ptr<HostFile> file = OpenFileIn(
      host_, root, leaf, reading ? FileAccess::kRead : FileAccess::kReplaceWhole,
      &opened, &error);
  std::string path = root_path == "/" ? "/" + opened : root_path + "/" + opened;
  if (file == nullptr) {
    // Another user's index that this one may not read is no index of
    // theirs: they make their own, as for a drive without one.
    if (reading && error == HostError::kAccessDenied)
      error = HostError(HostError::kNotFound, error.reason);
    Fail(path, error);
    return nullptr;
  }
  if (host_path != nullptr) *host_path = std::move(path);
  if (!reading && state != nullptr &&
      host_->TypeOf(state.get(), copy.c_str()) == HostEntryType::kFile)
    return std::make_unique<RootIndex>(std::move(file), host_, std::move(state),
                                       copy);
  return file;
}

std::unique_ptr<HostLock> Platform::LockUserFile(const char* name,
                                                 int wait_ms) {
  std::string directory;
  std::unique_ptr<HostDir> state = OpenStateDirectory(true, &directory);
  if (state == nullptr) return nullptr;
  HostError error;
  std::unique_ptr<HostLock> lock =
      host_->LockFile(state.get(), name, wait_ms, &error);
  if (lock == nullptr) Fail(directory + "/" + name, error);
  return lock;
}

}  // namespace vud
