#include "shell/runner.h"

#include <cstring>
#include <memory>

#include "install/hand_off.h"
#include "install/locate.h"
#include "platform/drives.h"
#include "seek/seeker.h"

namespace vud {

namespace {

// A target script is at most the header, a drive line and a cd line whose
// path of at most 256 characters has every quote doubled; anything longer is
// not one of ours.
constexpr size_t kMaxScriptSize = 1024;
constexpr size_t kMaxPathLength = 256;  // an index path: "\\" and 255 more

constexpr char kCdOpen[] = "\"cd \"\"";
constexpr char kCdClose[] = "\"\"\"";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t length = std::strlen(suffix);
  return text.size() >= length &&
         text.compare(text.size() - length, length, suffix) == 0;
}

// "\\" or "\\name\\name": what an index line holds. No empty component, no
// "." or "..", nothing that cannot stand in a name: no "/", which would take
// the host through several directories at once.
bool IsIndexPath(const std::string& path) {
  if (path.empty() || path[0] != '\\') return false;
  if (path == "\\") return true;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\r\n") != std::string::npos)
      return false;
    start = end + 1;
  }
  return true;
}

// The value of the cd line's REXX literal, "cd ""PATH""" with every quote of
// the path doubled; false when the line is anything else.
bool ParseCdLine(const std::string& line, std::string* path) {
  if (!StartsWith(line, kCdOpen) || !EndsWith(line, kCdClose) ||
      line.size() < std::strlen(kCdOpen) + std::strlen(kCdClose))
    return false;
  std::string quoted = line.substr(
      std::strlen(kCdOpen),
      line.size() - std::strlen(kCdOpen) - std::strlen(kCdClose));
  path->clear();
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '"' && (i + 1 == quoted.size() || quoted[++i] != '"'))
      return false;  // a lone quote would end the literal early
    *path += quoted[i];
  }
  return true;
}

bool Refuse(std::string* problem, const char* why) {
  *problem = why;
  return false;
}

std::string DriveName(uint32_t drive) {
  return std::string(1, DriveLetter(drive)) + ":";
}

HandOffResult Refused(std::string message) {
  HandOffResult result;
  result.refused = true;
  result.message = std::move(message);
  return result;
}

// The whole script, or false when it cannot be read or is too long to be one.
bool ReadScript(Platform* platform, const char* name, std::string* text,
                std::string* problem) {
  std::unique_ptr<TextFile> file = platform->OpenText(name, FileAccess::kRead);
  if (file == nullptr) return Refuse(problem, "cannot be read");
  char buffer[kMaxScriptSize + 1];
  size_t size = 0;
  long n = 0;
  while (size < sizeof buffer &&
         (n = file->Read(buffer + size, sizeof buffer - size)) > 0)
    size += static_cast<size_t>(n);
  if (n < 0) return Refuse(problem, "cannot be read");
  if (size > kMaxScriptSize) return Refuse(problem, "is too long");
  text->assign(buffer, size);
  return true;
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
  *request = HandOffRequest();
  if (text.find('\0') != std::string::npos)
    return Refuse(problem, "holds a zero byte");
  if (text.empty() || text.back() != '\n')
    return Refuse(problem, "does not end with a line end");
  if (!StartsWith(text, kHandOffHeader))
    return Refuse(problem, "does not begin with the hand-off header");
  if (text.size() == std::strlen(kHandOffHeader)) return true;

  // Two more lines, each ended by its line end: the drive and the cd line.
  std::string rest = text.substr(std::strlen(kHandOffHeader));
  size_t drive_end = rest.find('\n');
  if (drive_end + 1 == rest.size() ||
      rest.find('\n', drive_end + 1) + 1 != rest.size())
    return Refuse(problem, "has neither one line nor three");
  std::string drive_line = rest.substr(0, drive_end);
  std::string cd_line = rest.substr(drive_end + 1, rest.size() - drive_end - 2);
  if (drive_line.size() != 4 || drive_line[0] != '"' || drive_line[2] != ':' ||
      drive_line[3] != '"' || drive_line[1] < 'A' || drive_line[1] > 'Z')
    return Refuse(problem, "has no drive line of one capital letter");
  if (!ParseCdLine(cd_line, &request->path))
    return Refuse(problem, "has no well-formed cd line");
  if (request->path.size() > kMaxPathLength ||
      !(IsIndexPath(request->path) || IsShortcutPath(request->path)))
    return Refuse(problem, "has a cd line whose path is no index path or move up");
  request->moves = true;
  request->drive = DriveNumberOfLetter(drive_line[1]);
  return true;
}

HandOffResult RunHandOff(Platform* platform) {
  char located[kLocatedSize];
  LocateSibling(platform, kHandOffName, kHandOffName, located);
  if (std::strcmp(located, kHandOffName) == 0)
    return Refused("no \"hoz.cmd\" in the current directory or on PATH");

  std::string text, problem;
  HandOffRequest request;
  if (!ReadScript(platform, located, &text, &problem) ||
      !ParseHandOff(text, &request, &problem))
    return Refused(std::string(located) + " " + problem + ": nothing was run");
  if (!request.moves) return HandOffResult();

  uint32_t drive = request.drive;
  if (platform->DosSetDefaultDisk(drive) != NO_ERROR)
    return Refused("drive " + DriveName(drive) + " does not exist");
  platform->EnterWorkingDirectory(drive);  // otherwise it is at its root
  ApiRet rc = request.path[0] == '\\'
                  ? platform->DosSetCurrentDir(request.path.c_str())
                  : GoUp(platform, request.path);
  std::string directory;
  if (rc == ERROR_NOT_READY || !platform->HostPathOfCurrentDir(drive, &directory))
    return Refused("drive " + DriveName(drive) + " is not ready");
  if (rc != NO_ERROR)
    return Refused(DriveName(drive) + request.path +
                   " does not exist; the index is older than the tree: run "
                   "\"jev.exe /rescan\"");
  // A line feed would end the line that the shell reads.
  if (directory.find('\n') != std::string::npos)
    return Refused("the host path of " + DriveName(drive) + request.path +
                   " holds a line feed");
  HandOffResult result;
  result.directory = directory;
  return result;
}

}  // namespace vud
