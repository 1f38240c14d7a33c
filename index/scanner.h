// The drive scanner: writes the index file of every drive of the rescan set
// by walking the drive's tree, one directory at a time, through the current
// directory of the platform.
#ifndef VUD_INDEX_SCANNER_H_
#define VUD_INDEX_SCANNER_H_

#include <cstdint>

#include "platform/run_state.h"

namespace vud {

// Rescans every drive of the run's rescan set, in letter order; gives the
// exit status: 2 when an index or the hand-off script could not be written.
int RescanDrives(RunState* state);

// Rescans one drive; false when a file it had to write was not written. A
// drive that does not exist or is not ready writes nothing and fails at
// nothing.
bool RescanDrive(RunState* state, uint32_t drive);

// Enters the directory `name` (relative to the current directory, or "\\"
// for the root of the default drive), writes its line and walks its
// subdirectories, then goes back up. False when the host failed (no
// descriptor or memory left, an I/O error): the walk then stops, and what
// it wrote is no index of the drive.
bool ScanDirectory(RunState* state, const char* name);

}  // namespace vud

#endif  // VUD_INDEX_SCANNER_H_
