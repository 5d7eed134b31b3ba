// libFuzzer entry over the SDK protocol and simulator parsers.
#include "fuzz/wire_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  devsim_test::FuzzOne(data, size);
  return 0;
}
