// AAC frames as they arrive from a stream: with an ADTS header or raw, and the
// AudioSpecificConfig an MP4 track needs for them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

struct AacConfig {
  int object_type = 2;  // AAC LC
  int rate_index = -1;
  int channels = 0;
};

// Size of the ADTS header the frame starts with (7 or 9), 0 when it has none.
size_t AdtsHeaderSize(const uint8_t* data, size_t size);
// The configuration an ADTS header gives.
std::optional<AacConfig> ReadAdtsConfig(const uint8_t* data, size_t size);
// Channels of a raw frame from its first element (1 single channel, 2 channel pair), 0 when unknown.
int RawAacChannels(const uint8_t* data, size_t size);
// Index of a sampling rate in the AAC table; -1 when it has none. AacRateOf: the reverse.
int AacRateIndex(int rate);
int AacRateOf(int index);
// The two-byte AudioSpecificConfig.
std::vector<uint8_t> AudioSpecificConfig(const AacConfig& config);

}  // namespace ostrel
