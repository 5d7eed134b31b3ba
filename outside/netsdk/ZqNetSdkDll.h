// ZqNetSdkDll: the device SDK. C interface; texts are narrow strings in the
// ANSI code page, except local file paths, which are UTF-8 as the file system
// names them (the device side of a transfer still gets its name in the ANSI
// code page). Every call returns an int: 0 or a positive handle on success,
// a negative ZQ_NETSDK_ERR_* code on failure, unless noted otherwise.
//
// Threads: callbacks run on SDK threads (one delivery thread for the status and
// response callbacks, in the order the SDK saw the events). A buffer handed to a
// callback lives only during the call.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZQ_NETSDK_API __attribute__((visibility("default")))
// The callbacks have no calling-convention decoration on Linux.
#define ZQ_NETSDK_CALLBACK

// Results.
#define ZQ_NETSDK_OK 0
#define ZQ_NETSDK_ERR_ARGUMENT (-1)     // null or out-of-range argument
#define ZQ_NETSDK_ERR_CONNECT (-2)      // device unreachable
#define ZQ_NETSDK_ERR_PROTOCOL (-3)     // the device did not speak the protocol
#define ZQ_NETSDK_ERR_LOGIN (-4)        // user or password refused by the device
#define ZQ_NETSDK_ERR_HANDLE (-5)       // no login with that handle
#define ZQ_NETSDK_ERR_OFFLINE (-6)      // logged in, but the connection is down
#define ZQ_NETSDK_ERR_SEND (-7)         // the request could not be sent
#define ZQ_NETSDK_ERR_FILE (-8)         // local file missing, unreadable or too large
#define ZQ_NETSDK_ERR_BUSY (-9)         // a firmware upload to that login already runs
#define ZQ_NETSDK_ERR_TALK (-10)        // talk not started, or already started
#define ZQ_NETSDK_ERR_AUDIO (-11)       // the PC sound capture could not be opened

// Status event types (DevStatusEventCallBack).
#define ZQ_NETSDK_EVENT_DISCONNECTED 2      // connection to the device lost
#define ZQ_NETSDK_EVENT_RELOGIN_REFUSED 3   // reconnected, but the device refused the login
#define ZQ_NETSDK_EVENT_CONNECTED 4         // logged in (also after an automatic reconnection)
#define ZQ_NETSDK_EVENT_TALK_STARTED 6      // the device opened its voice channel
#define ZQ_NETSDK_EVENT_TALK_ENDED 7        // the device ended the voice channel by itself
#define ZQ_NETSDK_EVENT_TALK_STOPPED 8      // the voice channel was closed on request
#define ZQ_NETSDK_EVENT_UPLOAD_ENDED 14     // a file upload (or firmware upgrade) completed
#define ZQ_NETSDK_EVENT_UPLOAD_FAILED 15    // a file upload (or firmware upgrade) failed
#define ZQ_NETSDK_EVENT_DOWNLOAD_ENDED 16   // a download was written to its local file (text: its UTF-8 path)
#define ZQ_NETSDK_EVENT_DOWNLOAD_FAILED 17  // a download failed
#define ZQ_NETSDK_EVENT_NOTIFY 23           // ZQ_NETSDK_NOTIFY_RECORD (168 bytes)
#define ZQ_NETSDK_EVENT_VIDEO_INFO 24       // 536-byte video description record
#define ZQ_NETSDK_EVENT_AUDIO_INFO 25       // 276-byte audio description record
#define ZQ_NETSDK_EVENT_STREAM_INFO 30      // 1360-byte stream description record
#define ZQ_NETSDK_EVENT_UPGRADE_REFUSED 32  // the device refused the firmware file
#define ZQ_NETSDK_EVENT_REBOOTING 34        // the device is about to restart
#define ZQ_NETSDK_EVENT_TALK_BUSY 35        // voice channel refused: another talk runs
#define ZQ_NETSDK_EVENT_TALK_PARAM_ERROR 36 // voice channel refused: format not accepted
#define ZQ_NETSDK_EVENT_TALK_NOT_SUPPORTED 37
#define ZQ_NETSDK_EVENT_UPLOAD_PROGRESS 54   // firmware upload progress (text: percent)
#define ZQ_NETSDK_EVENT_UPGRADE_PROGRESS 55  // firmware write progress on the device (text: percent)

