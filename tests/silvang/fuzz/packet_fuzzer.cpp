// libFuzzer target: stream packets through the checks, the pool and its frame assemblers.
#include <cstddef>
#include <cstdint>

#include "stream_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  silvang_fuzz::FuzzPackets(data, size);
  return 0;
}
