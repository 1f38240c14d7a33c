/*
 * Counts the calling thread's affinity mask on Linux, else asks the standard library.
 */
#include "platform/processors.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <thread>

namespace vud {

int UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  // This gives 0 when the number cannot be told.
  unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace vud
