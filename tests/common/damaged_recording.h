// Damage done to a recording in the platform's layout (fixed header, chunks,
// "idx1"), in place: one chunk's length or id, or random bytes over a stretch
// of the data. The index stays as the recorder wrote it.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace zq_test {

// The file position of video chunk n's head (counted from 0); 0 when there is none.
inline size_t VideoChunkHead(const std::vector<uint8_t>& avi, int n) {
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &avi[at], 4);
    return v;
  };
  if (avi.size() < 88) return 0;
  const size_t header = u32(56) == 2 ? 9896 : 5672, movi = header - 4;
  const size_t end = movi + u32(header - 8);
  int video = -1;
  for (size_t at = header; at + 8 <= end && at + 8 <= avi.size(); at += 8 + u32(at + 4))
    if (std::memcmp(&avi[at], "00dc", 4) == 0 && ++video == n) return at;
  return 0;
}

enum class Damage {
  kLengthPastTheLimit,  // far longer than any chunk
  kLengthPastTheData,   // longer than what is left of the data
  kLengthShort,         // a few bytes short of the chunk
  kId,                  // the chunk id spoilt
  kRandomBytes,         // random bytes from inside the chunk before it over `span` bytes
};

// Damages video chunk n; false when the file has no such chunk.
inline bool DamageVideoChunk(std::vector<uint8_t>& avi, int n, Damage d, size_t span = 0, unsigned seed = 7) {
  const size_t at = VideoChunkHead(avi, n);
  if (at == 0) return false;
  uint32_t len;
  std::memcpy(&len, &avi[at + 4], 4);
  auto put = [&](uint32_t v) { std::memcpy(&avi[at + 4], &v, 4); };
  switch (d) {
    case Damage::kLengthPastTheLimit:
      put(0x7FFFFFF0u);
      break;
    case Damage::kLengthPastTheData:
      put(uint32_t(avi.size() - at));
      break;
    case Damage::kLengthShort:
      put(len > 4 ? len - 4 : 0);
      break;
    case Damage::kId:
      avi[at] = 'x';
      break;
    case Damage::kRandomBytes: {
      std::mt19937 random(seed);
      const size_t from = at > 6 ? at - 6 : at;
      for (size_t i = from; i < from + span && i < avi.size(); ++i) avi[i] = uint8_t(random());
      break;
    }
  }
  return true;
}

}  // namespace zq_test
