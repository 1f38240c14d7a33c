// The user's own files, in the state directory that the host gives them.
#include <string>

#include "platform/platform.h"

namespace vud {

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
