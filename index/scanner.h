// The drive scanner: writes the index file of every drive of the rescan set.
#ifndef VUD_INDEX_SCANNER_H_
#define VUD_INDEX_SCANNER_H_

#include "cli/run_state.h"

namespace vud {

// Rescans every drive of the run's rescan set; gives the exit status.
int RescanDrives(RunState* state);

}  // namespace vud

#endif  // VUD_INDEX_SCANNER_H_
