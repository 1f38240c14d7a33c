// libFuzzer entry point; the target itself is in alike_target.cc.
#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vud::FuzzAlikeCycle(data, size);
  return 0;
}
