// Stream description records shared byte for byte by the RTSP client, the
// players and Tollan's live view. Little-endian, natural alignment. They belong to
// the libraries' public headers: valid C as well as C++.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZQ_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define ZQ_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

#pragma pack(push, 4)

typedef struct VIDEO_MEDIA_INFO {
  char szCodecName[256];  // "H264", "h264", "H265", "h265", ...
  int32_t nWidth;
  int32_t nHeight;
  int32_t nColorFormat;
  int32_t nFrameRate;
  int32_t nBitRate;
  uint8_t byConfig[256];  // codec configuration bytes
  int32_t nConfigLen;
} VIDEO_MEDIA_INFO;
ZQ_STATIC_ASSERT(sizeof(VIDEO_MEDIA_INFO) == 536, "layout");
ZQ_STATIC_ASSERT(offsetof(VIDEO_MEDIA_INFO, nWidth) == 256, "layout");
ZQ_STATIC_ASSERT(offsetof(VIDEO_MEDIA_INFO, nFrameRate) == 268, "layout");
ZQ_STATIC_ASSERT(offsetof(VIDEO_MEDIA_INFO, byConfig) == 276, "layout");
ZQ_STATIC_ASSERT(offsetof(VIDEO_MEDIA_INFO, nConfigLen) == 532, "layout");

typedef struct AUDIO_MEDIA_INFO {
  char szCodecName[256];  // "PCMU", "PCMA", "MPEG4-GENERIC", ...
  int32_t nSampleRate;
  int32_t nBitsPerSample;
  int32_t nChannels;
  int32_t nEncodeBits;
  int32_t nBitRate;
} AUDIO_MEDIA_INFO;
ZQ_STATIC_ASSERT(sizeof(AUDIO_MEDIA_INFO) == 276, "layout");
ZQ_STATIC_ASSERT(offsetof(AUDIO_MEDIA_INFO, nBitRate) == 272, "layout");

typedef struct STREAM_MEDIA_INFO {
  char szTag[32];  // "ZqKalvoner"
  int16_t sHasVideo;
  int16_t sHasAudio;
  VIDEO_MEDIA_INFO stVideo;
  AUDIO_MEDIA_INFO stAudio;
  uint8_t byReserved[512];
} STREAM_MEDIA_INFO;
ZQ_STATIC_ASSERT(sizeof(STREAM_MEDIA_INFO) == 1360, "layout");
ZQ_STATIC_ASSERT(offsetof(STREAM_MEDIA_INFO, stVideo) == 36, "layout");
ZQ_STATIC_ASSERT(offsetof(STREAM_MEDIA_INFO, stAudio) == 572, "layout");
ZQ_STATIC_ASSERT(offsetof(STREAM_MEDIA_INFO, byReserved) == 848, "layout");

#pragma pack(pop)

// Per-frame record of the RTSP client's data callback; its first 16 bytes are
// the player's PLAYER_FRAME_INFO.
typedef struct RTSP_FRAME_INFO {
  int32_t nType;  // video: 1 key frame, 0 other; audio: 1; description: 0
  double dTimeStamp;  // milliseconds
  void* pUser;
} RTSP_FRAME_INFO;
ZQ_STATIC_ASSERT(offsetof(RTSP_FRAME_INFO, dTimeStamp) == 8, "layout");
ZQ_STATIC_ASSERT(offsetof(RTSP_FRAME_INFO, pUser) == 16, "layout");
ZQ_STATIC_ASSERT(sizeof(RTSP_FRAME_INFO) == 24, "layout");

#define RTSP_DATA_VIDEO 0
#define RTSP_DATA_AUDIO 1
#define RTSP_DATA_MEDIA_INFO 2

#ifdef __cplusplus
constexpr char kStreamMediaInfoTag[] = "ZqKalvoner";
#endif
