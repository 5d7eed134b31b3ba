// libFuzzer entry over the boot-loader request parser (clang builds).
#include "fuzz/boot_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boot_fuzz::FuzzOne(data, size);
  return 0;
}
