// ZqRtspClientLib: RTSP pull client with a C interface. Sessions hand whole
// video access units (Annex-B), audio frames and a stream description to the
// caller's data callback, on the session's own thread. Valid C and C++;
// handles are 32-bit (LONG) on every platform.
#pragma once
#include "common/media_info.h"
#include "platform/win32/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results.
#define RTSP_ERR_NOT_INIT (-800000)
#define RTSP_ERR_WSA_STARTUP (-799999)
#define RTSP_ERR_THREAD_START (-799998)
#define RTSP_ERR_BAD_HANDLE (-799997)
#define RTSP_ERR_BAD_STREAM (-2)
#define RTSP_ERR_NO_MEMORY (-3)

// Status events.
#define RTSP_EVENT_DESCRIBE_FAILED 10001

// Transports.
#define RTSP_TRANSPORT_UDP 0
#define RTSP_TRANSPORT_TCP 1
#define RTSP_TRANSPORT_MULTICAST 2

// nDataType: RTSP_DATA_VIDEO (0), RTSP_DATA_AUDIO (1), RTSP_DATA_MEDIA_INFO (2), see media_info.h.
// The buffer and the record live only during the call; the result is ignored.
typedef int (*RtspDataCallBack)(LONG lHandle, int nDataType, unsigned char* pBuffer, int nBufSize,
                                RTSP_FRAME_INFO* pFrameInfo);
// nEvent: RTSP_EVENT_DESCRIBE_FAILED with nParam 0.
typedef int (*RtspStatusEventCallBack)(LONG lHandle, int nEvent, int nParam, void* pUser);

__attribute__((visibility("default"))) int ZQ_RTSP_CLINET_LIB_InitLib(void);
__attribute__((visibility("default"))) int ZQ_RTSP_CLINET_LIB_ReleaseLib(void);
__attribute__((visibility("default"))) int ZQ_RTSP_CLINET_LIB_SetStatusEventCallBack(RtspStatusEventCallBack cb,
                                                                                     void* pUser);
// stream 0 "/mpeg4" (multicast "/mcast1"), 1 "/mpeg4cif" (multicast "/mcast2").
__attribute__((visibility("default"))) int ZQ_RTSP_CLINET_LIB_RealPlay(int nStream, const char* szIp,
                                                                       const char* szUser, const char* szPassword,
                                                                       int nTransport, int nPort, RtspDataCallBack cb,
                                                                       void* pUserData);
__attribute__((visibility("default"))) int ZQ_RTSP_CLINET_LIB_RealPlayByUrl(const char* szUrl, const char* szUser,
                                                                            const char* szPassword, int nTransport,
                                                                            RtspDataCallBack cb, void* pUserData);
// type 0 "/video1", 1 "/video2", 2 "/audio", other: no path.
__attribute__((visibility("default"))) int ZQ_RTSP_CLINET_LIB_RealPlayBySimple(const char* szIp, const char* szUser,
                                                                               const char* szPassword,
                                                                               RtspDataCallBack cb, int nType,
                                                                               int nPort, int nTransport,
                                                                               void* pUserData, int nReserved);
__attribute__((visibility("default"))) int ZQ_RTSP_CLINET_LIB_StopRealPlay(LONG lHandle);
__attribute__((visibility("default"))) int ZQ_RTSP_CLINET_LIB_StopAllRealPlay(void);
// Copy the session's current VIDEO_MEDIA_INFO (536 bytes) / AUDIO_MEDIA_INFO (276 bytes) into pOut when not null.
__attribute__((visibility("default"))) int ZQ_RTSP_CLINET_LIB_GetVideoParam(LONG lHandle, void* pOut);
__attribute__((visibility("default"))) int ZQ_RTSP_CLINET_LIB_GetAudioParam(LONG lHandle, void* pOut);

#ifdef __cplusplus
}
#endif
