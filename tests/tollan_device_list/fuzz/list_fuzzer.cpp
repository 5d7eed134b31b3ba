// libFuzzer entry over the device list reader (clang builds).
#include "fuzz/list_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  export_fuzz::FuzzOne(data, size);
  return 0;
}
