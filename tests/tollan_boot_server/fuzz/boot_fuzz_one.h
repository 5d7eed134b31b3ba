// One input through the boot-loader request parser and the reply built from it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace boot_fuzz {
void FuzzOne(const uint8_t* data, size_t size);
}
