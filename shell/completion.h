// Candidates for completing the word of a `vud` command line: the options
// that begin with it, or the index paths of the current drive that contain
// it, so that a user sees where a fragment leads before jumping.
#ifndef VUD_SHELL_COMPLETION_H_
#define VUD_SHELL_COMPLETION_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vud {

// More would only scroll past; a longer fragment narrows them down.
constexpr size_t kMaxCandidates = 100;

// An empty word or one that begins with "/" gives the options it begins
// (without regard to case); any other word the lines of the default drive's
// index that contain it folded, in index order, at most kMaxCandidates.
std::vector<std::string> CompleteWord(Platform* platform,
                                      const std::string& word);

}  // namespace vud

#endif  // VUD_SHELL_COMPLETION_H_
