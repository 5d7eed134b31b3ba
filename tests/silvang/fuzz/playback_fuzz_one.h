// Fuzz entries of recording playback: bytes as a recording file through the
// reader, and bytes as a recording server's TCP stream through the framing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace silvang_fuzz {

void FuzzAviFile(const uint8_t* data, size_t size);
void FuzzVssStream(const uint8_t* data, size_t size);

}  // namespace silvang_fuzz
