// One input through the readers of device answers and files that the setting
// code applies: the read-back check and the time-zone rules (shared by the
// fuzzer and the smoke test).
#pragma once
#include <cstddef>
#include <cstdint>

namespace answer_fuzz {
void FuzzOne(const uint8_t* data, size_t size);
}
