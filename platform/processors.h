// How many processors the program may run on at once.
#ifndef VUD_PLATFORM_PROCESSORS_H_
#define VUD_PLATFORM_PROCESSORS_H_

namespace vud {

// The processors that this process is allowed to run on (a process started
// with a smaller set, as by taskset or a container, sees that set), at
// least 1.
int UsableProcessors();

}  // namespace vud

#endif  // VUD_PLATFORM_PROCESSORS_H_
