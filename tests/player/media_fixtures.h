// Stream description records for the player tests.
#pragma once
#include <cstring>

#include "common/media_info.h"

// Fields not set here stay zero; tests of other codecs overwrite szCodecName in the returned copy.
inline VIDEO_MEDIA_INFO H264Info(int width = 352, int height = 288, int rate = 25) {
  VIDEO_MEDIA_INFO v{};
  std::strcpy(v.szCodecName, "H264");
  v.nWidth = width;
  v.nHeight = height;
  v.nFrameRate = rate;
  return v;
}

inline AUDIO_MEDIA_INFO PcmuInfo() {
  AUDIO_MEDIA_INFO a{};
  std::strcpy(a.szCodecName, "PCMU");
  a.nSampleRate = 8000;
  // Width of the decoded samples, not of the mu-law bytes: 320 bytes in give 640 out.
  a.nBitsPerSample = 16;
  a.nChannels = 1;
  return a;
}
