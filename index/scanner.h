// The drive scanner: writes the index file of every drive of the rescan set
// by walking the drive's tree, one directory at a time, through the current
// directory of the platform.
#ifndef VUD_INDEX_SCANNER_H_
#define VUD_INDEX_SCANNER_H_

#include <cstdint>

#include "install/run_state.h"

namespace vud {

// Rescans every drive of the run's rescan set, in letter order; gives the
// exit status: 2 when an index or the hand-off script could not be
// written, or an index misses a directory that could not be read.
int RescanDrives(RunState* state);

// Rescans one drive; false when a file it had to write was not written,
// or when the index misses a directory that could not be read. A drive
// that does not exist or is not ready writes nothing and fails at nothing.
bool RescanDrive(RunState* state, uint32_t drive);

// Enters the directory `name` (relative to the current directory, or "\\"
// for the root of the default drive), lists it, writes its line and walks
// its subdirectories, then goes back up. A directory that the host cannot
// read (an I/O error, a damaged or stale directory) is left out with all
// below it, and named in the run's problems. False when the host failed
// (no descriptor or memory left), or the root cannot be read: the walk
// then stops, and what it wrote is no index of the drive.
bool ScanDirectory(RunState* state, const char* name);

}  // namespace vud

#endif  // VUD_INDEX_SCANNER_H_
