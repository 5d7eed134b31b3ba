/*
 * Reads just enough of an AAC frame to describe its track, and packs that description into the two
 * bytes an MP4 track carries. Rates travel as indexes into kRates, shared by the ADTS and
 * AudioSpecificConfig layouts.
 */
#include "outside/ostrel/aac_frames.h"

namespace ostrel {

size_t AdtsHeaderSize(const uint8_t* data, size_t size) {
  // The mask skips the MPEG version and protection bits but requires the layer bits to be zero, so
  // 0xF1 and 0xF9 both pass.
  if (size < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) return 0;
  size_t header = (data[1] & 1) ? 7 : 9;  // protection absent: no CRC
  return size >= header ? header : 0;
}

std::optional<AacConfig> ReadAdtsConfig(const uint8_t* data, size_t size) {
  if (AdtsHeaderSize(data, size) == 0) return std::nullopt;
  AacConfig c;
  // ADTS stores the object type less one: stored 1 gives 2, AAC LC.
  c.object_type = (data[2] >> 6) + 1;
  c.rate_index = (data[2] >> 2) & 0x0F;
  c.channels = ((data[2] & 1) << 2) | (data[3] >> 6);
  if (c.rate_index > 12 || c.channels == 0) return std::nullopt;
  return c;
}

int RawAacChannels(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] >> 5) {  // id_syn_ele of the first element
    case 0:                // single channel element
      return 1;
    case 1:  // channel pair element
      return 2;
    default:
      return 0;
  }
}

namespace {
constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
}

int AacRateIndex(int rate) {
  for (int i = 0; i < 13; ++i)
    if (kRates[i] == rate) return i;
  return -1;
}

int AacRateOf(int index) { return index >= 0 && index < 13 ? kRates[index] : 0; }

std::vector<uint8_t> AudioSpecificConfig(const AacConfig& c) {
  // Five bits of type, four of rate index, four of channels, three zero: LC, 8000 Hz (index 11),
  // mono gives 0x1588.
  unsigned bits = (static_cast<unsigned>(c.object_type) << 11) | (static_cast<unsigned>(c.rate_index) << 7) |
                  (static_cast<unsigned>(c.channels) << 3);
  return {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
}

}  // namespace ostrel
