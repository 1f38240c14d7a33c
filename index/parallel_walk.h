// The walk of a drive in several threads: each directory is opened, listed
// and given its lines by whichever thread gets to it, the nearest to what
// is written next first, and what they made is written in the walk's
// order, so that the index, the console and the problems get exactly what
// the walk in one thread (ScanDirectory) gives them.
#ifndef VUD_INDEX_PARALLEL_WALK_H_
#define VUD_INDEX_PARALLEL_WALK_H_

#include <cstdint>

#include "platform/host.h"
#include "install/run_state.h"

namespace vud {

// Walks the tree of `drive`, the default drive, from its root, in the
// threads that the platform's walk plan allows, the caller's among them,
// and writes what ScanDirectory(state, "\\") writes. False when the host
// failed, or the root could not be read: *failure then says where and why,
// and nothing after that point was written.
bool WalkInThreads(RunState* state, uint32_t drive, HostFailure* failure);

}  // namespace vud

#endif  // VUD_INDEX_PARALLEL_WALK_H_
