#pragma once
#include <cstddef>
#include <cstdint>

namespace devsim_test {
// Feeds one input to every parser of the SDK protocol and the simulator.
void FuzzOne(const uint8_t* data, size_t size);
}  // namespace devsim_test
