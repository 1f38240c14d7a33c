#include "shell/runner.h"

#include "index/index_file.h"
#include "base/drives.h"
#include "seek/shortcuts.h"

namespace vud {

namespace {

std::string DriveName(uint32_t drive) {
  return std::string(1, DriveLetter(drive)) + ":";
}

HandOffResult Refused(std::string message) {
  HandOffResult result;
  result.refused = true;
  result.message = std::move(message);
  return result;
}

// Goes up one level at a time, and no further than the drive's root.
ApiRet GoUp(Platform* platform, const std::string& path) {
  for (size_t level = 0; level < path.size(); level += 3) {
    char below[2];
    uint32_t length = sizeof below;
    // A current directory that does not fit in two bytes is not the root.
    if (platform->DosQueryCurrentDir(0, below, &length) == NO_ERROR &&
        below[0] == '\0')
      break;
    ApiRet rc = platform->DosSetCurrentDir("..");
    if (rc != NO_ERROR) return rc;
  }
  return NO_ERROR;
}

}  // namespace

bool ParseHandOff(const std::string& text, HandOffRequest* request,
                  std::string* problem) {
  if (!ParseHandOffScript(text, request, problem)) return false;
  if (request->moves &&
      !(IsIndexPath(request->path) || IsShortcutPath(request->path))) {
    *request = HandOffRequest();
    *problem = "has a cd line whose path is no index path or move up";
    return false;
  }
  return true;
}

HandOffResult ApplyHandOff(Platform* platform, const HandOffRequest& request,
                           const LineRank& rank) {
  if (!request.moves) return HandOffResult();
  uint32_t drive = request.drive;
  if (platform->DosSetDefaultDisk(drive) != NO_ERROR)
    return Refused("drive " + DriveName(drive) + " is not in VUD_DRIVES");
  platform->EnterWorkingDirectory(drive);  // otherwise it is at its root
  ApiRet rc = request.path[0] == '\\'
                  ? EnterLineDirectory(platform, drive, request.path, rank)
                  : GoUp(platform, request.path);
  std::string directory;
  if (rc == ERROR_NOT_READY || !platform->HostPathOfCurrentDir(drive, &directory))
    return Refused("drive " + DriveName(drive) + " is not ready: " +
                   platform->HostPathOfRoot(drive) + " is not a directory");
  if (rc != NO_ERROR && request.path[0] != '\\')
    return Refused("cannot go up from " + directory);
  if (rc != NO_ERROR) {
    std::string target = platform->HostPathOfIndexPath(drive, request.path);
    if (rc == ERROR_ACCESS_DENIED)
      return Refused(target + " cannot be entered: permission denied");
    // The host failed (no descriptor or memory left, an I/O error): the
    // target may well be there.
    if (IsHostFailure(rc) || rc == ERROR_READ_FAULT)
      return Refused(target + " cannot be entered: " +
                     platform->last_failure().reason);
    HandOffResult result = Refused(target + " does not exist");
    result.missing = true;
    return result;
  }
  // A line feed would end the line that the shell reads.
  if (directory.find('\n') != std::string::npos)
    return Refused("the host path of the target holds a line feed, which no "
                   "shell can be handed");
  HandOffResult result;
  result.directory = directory;
  return result;
}

HandOffResult FollowScript(Platform* platform, const std::string& text,
                           HandOffRequest* request, const LineRank& rank) {
  HandOffRequest parsed;
  std::string problem;
  if (!ParseHandOff(text, &parsed, &problem))
    return Refused("the hand-off script " + problem + ": nothing was run");
  if (request != nullptr) *request = parsed;
  return ApplyHandOff(platform, parsed, rank);
}

}  // namespace vud
