// libFuzzer target: bytes through the TCP message framing and frame assembly.
#include <cstddef>
#include <cstdint>

#include "stream_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  silvang_fuzz::FuzzTcp(data, size);
  return 0;
}
