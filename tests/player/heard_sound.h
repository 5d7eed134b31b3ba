// Finding the mu-law frames a test sent in what SDL's disk driver played.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/common/disk_audio.h"

// Frame f of a test's sound: 320 mu-law bytes (40 ms), no run of them repeated in nearby frames.
inline std::vector<uint8_t> NumberedMuLawFrame(int f) {
  std::vector<uint8_t> frame(320);
  for (int i = 0; i < 320; ++i) frame[i] = static_cast<uint8_t>((f * 320 + i) * 7 % 251);
  return frame;
}

// The 16-bit samples the driver has played so far.
inline std::vector<int16_t> HeardSamples(const zq_test::DiskAudio& disk) {
  const std::vector<uint8_t> bytes = disk.Bytes();
  std::vector<int16_t> heard(bytes.size() / 2);
  if (!heard.empty()) std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
  return heard;
}

// True when heard holds the 320 samples of want from `from` on, scaled by gain, in a row (each within 1).
inline bool HoldsFrame(const std::vector<int16_t>& heard, const std::vector<int16_t>& want, size_t from, double gain) {
  for (size_t at = 0; at + 320 <= heard.size(); ++at) {
    size_t n = 0;
    while (n < 320 && std::abs(heard[at + n] - static_cast<int>(want[from + n] * gain)) <= 1) ++n;
    if (n == 320) return true;
  }
  return false;
}
