// The stream descriptions a player is opened with: the 536-byte video and
// 276-byte audio records, the older parameter records as base64 text, and the
// platform's 44-byte in-band header that may also lead a frame. Pure: the
// player stores what these build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/media_info.h"

namespace korvane {

#pragma pack(push, 4)
struct INBAND_STREAM_HEADER {
  uint32_t dwTag;        // kInbandStreamTag, the bytes "axoq"
  uint32_t dwHeaderLen;  // bytes from the header's start to the frame data
  char szCodecName[16];  // NUL-padded
  int32_t nWidthOrSampleRate;
  int32_t nHeightOrBits;
  int32_t nColorOrChannels;
  int32_t nFrameRateOrFifth;  // audio: the fifth word of AUDIO_MEDIA_INFO
  int32_t nBitRate;
};
#pragma pack(pop)
static_assert(sizeof(INBAND_STREAM_HEADER) == 44);
static_assert(offsetof(INBAND_STREAM_HEADER, szCodecName) == 8);
static_assert(offsetof(INBAND_STREAM_HEADER, nWidthOrSampleRate) == 24);
static_assert(offsetof(INBAND_STREAM_HEADER, nBitRate) == 40);

constexpr uint32_t kInbandStreamTag = 0x716F7861;  // "axoq"
constexpr int kVideoHeaderRefused = -999990;
constexpr int kAudioHeaderRefused = -999991;

// The player's video codec kind (0 MPEG-4, 1 H.264, 2 H.265) of a name,
// compared case-sensitively: "MP4V" or "MPEG" (4 characters), "H264" or
// "H.264", "H265" or "H.265". -1 for any other name.
int PlayerVideoCodecType(const char* name);

// A video description of `size` bytes: 421 or 424 characters of base64 (the
// older record), 536 (VIDEO_MEDIA_INFO), else an in-band header. 0, or
// kVideoHeaderRefused for text that decodes short or an in-band header of
// fewer than 44 bytes. The codec name is not judged here.
int ReadVideoDescription(const unsigned char* header, unsigned long size, VIDEO_MEDIA_INFO* out);
// An audio description: 74 or 76 characters of base64, 276 (AUDIO_MEDIA_INFO),
// else an in-band header. 0, or kAudioHeaderRefused.
int ReadAudioDescription(const unsigned char* header, unsigned long size, AUDIO_MEDIA_INFO* out);

// A frame that begins with the in-band tag: the header's length when it is
// 44 or more and no longer than the frame (the frame data follows it), -1
// for a damaged header; 0 when the frame has no tag.
int InbandHeaderLength(const uint8_t* frame, unsigned long len);

}  // namespace korvane
