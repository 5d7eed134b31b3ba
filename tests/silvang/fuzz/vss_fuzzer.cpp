// libFuzzer target: bytes through the recording server message framing.
#include <cstddef>
#include <cstdint>

#include "playback_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  silvang_fuzz::FuzzVssStream(data, size);
  return 0;
}