// Record sizes of the events that carry a record instead of a text.
#define ZQ_NETSDK_NOTIFY_RECORD_SIZE 168
#define ZQ_NETSDK_VIDEO_INFO_SIZE 536
#define ZQ_NETSDK_AUDIO_INFO_SIZE 276
#define ZQ_NETSDK_STREAM_INFO_SIZE 1360

// Notification kinds of ZQ_NETSDK_NOTIFY_RECORD.
#define ZQ_NETSDK_NOTIFY_ALARM 2
#define ZQ_NETSDK_NOTIFY_SNAPSHOT_READY 23  // szText is the device-side file name

// Talk formats (StartTalk, InputAudioData).
#define ZQ_NETSDK_AUDIO_G711U 0
#define ZQ_NETSDK_AUDIO_AAC 1
#define ZQ_NETSDK_AUDIO_PCM 3
#define ZQ_NETSDK_AUDIO_MP3 5

// Event type 23: a device notification (alarm, snapshot ready ...).
typedef struct ZQ_NETSDK_NOTIFY_RECORD {
  int32_t nYear;
  int32_t nMonth;
  int32_t nDay;
  int32_t nWeekDay;
  int32_t nHour;    // byte 16
  int32_t nMinute;  // byte 20
  int32_t nSecond;  // byte 24
  int32_t nKind;    // byte 28: ZQ_NETSDK_NOTIFY_*
  int32_t nChannel;
  int32_t nReserved;
  char szText[128];  // byte 40, zero-terminated
} ZQ_NETSDK_NOTIFY_RECORD;

// Video capture settings (configuration 504 / 524), XML element "Capture" inside "Video".
typedef struct ZQ_NETSDK_VIDEO_CAPTURE {
  int32_t nBrightness;
  int32_t nContrast;
  int32_t nSaturation;
  int32_t nSharpness;
  uint8_t byTVSystem;  // byte 16: 1 PAL, 0 NTSC
  uint8_t byForceAntiFlicker;
  uint16_t wXCrop;
  uint16_t wYCrop;
  uint16_t wReserved0;
  int32_t nHFlip;  // byte 24
  int32_t nVFlip;  // byte 28
  int32_t nRotate;
  uint32_t dwWhiteBalance;  // top byte: manual flag; then red, green, blue
  int32_t nBackLight;
  int32_t nHLC;
  int32_t nTNF;
  int32_t nSNF;
  int32_t nGain;
  int32_t nWDRMode;
  int32_t nWDRStart[3];  // hour, minute, second
  int32_t nWDREnd[3];
  int32_t nWDRValue;
  int32_t nDefogFlag;
  int32_t nDefogValue;
  int16_t sShutterMode;
  int16_t sShutterModeNight;
  int16_t sShutterSpeedDay;
  int16_t sShutterSpeedNight;
  int32_t nIspModeColor;
  int32_t nIspModeNight;
  int32_t nVideoEncodeMode;
  int32_t nManualGain;
  int32_t nIrcutMode;  // byte 124: day/night mode
  uint8_t byIrcutSensitivity;
  uint8_t byIrcutOpenLedDelay;
  uint8_t byLedBrightnessMode;
  uint8_t byLedBrightnessValue;
  int32_t nNightStart[3];
  int32_t nNightEnd[3];
  int32_t nIrcutKeepColor;
  int32_t nLedMode;
  int32_t nIspAdvMode;
} ZQ_NETSDK_VIDEO_CAPTURE;

// Audio capture settings (configuration 507 / 527), XML element "Capture".
typedef struct ZQ_NETSDK_AUDIO_CAPTURE {
  int32_t nInputType;
  int32_t nSampleRate;
  int32_t nBitWidth;
  int16_t sVolume;      // byte 12: capture volume
  int16_t sVolumePlay;  // byte 14: play volume
  int32_t nAmplify;
  int32_t nAnswerByKey;  // byte 20
} ZQ_NETSDK_AUDIO_CAPTURE;

