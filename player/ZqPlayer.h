// ZqPlayer: a decoding and rendering player, one player per window.
//
// Every function returns an int: 0 or a positive id on success, a negative
// code on failure. Ids are counters, unique among live players.
#pragma once
#include <stdint.h>
#include <wchar.h>

#include "platform/win32/types.h"

#define PLAYER_ERR_NOT_INIT (-999999)         // ZQ_PLAYER_Init not called (or released)
#define PLAYER_ERR_BAD_ID (-999998)           // no player with that id
#define PLAYER_ERR_FAILED (-100000)           // null argument, unusable window, failed creation
#define PLAYER_ERR_BUFFER_FULL (-1000011)     // video input ring full or missing
#define PLAYER_ERR_DECODER_STOPPED (-999993)  // InputMouseEvent: decoder thread not running

#define ZQ_PLAYER_API __attribute__((visibility("default")))

#ifndef ZQ_BSTR_DEFINED
#define ZQ_BSTR_DEFINED
// A wide string allocated by the library with malloc; the caller frees it with free().
typedef wchar_t* BSTR;
#endif

// PLAYER_FRAME_INFO is passed with each encoded frame. FRAME_INFO, handed to
// the decode callback with each presented picture, holds the width, the
// height, 0, 0, the frame rate (measured input rate, else the stream's, else
// 25), 1 (video) and zero strides.
#include "common/player_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// DecCallBack (common/player_records.h): data is the decoded-picture record;
// length: width x height. Runs on the player's video render thread.

// A QR code text found in the picture that differs from the last one reported.
typedef int (*QRcodeCallBack)(LONG id, const char* text, void* user);

ZQ_PLAYER_API int ZQ_PLAYER_Init(void);
ZQ_PLAYER_API int ZQ_PLAYER_ReleaseAll(void);
ZQ_PLAYER_API int ZQ_PLAYER_CreatePlayer(HWND hWnd);
ZQ_PLAYER_API int ZQ_PLAYER_DeletePlayer(LONG id);
ZQ_PLAYER_API int ZQ_PLAYER_ReleaseWithoutWait(LONG id);
ZQ_PLAYER_API int ZQ_PLAYER_SetDecCallBack(LONG id, DecCallBack fn, void* user);
// mediaType: nonzero video (VIDEO_MEDIA_INFO, 536 bytes), 0 audio (AUDIO_MEDIA_INFO, 276 bytes).
ZQ_PLAYER_API int ZQ_PLAYER_SetupDecoder(LONG id, int mediaType, void* info, int infoSize);
ZQ_PLAYER_API int ZQ_PLAYER_DecodeFrame(LONG id, int mediaType, unsigned char* data, int size, PLAYER_FRAME_INFO* info,
                                        int infoSize);
ZQ_PLAYER_API int ZQ_PLAYER_CloseDecoder(LONG id, int mediaType);
ZQ_PLAYER_API int ZQ_PLAYER_ReadOneFrame(LONG id, void* buf, int* size);
ZQ_PLAYER_API int ZQ_PLAYER_RefreshSurface(int flag);
ZQ_PLAYER_API int ZQ_PLAYER_SetPlayMode(LONG id, int mode);
ZQ_PLAYER_API int ZQ_PLAYER_GetPlayMode(LONG id);
ZQ_PLAYER_API int ZQ_PLAYER_SetPlayOn(LONG id, int on);
ZQ_PLAYER_API int ZQ_PLAYER_SetAudioOn(LONG id);
ZQ_PLAYER_API int ZQ_PLAYER_SetAudioOff(void);
ZQ_PLAYER_API int ZQ_PLAYER_SetVolume(LONG id, int volume);
ZQ_PLAYER_API int ZQ_PLAYER_GetVolume(LONG id, int* volume);
ZQ_PLAYER_API int ZQ_PLAYER_SetFullFillStatus(LONG id, int on);
ZQ_PLAYER_API int ZQ_PLAYER_GetFullFillStatus(LONG id);
ZQ_PLAYER_API int ZQ_PLAYER_InputMouseEvent(LONG id, UINT msg, WPARAM wParam, LPARAM lParam);
ZQ_PLAYER_API int ZQ_PLAYER_SetZoomRectOn(LONG id, int level);
ZQ_PLAYER_API int ZQ_PLAYER_GetZoomRectStatus(LONG id);
ZQ_PLAYER_API int ZQ_PLAYER_SetMotionDetectConfigOn(LONG id, int on);
ZQ_PLAYER_API int ZQ_PLAYER_SetMotionDetectConfig(LONG id, int columns, int rows, const char* grid);
ZQ_PLAYER_API int ZQ_PLAYER_GetMotionDetectConfigString(LONG id, BSTR* grid);
// kind 0 YUV, 1 JPEG, 2 BMP (files named in the folder path), 3 JPEG named by path; the path is UTF-8.
ZQ_PLAYER_API int ZQ_PLAYER_SnapShot(LONG id, int kind, const char* path);
ZQ_PLAYER_API int ZQ_PLAYER_SetRecordStatus(LONG id, int on);
ZQ_PLAYER_API int ZQ_PLAYER_SetTalkStatus(LONG id, int on);
ZQ_PLAYER_API int ZQ_PLAYER_SetShowIco(LONG id, int on);
ZQ_PLAYER_API int ZQ_PLAYER_SetFlipType(LONG id, int type);
ZQ_PLAYER_API int ZQ_PLAYER_SetContrast(LONG id, int a, int b, int c);
ZQ_PLAYER_API int ZQ_PLAYER_GetContrast(void);
ZQ_PLAYER_API int ZQ_PLAYER_SetGamma(LONG id, int value, int on);
ZQ_PLAYER_API int ZQ_PLAYER_GetGamma(LONG id, int a, int b);
ZQ_PLAYER_API int ZQ_PLAYER_SetBufferTick(LONG id, int ms);
ZQ_PLAYER_API int ZQ_PLAYER_ClearBufferTick(LONG id);
ZQ_PLAYER_API int ZQ_PLAYER_SetBufferCount(LONG id, int count);
ZQ_PLAYER_API int ZQ_PLAYER_SetQRcodeScan(LONG id, int on, QRcodeCallBack fn, void* user);

#ifdef __cplusplus
}
#endif
