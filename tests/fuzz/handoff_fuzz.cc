// libFuzzer entry point; the target itself is in fuzz_targets.cc.
#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vud::FuzzHandOffRunner(data, size);
  return 0;
}
