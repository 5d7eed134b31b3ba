#include "korvane/sound_format.h"

#include <cstdint>

namespace korvane {

bool SoundFormatFits(int sampleRate, int bits, int channels) {
  if (sampleRate < 1 || bits < 1 || channels < 1) return false;
  // The format record's fields: channels, bits and frame in 16 bits, byte rate in 32.
  constexpr int64_t kWordMax = 0xFFFF, kDwordMax = 0xFFFFFFFF;
  const int64_t frame = int64_t{bits} * channels / 8;
  return bits <= kWordMax && channels <= kWordMax && frame <= kWordMax && int64_t{sampleRate} * frame <= kDwordMax;
}

}  // namespace korvane
