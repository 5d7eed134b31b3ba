// A G.711 u-law test stream and the 16-bit PCM a sound output plays for it.
#pragma once

#include <algorithm>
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

// Whether played (little-endian PCM) holds want whole and in order, silence
// left out of both: a live player fills its output only a little ahead of the
// card, and a loaded machine may let it run dry between two blocks.
inline bool HoldsIgnoringSilence(const std::vector<uint8_t>& played, const std::vector<uint8_t>& want) {
  auto sounding = [](const std::vector<uint8_t>& pcm) {
    std::vector<int16_t> s;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
      if (const auto v = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8); v != 0) s.push_back(v);
    return s;
  };
  const std::vector<int16_t> got = sounding(played), w = sounding(want);
  return std::search(got.begin(), got.end(), w.begin(), w.end()) != got.end();
}

}  // namespace korvane::test