// Network settings (configuration 305 / 325), XML element "LANConfig"; the layout
// of the LAN block of a discovery entry.
#pragma pack(push, 1)
typedef struct ZQ_NETSDK_LAN_CONFIG {
  char MacAddress[18];
  int16_t DHCP;
  int16_t ALLNET;  // byte 20
  char IPAddress[64];
  char Netmask[64];
  char Gateway[64];
  char DNS1[64];
  char DNS2[64];
} ZQ_NETSDK_LAN_CONFIG;
#pragma pack(pop)

// Status events: login handle, event type, text or record (see the event list), user pointer.
typedef int(ZQ_NETSDK_CALLBACK* DevStatusEventCallBack)(int lLoginID, int nEventType, const char* pData, void* pUser);
// Responses: login handle, code (bits 24-31 result, 0 success; bits 0-23 command), XML answer, user pointer.
typedef int(ZQ_NETSDK_CALLBACK* DevAuxResponseCallBack)(int lLoginID, int nCode, const char* pText, void* pUser);
// PC microphone: 16-bit PCM data, its length in bytes, user pointer.
typedef int(ZQ_NETSDK_CALLBACK* AudioCaptureCallBack)(const char* pData, int nLength, void* pUser);

// Life cycle and callbacks.
ZQ_NETSDK_API int ZQ_NETSDK_IPC_Init(void);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_Cleanup(void);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_GetSDKVersion(void);    // 0xMMmmpppp
ZQ_NETSDK_API int ZQ_NETSDK_IPC_GetSDKBuildData(void);  // yyyymmdd
ZQ_NETSDK_API int ZQ_NETSDK_IPC_SetStatusEventCallBack(DevStatusEventCallBack fn, void* pUser);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_SetAUXResponseCallBack(DevAuxResponseCallBack fn, void* pUser);
// Handle 0 sets the default of later logins and of every current one.
ZQ_NETSDK_API int ZQ_NETSDK_IPC_SetAutoReconnect(int lLoginID, int bEnable);

// Login: the handle (above 0), or a negative code. nReserved must be 0.
ZQ_NETSDK_API int ZQ_NETSDK_IPC_Login(const char* szIp, unsigned short wPort, const char* szUser,
                                      const char* szPassword, int nReserved);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_Logout(int lLoginID);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_LogoutAll(void);

// Requests: 0 when sent; the device's answer comes through DevAuxResponseCallBack
// with the same command.
ZQ_NETSDK_API int ZQ_NETSDK_IPC_SystemControl(int lLoginID, int nCommand, int nChannel, const char* szText);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_SetDVRConfig(int lLoginID, int nCommand, int nChannel, const char* szXml, int nLength);
// The text and the pointer are reserved (callers pass "", 0 and null).
ZQ_NETSDK_API int ZQ_NETSDK_IPC_GetDVRConfig(int lLoginID, int nCommand, int nChannel, const char* szText,
                                             int nTextLength, int* pReserved);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_RebootDVR(int lLoginID);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_FormatDisk(int lLoginID, int nDisk);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_PTZControl(int lLoginID, int nCommand, int nSpeed, int nValue);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_PTZPreset(int lLoginID, int nAction, int nPreset);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_CreateIFrame(int lLoginID, int nStream);

// File transfers: 0 when started; the end comes as a status event (uploads 14/15,
// downloads 16/17). Transfers run one after another; a second firmware for a
// login whose firmware is still being sent is refused (ZQ_NETSDK_ERR_BUSY).
ZQ_NETSDK_API int ZQ_NETSDK_IPC_Upgrade(int lLoginID, const char* szFirmwarePath);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_GetUpgradeProgress(int lLoginID);  // percent, 0 to 100
ZQ_NETSDK_API int ZQ_NETSDK_IPC_SetConfigFile(int lLoginID, const char* szPath);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_GetConfigFile(int lLoginID, const char* szPath);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_UploadOEMAppFile(int lLoginID, const char* szPath);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_UploadOEMMp3File(int lLoginID, const char* szPath);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_GetFileByName(int lLoginID, int nType, const char* szDeviceFile,
                                              const char* szLocalFolder);
// Device-side MP3 files: list (answer 1021), play and stop.
ZQ_NETSDK_API int ZQ_NETSDK_IPC_SearchOEMMp3File(int lLoginID, int nPage);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_PlayMp3File(int lLoginID, const char* szDeviceFile, int nRepeat);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_StopPlayMp3File(int lLoginID);

