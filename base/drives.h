// Drive numbers and drive sets as the whole program uses them.
#ifndef VUD_PLATFORM_DRIVES_H_
#define VUD_PLATFORM_DRIVES_H_

#include <array>
#include <cstdint>

namespace vud {

// Drive numbers run from 1 (A) to 26 (Z); index k of a drive set is drive k + 1.
constexpr int kDriveCount = 26;

// One flag per drive, index 0 for A through 25 for Z.
using DriveSet = std::array<bool, kDriveCount>;

inline char DriveLetter(uint32_t drive_number) {
  return static_cast<char>('A' + drive_number - 1);
}

// The drive number of a letter in either case, or 0 when it is no letter.
inline uint32_t DriveNumberOfLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') return static_cast<uint32_t>(letter - 'a' + 1);
  if (letter >= 'A' && letter <= 'Z') return static_cast<uint32_t>(letter - 'A' + 1);
  return 0;
}

}  // namespace vud

#endif  // VUD_PLATFORM_DRIVES_H_
