// The files that the program keeps for each user of it, in the user's own
// state directory: in a shared install the hand-off script and the settings
// file, which the platform shows in the programs' directory, as a view of
// that one directory for each user; and, with any install, the index of a
// drive whose root refuses the user a new file, which the platform shows in
// that drive's root.
#ifndef VUD_PLATFORM_USER_FILES_H_
#define VUD_PLATFORM_USER_FILES_H_

#include <string>

namespace vud {

// The files of the programs' directory that are each user's own.
constexpr char kHandOffName[] = "hoz.cmd";
constexpr char kSettingsName[] = "vud.env";

// The index file of a drive, in its root.
constexpr char kIndexFileName[] = "vud.dat";

// The name that the index of the drive whose root is the host directory
// `root` has in the state directory: the root's names, each "-" and each
// byte outside A to Z, a to z, 0 to 9 and "._+,=@" written as "%" and two
// hex digits, joined by "-" ("/" gives "index.dat", "/mnt/usb" gives
// "index-mnt-usb.dat"). A name that would be too long for a directory
// entry keeps its start and ends in a check sum of the whole root. So the
// same root has the same name, whatever letter it is mapped to, and two
// roots never share one.
std::string UserIndexName(const std::string& root);

}  // namespace vud

#endif  // VUD_PLATFORM_USER_FILES_H_
