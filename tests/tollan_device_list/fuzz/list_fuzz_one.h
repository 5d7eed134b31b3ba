// One input through the device list reader (shared by the fuzzer and the smoke test).
#pragma once
#include <cstddef>
#include <cstdint>

namespace export_fuzz {
void FuzzOne(const uint8_t* data, size_t size);
}
