// The one way the program cuts a text into pieces at a separator: PATH at
// ":", VUD_DRIVES at ";", paths at their separators, queries at blanks.
#ifndef VUD_PLATFORM_SPLIT_H_
#define VUD_PLATFORM_SPLIT_H_

#include <string>
#include <vector>

namespace vud {

// The pieces of `text` between the separators, in order, empty ones too:
// "a;;b" gives "a", "" and "b", and "" gives one empty piece.
std::vector<std::string> Split(const std::string& text, char separator);

}  // namespace vud

#endif  // VUD_PLATFORM_SPLIT_H_
