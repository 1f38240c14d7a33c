// The path search of the emulated platform: a file found in the current
// directory, or in the directories that an environment variable lists,
// each on the drive whose root holds it. A file counts only in a directory
// that no one but the user and root may write, so that no one else decides
// where the program's files are.
#include <cstring>
#include <string>

#include "base/fold.h"
#include "platform/name_lookup.h"
#include "platform/platform.h"
#include "base/split.h"
#include "platform/user_files.h"

namespace vud {

// Looks for `file` in one directory of drive `drive`, the host directory
// `host_path`, and writes its fully qualified name, "D:\\below\\name", when
// it is there and the name fits. In the programs' directory of a shared
// install the user's own files are those of their state directory.
ApiRet Platform::SearchDirectory(uint32_t drive, HostDir* dir,
                                 const std::string& host_path,
                                 const std::string& below, const char* file,
                                 char* buffer, uint32_t length) {
  std::string found;
  const char* own = FoldedEqual(file, kHandOffName)    ? kHandOffName
                    : FoldedEqual(file, kSettingsName) ? kSettingsName
                                                       : nullptr;
  if (own != nullptr && SharedInstall() && host_path == SharedDirectory()) {
    ApiRet error;
    if (!UserFileExists(own, &error)) return error;
    found = own;
  } else {
    HostEntryType type = HostEntryType::kFile;
    HostError error;
    if (host_->TypeOf(dir, file) == HostEntryType::kFile) {
      found = file;
    } else if (!FindFoldedMatch(host_, dir, file, &type, &found, &error)) {
      // A directory that cannot be listed holds nothing that can be found;
      // a host that failed to list it has failed the search.
      return error == HostError::kFailed ? Fail(host_path, error)
                                         : ERROR_FILE_NOT_FOUND;
    }
    if (!host_->IsTrustedDirectory(dir)) return ERROR_FILE_NOT_FOUND;
  }
  std::string name(1, DriveLetter(drive));
  name += ":\\";
  name += below;
  if (!below.empty()) name += '\\';
  name += found;
  if (name.size() + 1 > length) return ERROR_FILE_NOT_FOUND;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return NO_ERROR;
}

// A directory of the host's PATH: found on the drive whose root holds it.
ApiRet Platform::SearchHostDirectory(const std::string& directory,
                                     const char* file, char* buffer,
                                     uint32_t length) {
  std::string resolved, below_host, below;
  uint32_t drive;
  if (!host_->ResolveDirectory(directory, &resolved) ||
      !FindDriveHolding(table_, resolved, &drive, &below_host) ||
      !ToProgramPath(below_host, &below))
    return ERROR_FILE_NOT_FOUND;
  HostError error;
  std::unique_ptr<HostDir> dir = host_->OpenDirectory(resolved, &error);
  if (dir == nullptr)
    return error == HostError::kFailed ? Fail(resolved, error)
                                       : ERROR_FILE_NOT_FOUND;
  return SearchDirectory(drive, dir.get(), resolved, below, file, buffer,
                         length);
}

ApiRet Platform::DosSearchPath(uint32_t control, const char* path,
                               const char* file, char* buffer,
                               uint32_t length) {
  if (length == 0) return ERROR_BUFFER_OVERFLOW;
  buffer[0] = '\0';
  if (!IsProgramName(file) || IsDotOrDotDot(file)) return ERROR_FILE_NOT_FOUND;
  ApiRet rc = ERROR_FILE_NOT_FOUND;
  if ((control & SEARCH_CUR_DIRECTORY) != 0) {
    std::string below;
    HostDir* dir = CurrentDirOf(0, &below, &rc);
    if (dir != nullptr)
      rc = SearchDirectory(default_drive_, dir,
                           HostPathOf(default_drive_, below), below, file,
                           buffer, length);
    if (rc == NO_ERROR) return NO_ERROR;
  }
  // An empty or relative entry would mean the working directory, which the
  // current-directory search covers.
  const char* list = (control & SEARCH_ENVIRONMENT) != 0
                         ? host_->Environment(path)
                         : nullptr;
  for (const std::string& directory :
       Split(list != nullptr ? list : "", host_->PathListSeparator())) {
    if (IsHostFailure(rc)) break;
    if (!host_->IsAbsolutePath(directory)) continue;
    rc = SearchHostDirectory(directory, file, buffer, length);
    if (rc == NO_ERROR) return NO_ERROR;
  }
  buffer[0] = '\0';
  return IsHostFailure(rc) ? rc : ERROR_FILE_NOT_FOUND;
}

}  // namespace vud
