// Stream description records shared byte for byte by the RTSP client, the
// players and Tollan's live view. Little-endian, natural alignment.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

struct VIDEO_MEDIA_INFO {
  char szCodecName[256];  // "H264", "h264", "H265", "h265", ...
  int32_t nWidth;
  int32_t nHeight;
  int32_t nColorFormat;
  int32_t nFrameRate;
  int32_t nBitRate;
  uint8_t byConfig[256];  // codec configuration bytes
  int32_t nConfigLen;
};
static_assert(sizeof(VIDEO_MEDIA_INFO) == 536);
static_assert(offsetof(VIDEO_MEDIA_INFO, nWidth) == 256);
static_assert(offsetof(VIDEO_MEDIA_INFO, nFrameRate) == 268);
static_assert(offsetof(VIDEO_MEDIA_INFO, byConfig) == 276);
static_assert(offsetof(VIDEO_MEDIA_INFO, nConfigLen) == 532);

struct AUDIO_MEDIA_INFO {
  char szCodecName[256];  // "PCMU", "PCMA", "MPEG4-GENERIC", ...
  int32_t nSampleRate;
  int32_t nBitsPerSample;
  int32_t nChannels;
  int32_t nEncodeBits;
  int32_t nBitRate;
};
static_assert(sizeof(AUDIO_MEDIA_INFO) == 276);
static_assert(offsetof(AUDIO_MEDIA_INFO, nBitRate) == 272);

struct STREAM_MEDIA_INFO {
  char szTag[32];  // "ZqKalvoner"
  int16_t sHasVideo;
  int16_t sHasAudio;
  VIDEO_MEDIA_INFO stVideo;
  AUDIO_MEDIA_INFO stAudio;
  uint8_t byReserved[512];
};
static_assert(sizeof(STREAM_MEDIA_INFO) == 1360);
static_assert(offsetof(STREAM_MEDIA_INFO, stVideo) == 36);
static_assert(offsetof(STREAM_MEDIA_INFO, stAudio) == 572);
static_assert(offsetof(STREAM_MEDIA_INFO, byReserved) == 848);

#pragma pack(pop)

// Per-frame record of the RTSP client's data callback; its first 16 bytes are
// the player's PLAYER_FRAME_INFO.
struct RTSP_FRAME_INFO {
  int32_t nType;  // video: 1 key frame, 0 other; audio: 1; description: 0
  double dTimeStamp;  // milliseconds
  void* pUser;
};
static_assert(offsetof(RTSP_FRAME_INFO, dTimeStamp) == 8);
static_assert(offsetof(RTSP_FRAME_INFO, pUser) == 16);
static_assert(sizeof(RTSP_FRAME_INFO) == 24);

constexpr int RTSP_DATA_VIDEO = 0;
constexpr int RTSP_DATA_AUDIO = 1;
constexpr int RTSP_DATA_MEDIA_INFO = 2;
constexpr char kStreamMediaInfoTag[] = "ZqKalvoner";
