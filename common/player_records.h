/* The frame and picture records of the two player libraries' C interfaces,
   and their decode callback. */
#pragma once
#include <stdint.h>

#include "platform/win32/types.h"

#pragma pack(push, 4)
/* Passed with each encoded frame. */
typedef struct {
  int32_t nFrameFlag; /* video: 1 key frame, 0 other; audio: any */
  int32_t nReserved;  /* not read */
  double dTimeStamp;  /* milliseconds */
} PLAYER_FRAME_INFO;

/* Handed to the decode callback with each picture or block of sound; what each
   player fills in is told beside its interface. */
typedef struct {
  int32_t nWidth;
  int32_t nHeight;
  int32_t nStamp;
  int32_t nKeyFlag;
  int32_t nFrameRate;
  int32_t nType; /* 1 video, 0 audio */
  int32_t nStride[4];
} FRAME_INFO;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(PLAYER_FRAME_INFO) == 16, "PLAYER_FRAME_INFO is 16 bytes");
static_assert(sizeof(FRAME_INFO) == 40, "FRAME_INFO is 40 bytes");
extern "C" {
#endif

/* data: a decoded-picture record (common/decoded_picture.h) or PCM. The
   buffers live only during the call. */
typedef int (*DecCallBack)(LONG id, char* data, LONG length, FRAME_INFO* info, void* user, LONG reserved);

#ifdef __cplusplus
}
#endif
