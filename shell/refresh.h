// What the daily timer of a system install runs: a rescan of every drive
// whose index is the user's own, as `jev.exe /rescan:LETTERS` rescans them,
// so that the indexes keep up with the tree as a system's file index does.
#ifndef VUD_SHELL_REFRESH_H_
#define VUD_SHELL_REFRESH_H_

#include <cstdio>
#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "platform/host.h"

namespace vud {

struct RefreshResult {
  int status = 0;                     // the rescan's
  std::string drives;                 // the letters of the drives rescanned
  std::vector<std::string> messages;  // for standard error, bare
};

// The drives of the table, from A to Z, whose index as a seek reads it is
// a file of the user's own: their copy, or the file in the drive's root
// that they own.
std::string DrivesIndexedByTheUser(Host* host, const DriveTable& table);

// Rescans those drives with `jev` as the program's name, its progress
// going to `console`; nothing when there are none.
RefreshResult RefreshIndexes(Host* host, const DriveTable& table,
                             const std::string& jev, std::FILE* console);

}  // namespace vud

#endif  // VUD_SHELL_REFRESH_H_
