/*
 * Turns a search for one file into the path of another in the same directory, by cutting the found
 * path after its last backslash and appending the sibling. The current directory is searched
 * before PATH. Found nowhere and failed by the host are kept apart: the first gives the bare
 * sibling, the second gives false and an empty buffer.
 */
#include "install/locate.h"

#include <cstring>

#include "base/fold.h"

namespace vud {

bool LocateSibling(Platform* platform, const char* name, const char* sibling,
                   char located[kLocatedSize]) {
  located[0] = '\0';
  ApiRet rc = platform->DosSearchPath(SEARCH_CUR_DIRECTORY, "", name, located,
                                      kLocatedSize);
  // PATH is tried only after a plain miss. After a host failure the file might still be in the
  // current directory, and a hit on PATH would name the wrong place.
  if (rc != NO_ERROR && !IsHostFailure(rc))
    rc = platform->DosSearchPath(SEARCH_ENVIRONMENT, "PATH", name, located,
                                 kLocatedSize);
  if (IsHostFailure(rc)) {
    located[0] = '\0';
    return false;
  }
  // An empty buffer has no backslash, so the directory length becomes 0 and the sibling stands
  // alone.
  if (rc != NO_ERROR) located[0] = '\0';
  FoldInPlace(located);
  char* last_backslash = std::strrchr(located, '\\');
  // For c:\tools\jev.exe the last backslash is at index 8, so 9 characters are kept and the
  // sibling is copied in from there.
  size_t directory_length =
      last_backslash != nullptr ? static_cast<size_t>(last_backslash - located) + 1
                                : 0;
  size_t sibling_length = std::strlen(sibling);
  // A sum of 256 is already too much, as the zero byte needs a place too.
  if (directory_length + sibling_length >= kLocatedSize) directory_length = 0;
  std::memcpy(located + directory_length, sibling, sibling_length + 1);
  return true;
}

bool LocateForRun(RunState* state, const char* name, const char* sibling,
                  char located[kLocatedSize]) {
  if (LocateSibling(state->platform, name, sibling, located)) return true;
  NoteProblem(state, NotLocatedMessage(name, state->platform->last_failure()));
  return false;
}

std::string NotLocatedMessage(const char* name, const HostFailure& failure) {
  return std::string("cannot look for ") + name + " in " + failure.path + ": " +
         failure.reason;
}

std::string InstallDirectoryWarning(Platform* platform,
                                    const std::string& directory) {
  const DriveTable& table = platform->drive_table();
  uint32_t drive;
  std::string below;
  if (FindDriveHolding(table, directory, &drive, &below)) return "";
  // A shared install keeps the user's files in their state directory, found
  // or not; and where the search failed, the run says so itself.
  char located[kLocatedSize];
  // Searching for the program as its own sibling gives back the bare name when it was found
  // nowhere, which is the case to warn about.
  if (platform->SharedInstall() ||
      !LocateSibling(platform, kProgramName, kProgramName, located) ||
      std::strcmp(located, kProgramName) != 0)
    return "";
  // With C and D mapped, the warning proposes E.
  char letter = 'C';
  while (letter < 'Z' && table.drives[letter - 'A'].mapped) ++letter;
  return "the directory of jev.exe, " + directory +
         ", lies on no drive, so the hand-off script goes to the current "
         "directory: map a drive that holds it in VUD_DRIVES (such as " +
         letter + "=" + directory + ")";
}

}  // namespace vud
