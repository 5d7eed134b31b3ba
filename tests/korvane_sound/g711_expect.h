// A G.711 u-law test stream and the 16-bit PCM a sound output plays for it.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/g711.h"

namespace korvane::test {

// n u-law codes of a saw tone that never repeats within 16000 samples.
inline std::vector<uint8_t> UlawSaw(size_t n) {
  std::vector<uint8_t> codes(n);
  for (size_t i = 0; i < n; ++i) codes[i] = G711::ULawEncode(short(((i * 53) % 16000) * 2 - 16000));
  return codes;
}

// Little-endian PCM of codes [from, to) decoded and scaled by gain.
inline std::vector<uint8_t> PlayedPcm(const std::vector<uint8_t>& codes, size_t from, size_t to, double gain) {
  std::vector<uint8_t> pcm;
  for (size_t i = from; i < to; ++i) {
    const short s = short(short(G711::ULawDecode(codes[i])) * gain);
    pcm.push_back(uint8_t(s & 0xFF));
    pcm.push_back(uint8_t(uint16_t(s) >> 8));
  }
  return pcm;
}

}  // namespace korvane::test
