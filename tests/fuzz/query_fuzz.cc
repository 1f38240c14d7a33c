// libFuzzer entry point; the target itself is in query_target.cc.
#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vud::FuzzPickQuery(data, size);
  return 0;
}
