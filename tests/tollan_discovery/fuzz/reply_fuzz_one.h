// One input through every reader of discovery texts (shared by the fuzzer and the smoke test).
#pragma once
#include <cstddef>
#include <cstdint>

namespace discovery_fuzz {
void FuzzOne(const uint8_t* data, size_t size);
}
