/* Korvane's C interface: a player per port that shows pushed camera streams
   or AVI recordings in a registered window surface and plays their sound. */
#pragma once

#include <stdbool.h>

#include "common/player_records.h"
#include "platform/win32/types.h"

/* Keeps the entry points exported even when the library is built with hidden symbols by default. */
#define KVW_API __attribute__((visibility("default")))

/* `long` is the platform's own (64 bits here, where ZqPlayer's LONG is 32):
   hosts build against this header with the same compiler, so both sides
   agree; ports and results stay within 32-bit values. */

#define KVW_VERSION 1306201800

#define KVW_ERR_NULL_HEADER (-100000)
#define KVW_ERR_UNKNOWN_PORT (-999989)

typedef long (*StatusEventCallBack)(long port, long event, char* text, void* user);
/* Carries no user pointer, unlike StatusEventCallBack, so a host has to reach its own state
   another way. */
typedef long (*DisplayFinishCallBack)(long, long, long);

#ifdef __cplusplus
extern "C" {
#endif

/* C linkage exports these plain names without parameter types: a host built against an older
   signature still links after a parameter changes and then passes wrong arguments. Change the
   declarations only together with the hosts. */
KVW_API int IP_KVW_Init(void);
KVW_API int IP_KVW_CloseAll(void);
KVW_API int IP_KVW_ReleaseAll(void);
KVW_API long IP_KVW_GetVersion(void);
KVW_API long IP_KVW_SetLogToFile(unsigned long flags, char* dir, int reserved);

KVW_API int IP_KVW_OpenStream(long port, int decoderKind, unsigned char* header, unsigned long size, int isAudio,
                              unsigned long poolSize);
KVW_API int IP_KVW_CloseStream(long port);
KVW_API int IP_KVW_DeleteStream(long port);
KVW_API int IP_KVW_Stop(long port);
KVW_API int IP_KVW_SetPlayMode(long port, int nMode);
KVW_API int IP_KVW_GetPlayMode(long port);
KVW_API int IP_KVW_SetBufferTick(long port, int ms);
/* The count is a 64-bit long while CAudioPlayer::GetBufferCount fills an int: convert the value,
   since a cast pointer would leave the upper four bytes unset. */
KVW_API int IP_KVW_GetBufferCount(long port, long* count);
/* For an audio stream player this empties the decoder's input ring only, so sound already decoded
   still plays. */
KVW_API int IP_KVW_ClearBuffer(long port);
KVW_API int IP_KVW_BufferIsFull(long port, int frames);
KVW_API int IP_KVW_SwitchVideo(long oldPort, long newPort);
KVW_API int IP_KVW_SetVideoOn(long port, int on);

KVW_API int IP_KVW_Play(long port, HWND hWnd);
KVW_API int IP_KVW_PlayByArea(long port, HWND hWnd, RECT area);
KVW_API int IP_KVW_SetPlayBackMode(long port, int on);
KVW_API long IP_KVW_RefreshSurface(long port);

KVW_API int IP_KVW_SetDecCallBack(long port, DecCallBack fn, void* user);
KVW_API long IP_KVW_SetStatusEventCallBack(long port, StatusEventCallBack fn, void* user);
KVW_API int IP_KVW_SetDisplayFinishCallBack(long port, DisplayFinishCallBack fn);

KVW_API int IP_KVW_InputVideoData(long port, unsigned char* data, unsigned long len, int isKeyFrame,
                                  unsigned long timestamp);
KVW_API int IP_KVW_InputAudioData(long port, unsigned char* data, unsigned long len, unsigned long timestamp);
KVW_API int IP_KVW_InputMouseEvent(long port, long msg, unsigned int wParam, long lParam);

KVW_API int IP_KVW_PlaySound(long port);
KVW_API int IP_KVW_PlaySoundShare(long port);
/* Takes no port, so it cannot single one out as IP_KVW_StopSoundShare does. */
KVW_API int IP_KVW_StopSound(void);
KVW_API int IP_KVW_StopSoundShare(long port);
/* An audio stream player starts at volume 80 but stays muted until its first sound; a volume set
   before that is stored and applied at the unmute. */
KVW_API int IP_KVW_SetVolume(long port, long volume);
KVW_API int IP_KVW_GetVolume(long port, long* volume);

KVW_API int IP_KVW_GetWidthHeight(long port, int* width, int* height);
KVW_API int IP_KVW_SetZoomRectOn(long port, long mode);
KVW_API int IP_KVW_GetZoomRectStatus(long port);
KVW_API int IP_KVW_SetFullFillStatus(long port, int on);
KVW_API int IP_KVW_GetFullFillStatus(long port);
/* The port is an int here and a long in the neighbouring calls; ports fit in 32 bits, so nothing
   is lost. */
KVW_API int IP_KVW_SetShowTitle(int port, char* text, int x, int y, int show);
KVW_API int IP_KVW_SetGamma(long port, int gamma, int enable);
KVW_API int IP_KVW_SetContrast(long port, int a, int b, int enable);
KVW_API int IP_KVW_SetColor(long port, long a, long b, long c, long d);
KVW_API int IP_KVW_GetColor(long port, long* a, long* b, long* c, long* d);
KVW_API int IP_KVW_SetMotionDetectConfigOn(long port, long on);
KVW_API int IP_KVW_SetMotionDetectConfig(long nPort, long xBlocks, long yBlocks, char* pConfigString);
KVW_API int IP_KVW_GetMotionDetectConfigString(long nPort, char* buf);
KVW_API int IP_KVW_SetRecordStatus(long nPort, bool on);
KVW_API int IP_KVW_SetVoiceStatus(long nPort, bool on);
KVW_API int IP_KVW_SetAlarmStatus(long nPort, bool on, long type);

KVW_API int IP_KVW_CatchPic(long port, char* dir);
KVW_API int IP_KVW_CatchPicByFileName(long port, char* file, int type);
KVW_API int IP_KVW_SaveYUVToImage(char* file, char* yuv, long reserved, FRAME_INFO* info, int reserved2);

KVW_API int IP_KVW_OpenFile(long* port, char* path);
KVW_API int IP_KVW_StartPlayFile(long port, HWND hWnd);
KVW_API int IP_KVW_PlayLocFile(long port, HWND hWnd, const char* path, int reserved);
KVW_API int IP_KVW_StopPlayLocFile(long port);
/* The window is a long here, not an HWND as in IP_KVW_Play, so a host converts it; a 64-bit long
   is wide enough for a pointer. */
KVW_API int IP_KVW_SetFileEndMsgWnd(long port, long hWnd, long msg);
KVW_API int IP_KVW_ControlPlay(long port, int cmd, int param);
KVW_API int IP_KVW_GetFileTime(long port, int* seconds);
KVW_API int IP_KVW_GetPlayTime(long port, int* seconds);
KVW_API int IP_KVW_SetPlayDirection(long port, long direction);

/* CAudioPlayer::Setup checks the sound format before it stops a running worker, so a refused
   format leaves the current playback alone. The port goes by pointer here and by value in the two
   calls below. */
KVW_API int IP_KVW_CreateAuidoStreamPlayer(long* port, int codec, int sampleRate, int bitsPerSample, int channels);
/* Has no timestamp parameter: CAudioPlayer::InputData stamps each block with the tick count at its
   arrival. */
KVW_API int IP_KVW_InputAuidoStreamPlayer(long port, char* data, int len);
/* The player's destructor ends the worker thread before it closes the sound output, because that
   thread writes to it. */
KVW_API int IP_KVW_DestroyAuidoStreamPlayer(long port);

#ifdef __cplusplus
}
#endif
