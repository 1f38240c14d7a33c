// Which host directory each drive letter stands for.
#ifndef VUD_PLATFORM_DRIVE_TABLE_H_
#define VUD_PLATFORM_DRIVE_TABLE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/drives.h"
#include "platform/host.h"

namespace vud {

struct DriveMapping {
  bool mapped = false;
  // A mapped drive whose directory is missing is not ready, like a drive
  // with no medium in it: it exists, but nothing on it can be reached.
  bool ready = false;
  std::string root;  // absolute host path; links resolved when ready
};

struct DriveTable {
  std::array<DriveMapping, kDriveCount> drives;  // index 0 is drive A
};

// The table from VUD_DRIVES ("C=/home/ann;D=/mnt/usb"), or, when that is unset
// or holds no valid entry, C for the home directory and Z for "/". Every
// entry that is not LETTER=ABSOLUTE-DIRECTORY adds one line to `warnings`,
// bare: the program that prints it puts its own name in front.
DriveTable ReadDriveTable(Host* host, std::vector<std::string>* warnings);

// The drive whose root holds the absolute host path `path`, whole components
// at a time: the longest root, on a tie the lowest letter. `below` gets the
// rest of the path with its "/" separators, empty for the root itself.
bool FindDriveHolding(const DriveTable& table, const std::string& path,
                      uint32_t* drive, std::string* below);

// Turns a host path below a root ("a/b") into the program's form ("a\\b").
// False when a name cannot be written in that form (see IsProgramName).
bool ToProgramPath(const std::string& host_relative, std::string* program);

// A host name can be written in the program's form unless it holds a
// backslash, a carriage return or a line feed, or reads as a drive ("c:x").
// No host name holds a "/", so a name that does names nothing: it would
// reach the host as several components ("a/../.." or "/etc").
bool IsProgramName(const char* name);

}  // namespace vud

#endif  // VUD_PLATFORM_DRIVE_TABLE_H_
