// The index file of a drive: "vud.dat" in the drive's root, one folded path
// per line ("\\apps\\editor"), depth first, every line ended by CR LF.
#ifndef VUD_INDEX_INDEX_FILE_H_
#define VUD_INDEX_INDEX_FILE_H_

namespace vud {

// Opened by this name, which the platform resolves on the default drive.
constexpr char kIndexName[] = "\\vud.dat";

// A path below the root holds at most this many characters, so that a line
// holds at most one more: the leading backslash.
constexpr int kMaxIndexPath = 255;

}  // namespace vud

#endif  // VUD_INDEX_INDEX_FILE_H_
