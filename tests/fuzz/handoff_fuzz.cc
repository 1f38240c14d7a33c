// libFuzzer entry point; the targets are in fuzz_targets.cc and
// handoff_reach.cc.
#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vud::FuzzHandOffRunner(data, size);
  vud::FuzzHandOffReach(data, size);
  return 0;
}
