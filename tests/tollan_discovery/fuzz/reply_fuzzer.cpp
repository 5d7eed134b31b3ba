// libFuzzer entry over the discovery readers (clang builds).
#include "fuzz/reply_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  discovery_fuzz::FuzzOne(data, size);
  return 0;
}