// Talk: one talk per process; devices join it after their voice channel opened.
ZQ_NETSDK_API int ZQ_NETSDK_IPC_StartTalk(int nTransport, int nFormat, int nSampleRate, int nBitsPerSample,
                                          int nChannels);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_StopTalk(void);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_StartVoiceCom(int lLoginID, int nChannel, int bTalk, int nReserved1, int nReserved2);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_StopVoiceCom(int lLoginID);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_AddTalk(int lLoginID);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_RemoveTalk(int lLoginID);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_InputAudioData(int nFormat, const char* pData, int nLength);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_StartAudioCapture(int nSampleRate, int nBitsPerSample, int nChannels,
                                                  AudioCaptureCallBack fn, void* pUser);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_StopAudioCapture(void);

// XML helpers: fill a record from a device answer (0, or -1 when the element is
// missing; attributes absent from the text leave their fields unchanged), and
// turn a record into XML text owned by the SDK, given back with XMLGET_SAFE_FREE.
ZQ_NETSDK_API int ZQ_NETSDK_IPC_Media_getVideoCaptureByXml(ZQ_NETSDK_VIDEO_CAPTURE* pRecord, const char* szXml);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_Media_getAudioCaptureByXml(ZQ_NETSDK_AUDIO_CAPTURE* pRecord, const char* szXml);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_Network_getLANCfgByXml(ZQ_NETSDK_LAN_CONFIG* pRecord, const char* szXml);
ZQ_NETSDK_API char* ZQ_NETSDK_IPC_XMLGET_VideoCaptureConfig(const ZQ_NETSDK_VIDEO_CAPTURE* pRecord);
ZQ_NETSDK_API char* ZQ_NETSDK_IPC_XMLGET_AudioCaptureConfig(const ZQ_NETSDK_AUDIO_CAPTURE* pRecord);
ZQ_NETSDK_API char* ZQ_NETSDK_IPC_XMLGET_NetworkLANConfig(const ZQ_NETSDK_LAN_CONFIG* pRecord);
ZQ_NETSDK_API int ZQ_NETSDK_IPC_XMLGET_SAFE_FREE(char* szText);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(ZQ_NETSDK_NOTIFY_RECORD) == ZQ_NETSDK_NOTIFY_RECORD_SIZE);
static_assert(offsetof(ZQ_NETSDK_NOTIFY_RECORD, nHour) == 16);
static_assert(offsetof(ZQ_NETSDK_NOTIFY_RECORD, nMinute) == 20);
static_assert(offsetof(ZQ_NETSDK_NOTIFY_RECORD, nSecond) == 24);
static_assert(offsetof(ZQ_NETSDK_NOTIFY_RECORD, nKind) == 28);
static_assert(offsetof(ZQ_NETSDK_NOTIFY_RECORD, szText) == 40);
static_assert(sizeof(ZQ_NETSDK_VIDEO_CAPTURE) == 168);
static_assert(offsetof(ZQ_NETSDK_VIDEO_CAPTURE, byTVSystem) == 16);
static_assert(offsetof(ZQ_NETSDK_VIDEO_CAPTURE, nHFlip) == 24);
static_assert(offsetof(ZQ_NETSDK_VIDEO_CAPTURE, nVFlip) == 28);
static_assert(offsetof(ZQ_NETSDK_VIDEO_CAPTURE, nIrcutMode) == 124);
static_assert(sizeof(ZQ_NETSDK_AUDIO_CAPTURE) == 24);
static_assert(offsetof(ZQ_NETSDK_AUDIO_CAPTURE, sVolume) == 12);
static_assert(offsetof(ZQ_NETSDK_AUDIO_CAPTURE, sVolumePlay) == 14);
static_assert(offsetof(ZQ_NETSDK_AUDIO_CAPTURE, nAnswerByKey) == 20);
static_assert(sizeof(ZQ_NETSDK_LAN_CONFIG) == 342);
static_assert(offsetof(ZQ_NETSDK_LAN_CONFIG, ALLNET) == 20);
static_assert(offsetof(ZQ_NETSDK_LAN_CONFIG, IPAddress) == 22);
#endif
