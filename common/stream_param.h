// The stream parameter records the page hands to SetupDecode (base64 text),
// the two older layouts still accepted, and the conversion between them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqcommon {

#pragma pack(push, 1)
struct VIDEO_STREAM_PARAM {
  char codec[32];           // "MP4V..."/"MPEG..." or "H264..."/"H.264..."
  int32_t width;
  int32_t height;
  int32_t colors;           // the decoder reports the display's bits per pixel here
  int32_t framerate;
  int32_t bitrate;
  uint8_t vol_data[256];    // configuration bytes (VOL header or parameter sets)
  int32_t vol_length;       // 0 or 18..256
};
struct AUDIO_STREAM_PARAM {
  char codec[32];           // "PCMU"/"G711"/"G.711" or "MPEG4-GENERIC"/"AACG4-GENERIC"/"AAC"/"MP4A"
  int32_t samplerate;
  int32_t bitspersample;
  int32_t channels;
  int32_t framerate;
  int32_t bitrate;
};
struct OLD_VIDEO_STREAM_PARAM {
  int32_t reserved;
  char codec[32];
  int32_t width;
  int32_t height;
  int32_t framerate;
  int32_t unused;
  int32_t bitrate;
  uint8_t vol_data[256];
  int32_t vol_length;
};
struct OLD_AUDIO_STREAM_PARAM {
  int32_t reserved;
  char codec[32];
  int32_t samplerate;
  int32_t bitspersample;
  int32_t channels;
  int32_t bitrate;
  int32_t framerate;
};
#pragma pack(pop)
static_assert(sizeof(VIDEO_STREAM_PARAM) == 312 && offsetof(VIDEO_STREAM_PARAM, vol_length) == 308);
static_assert(offsetof(VIDEO_STREAM_PARAM, vol_data) == 52);
static_assert(sizeof(AUDIO_STREAM_PARAM) == 52 && offsetof(AUDIO_STREAM_PARAM, bitrate) == 48);
static_assert(sizeof(OLD_VIDEO_STREAM_PARAM) == 316 && offsetof(OLD_VIDEO_STREAM_PARAM, vol_length) == 312);
static_assert(offsetof(OLD_VIDEO_STREAM_PARAM, vol_data) == 56);
static_assert(sizeof(OLD_AUDIO_STREAM_PARAM) == 56 && offsetof(OLD_AUDIO_STREAM_PARAM, framerate) == 52);

void ConvertOldStreamParam(OLD_VIDEO_STREAM_PARAM oldVideo, OLD_AUDIO_STREAM_PARAM oldAudio, VIDEO_STREAM_PARAM* video,
                           AUDIO_STREAM_PARAM* audio);

// A record from the page's base64 text; datalen (the record's length in bytes)
// chooses the layout: 312 / 52 the current one, any other the older one.
// Text that decodes short leaves the rest zero.
VIDEO_STREAM_PARAM DecodeVideoStreamParam(const char* text, int datalen);
AUDIO_STREAM_PARAM DecodeAudioStreamParam(const char* text, int datalen);

}  // namespace zqcommon
