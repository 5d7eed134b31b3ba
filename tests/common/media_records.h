// Stream description records for decoder tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/media_info.h"

namespace zq_test {

// A video record at 25 frames a second, with configuration bytes when given.
inline VIDEO_MEDIA_INFO VideoRecord(const char* codec, int w, int h, const std::vector<uint8_t>& config = {}) {
  VIDEO_MEDIA_INFO info{};
  std::snprintf(info.szCodecName, sizeof info.szCodecName, "%s", codec);
  info.nWidth = w;
  info.nHeight = h;
  info.nFrameRate = 25;
  info.nConfigLen = static_cast<int>(config.size());
  if (!config.empty()) std::memcpy(info.byConfig, config.data(), config.size());
  return info;
}

// An audio record of that codec and PCM format.
inline AUDIO_MEDIA_INFO AudioRecord(const char* codec, int rate, int bits, int channels) {
  AUDIO_MEDIA_INFO info{};
  std::snprintf(info.szCodecName, sizeof info.szCodecName, "%s", codec);
  info.nSampleRate = rate;
  info.nBitsPerSample = bits;
  info.nChannels = channels;
  return info;
}

}  // namespace zq_test
