// Candidates for completing a word of a `vud` command line: the options and
// the function's own words that begin with it, or the directories that a
// fragment reaches, so that a user sees where a fragment leads and lands
// exactly on the one chosen.
#ifndef VUD_SHELL_COMPLETION_H_
#define VUD_SHELL_COMPLETION_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vud {

// More would only scroll past; a longer fragment narrows them down.
constexpr size_t kMaxCandidates = 100;

// What a fragment completes to.
enum class Completed {
  kHostPath,   // the host directory, named as on disk: choosing one goes
               // exactly there (what the shells that show any candidate take)
  kIndexLine,  // the index line itself, for a shell that keeps only the
               // candidates that begin with the word typed
};

// An empty word gives every option and word of the function; one that
// begins with "/" the options that it begins, without regard to case; one
// that begins with "-" the function's words that it begins, or, when it
// begins none, what a fragment gives. A fragment gives the index lines of
// the default drive that hold it folded, in index order, or, when none
// does, those of the drives of the search path, each in letter order; at
// most kMaxCandidates. As host paths, a line whose directory is not there
// is passed over.
std::vector<std::string> CompleteWord(Platform* platform,
                                      const std::string& word,
                                      Completed form = Completed::kHostPath);

}  // namespace vud

#endif  // VUD_SHELL_COMPLETION_H_
