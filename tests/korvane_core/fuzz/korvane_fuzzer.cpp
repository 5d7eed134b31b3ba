// libFuzzer entry (clang builds with -fsanitize=fuzzer).
#include <cstddef>
#include <cstdint>

#include "korvane_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvane_fuzz::FuzzOne(data, size);
  return 0;
}
