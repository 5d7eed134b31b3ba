// ITU-T G.711 mu-law expansion written from the standard, apart from the
// players' decoders: what a mu-law code must play as.
#pragma once

#include <cstdint>

namespace zq_test {

inline int16_t MuLawSample(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

}  // namespace zq_test
