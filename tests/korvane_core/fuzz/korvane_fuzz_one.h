// One input through the frame path (ring, start code, trailer sequence) and
// the base64 decoder; the libFuzzer target and the smoke test both call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane_fuzz {

void FuzzOne(const uint8_t* data, size_t size);

}  // namespace korvane_fuzz
