// The search action: argument 1 on the current drive, then on the other
// drives of the search path.
#ifndef VUD_SEEK_SEARCH_H_
#define VUD_SEEK_SEARCH_H_

#include "install/run_state.h"

namespace vud {

// What a search prints when no drive gave a target.
constexpr char kNotFoundMessage[] = "\nCould not locate directory, sorry.\n";

// Searches for argument 1; gives the exit status.
int RunSearch(RunState* state, int argc, const char* const* argv);

}  // namespace vud

#endif  // VUD_SEEK_SEARCH_H_
