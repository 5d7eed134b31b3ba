// Fuzz entries of the stream path: packets through the checks and the pool,
// and bytes through the TCP framing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace silvang_fuzz {

void FuzzPackets(const uint8_t* data, size_t size);
void FuzzTcp(const uint8_t* data, size_t size);

}  // namespace silvang_fuzz
