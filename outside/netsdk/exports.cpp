// Exported C interface of the device SDK.
#include <cstdlib>
#include <cstring>
#include <string>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "outside/netsdk/mic_capture.h"
#include "outside/netsdk/sdk.h"
#include "outside/netsdk/xml_records.h"

namespace {

using netsdk::Sdk;
using netsdk::proto::FileKind;
using netsdk::proto::Op;

constexpr int kSdkVersion = 0x01000000;
constexpr int kSdkBuildDate = 20261214;
// Commands have 24 bits because the response code keeps the result in the top 8: command 504
// (0x1F8) answered with result 1 arrives as 0x010001F8.
constexpr int kCommandMask = 0xFFFFFF;
constexpr int kCommandFormatDisk = 1017;
constexpr int kCommandListFiles = 1021;

// Building a std::string from null is undefined, so optional C texts pass through here and null
// becomes an empty text.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// A negative or larger number would spill into the result bits of the response code.
bool ValidCommand(int command) { return command >= 0 && command <= kCommandMask; }

// Uses malloc because the text crosses a C interface and is given back through
// ZQ_NETSDK_IPC_XMLGET_SAFE_FREE, which calls free. The extra byte is the terminating zero.
// Returns null when memory runs out.
char* CopyOut(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

extern "C" {

int ZQ_NETSDK_IPC_Init(void) {
  Sdk::Instance().Init();
  return 0;
}

int ZQ_NETSDK_IPC_Cleanup(void) {
  Sdk::Instance().Cleanup();
  return 0;
}

int ZQ_NETSDK_IPC_GetSDKVersion(void) { return kSdkVersion; }
int ZQ_NETSDK_IPC_GetSDKBuildData(void) { return kSdkBuildDate; }

// Called from another thread, this blocks until a running callback has returned, so the caller
// must not hold a lock that its callback also takes. The same goes for the response callback
// below.
int ZQ_NETSDK_IPC_SetStatusEventCallBack(DevStatusEventCallBack fn, void* pUser) {
  Sdk::Instance().dispatcher().SetStatusCallback(fn, pUser);
  return 0;
}

int ZQ_NETSDK_IPC_SetAUXResponseCallBack(DevAuxResponseCallBack fn, void* pUser) {
  Sdk::Instance().dispatcher().SetAuxCallback(fn, pUser);
  return 0;
}

int ZQ_NETSDK_IPC_SetAutoReconnect(int lLoginID, int bEnable) {
  return Sdk::Instance().SetAutoReconnect(lLoginID, bEnable != 0);
}

int ZQ_NETSDK_IPC_Login(const char* szIp, unsigned short wPort, const char* szUser, const char* szPassword,
                        int /*nReserved*/) {
  // Only 0 needs refusing, as an unsigned short cannot exceed 65535. A null user or password is
  // not an error and goes on as an empty text.
  if (!szIp || wPort == 0) return ZQ_NETSDK_ERR_ARGUMENT;
  return Sdk::Instance().Login(szIp, wPort, Text(szUser), Text(szPassword));
}

int ZQ_NETSDK_IPC_Logout(int lLoginID) { return Sdk::Instance().Logout(lLoginID); }
int ZQ_NETSDK_IPC_LogoutAll(void) { return Sdk::Instance().LogoutAll(); }

int ZQ_NETSDK_IPC_SystemControl(int lLoginID, int nCommand, int /*nChannel*/, const char* szText) {
  if (!ValidCommand(nCommand)) return ZQ_NETSDK_ERR_ARGUMENT;
  return Sdk::Instance().Request(lLoginID, Op::kSystemControl, static_cast<uint32_t>(nCommand), Text(szText));
}

int ZQ_NETSDK_IPC_SetDVRConfig(int lLoginID, int nCommand, int /*nChannel*/, const char* szXml, int nLength) {
  // The sign is checked before the cast below, where a negative length would turn into a huge
  // size_t.
  if (!ValidCommand(nCommand) || !szXml || nLength < 0) return ZQ_NETSDK_ERR_ARGUMENT;
  // Copies up to nLength bytes but stops at the first zero: "<A/>" with nLength 100 gives 4 bytes,
  // with nLength 2 it gives "<A". The text therefore needs no terminator when nLength is exact,
  // and the caller may free it once the call returns.
  std::string xml(szXml, strnlen(szXml, static_cast<size_t>(nLength)));
  return Sdk::Instance().Request(lLoginID, Op::kSetConfig, static_cast<uint32_t>(nCommand), xml);
}

int ZQ_NETSDK_IPC_GetDVRConfig(int lLoginID, int nCommand, int /*nChannel*/, const char* /*szText*/,
                               int /*nTextLength*/, int* /*pReserved*/) {
  if (!ValidCommand(nCommand)) return ZQ_NETSDK_ERR_ARGUMENT;
  return Sdk::Instance().Request(lLoginID, Op::kGetConfig, static_cast<uint32_t>(nCommand), {});
}

// The operation alone says what to do, so the command number is 0, as it is for playing and
// stopping a file and for closing a voice channel.
int ZQ_NETSDK_IPC_RebootDVR(int lLoginID) { return Sdk::Instance().Request(lLoginID, Op::kReboot, 0, {}); }

// Travels as an ordinary system control, so its answer carries command 1017. Disk 1 is sent as
// <REQUEST_PARAM Disk="1" />.
int ZQ_NETSDK_IPC_FormatDisk(int lLoginID, int nDisk) {
  return Sdk::Instance().Request(lLoginID, Op::kSystemControl, kCommandFormatDisk,
                                 "<REQUEST_PARAM Disk=\"" + std::to_string(nDisk) + "\" />\n");
}

int ZQ_NETSDK_IPC_PTZControl(int lLoginID, int nCommand, int nSpeed, int nValue) {
  if (!ValidCommand(nCommand)) return ZQ_NETSDK_ERR_ARGUMENT;
  // The command goes out twice, as the request's number and inside the text, and both must stay
  // equal. Command 3 with speed 5 and value 0 gives <PTZ Command="3" Speed="5" Value="0" />.
  return Sdk::Instance().Request(lLoginID, Op::kPtzControl, static_cast<uint32_t>(nCommand),
                                 "<PTZ Command=\"" + std::to_string(nCommand) + "\" Speed=\"" +
                                     std::to_string(nSpeed) + "\" Value=\"" + std::to_string(nValue) + "\" />");
}

int ZQ_NETSDK_IPC_PTZPreset(int lLoginID, int nAction, int nPreset) {
  if (!ValidCommand(nAction)) return ZQ_NETSDK_ERR_ARGUMENT;
  // As with PTZControl, the action is both the request's number and an attribute; the preset
  // number is only in the text.
  return Sdk::Instance().Request(lLoginID, Op::kPtzPreset, static_cast<uint32_t>(nAction),
                                 "<PRESET Action=\"" + std::to_string(nAction) + "\" Number=\"" +
                                     std::to_string(nPreset) + "\" />");
}

int ZQ_NETSDK_IPC_CreateIFrame(int lLoginID, int nStream) {
  // The stream index takes the place of the command number, and only 0 and 1 are accepted.
  if (nStream < 0 || nStream > 1) return ZQ_NETSDK_ERR_ARGUMENT;
  return Sdk::Instance().Request(lLoginID, Op::kIFrame, static_cast<uint32_t>(nStream), {});
}

int ZQ_NETSDK_IPC_Upgrade(int lLoginID, const char* szFirmwarePath) {
  if (!szFirmwarePath) return ZQ_NETSDK_ERR_ARGUMENT;
  // Firmware, configuration and OEM uploads share StartUpload and differ here only in the file
  // kind. A 0 means started; the outcome follows as a status event.
  return Sdk::Instance().StartUpload(lLoginID, FileKind::kFirmware, szFirmwarePath);
}

int ZQ_NETSDK_IPC_GetUpgradeProgress(int lLoginID) { return Sdk::Instance().UpgradeProgress(lLoginID); }

int ZQ_NETSDK_IPC_SetConfigFile(int lLoginID, const char* szPath) {
  if (!szPath) return ZQ_NETSDK_ERR_ARGUMENT;
  return Sdk::Instance().StartUpload(lLoginID, FileKind::kConfig, szPath);
}

int ZQ_NETSDK_IPC_GetConfigFile(int lLoginID, const char* szPath) {
  if (!szPath) return ZQ_NETSDK_ERR_ARGUMENT;
  // The device-side name is fixed; szPath is the local side of the transfer.
  return Sdk::Instance().StartDownload(lLoginID, FileKind::kConfig, "config.xml", szPath);
}

int ZQ_NETSDK_IPC_UploadOEMAppFile(int lLoginID, const char* szPath) {
  if (!szPath) return ZQ_NETSDK_ERR_ARGUMENT;
  return Sdk::Instance().StartUpload(lLoginID, FileKind::kOemApp, szPath);
}

int ZQ_NETSDK_IPC_UploadOEMMp3File(int lLoginID, const char* szPath) {
  if (!szPath) return ZQ_NETSDK_ERR_ARGUMENT;
  return Sdk::Instance().StartUpload(lLoginID, FileKind::kOemMp3, szPath);
}

int ZQ_NETSDK_IPC_GetFileByName(int lLoginID, int /*nType*/, const char* szDeviceFile, const char* szLocalFolder) {
  if (!szDeviceFile || !szLocalFolder) return ZQ_NETSDK_ERR_ARGUMENT;
  // Shares StartDownload with GetConfigFile, but the last argument is a folder here and a file
  // path there, so a change to that method must suit both.
  return Sdk::Instance().StartDownload(lLoginID, FileKind::kDeviceFile, szDeviceFile, szLocalFolder);
}

int ZQ_NETSDK_IPC_SearchOEMMp3File(int lLoginID, int nPage) {
  // The answer comes back under command 1021, the same number a caller gets by sending 1021
  // through SystemControl. Page 2 is sent as Page="2".
  return Sdk::Instance().Request(
      lLoginID, Op::kSystemControl, kCommandListFiles,
      "<REQUEST_PARAM SearchMode=\"0\" MediaType=\"OEMMP3\" Page=\"" + std::to_string(nPage) + "\" />\n");
}

int ZQ_NETSDK_IPC_PlayMp3File(int lLoginID, const char* szDeviceFile, int nRepeat) {
  if (!szDeviceFile) return ZQ_NETSDK_ERR_ARGUMENT;
  // A file name may hold a quote or an ampersand, which would break the attribute. The other
  // requests built here insert only integers and need no escaping.
  std::string name = netsdk::proto::EscapeXml(szDeviceFile);
  return Sdk::Instance().Request(lLoginID, Op::kPlayFile, 0,
                                 "<FILE Name=\"" + name + "\" Repeat=\"" + std::to_string(nRepeat) + "\" />");
}

int ZQ_NETSDK_IPC_StopPlayMp3File(int lLoginID) {
  return Sdk::Instance().Request(lLoginID, Op::kStopPlayFile, 0, {});
}

int ZQ_NETSDK_IPC_StartTalk(int nTransport, int nFormat, int nSampleRate, int nBitsPerSample, int nChannels) {
  // Takes no login because the talk belongs to the process. A device is brought in by
  // StartVoiceCom and then, once its channel has opened, by AddTalk.
  return Sdk::Instance().StartTalk(nTransport, nFormat, nSampleRate, nBitsPerSample, nChannels);
}

int ZQ_NETSDK_IPC_StopTalk(void) { return Sdk::Instance().StopTalk(); }

int ZQ_NETSDK_IPC_StartVoiceCom(int lLoginID, int /*nChannel*/, int /*bTalk*/, int /*nReserved1*/,
                                int /*nReserved2*/) {
  return Sdk::Instance().StartVoice(lLoginID);
}

int ZQ_NETSDK_IPC_StopVoiceCom(int lLoginID) {
  // The device leaves the talk before it is asked to close its channel. The result is ignored, so
  // a device that had not joined is still sent the stop request.
  Sdk::Instance().RemoveTalk(lLoginID);
  return Sdk::Instance().Request(lLoginID, Op::kVoiceStop, 0, {});
}

int ZQ_NETSDK_IPC_AddTalk(int lLoginID) { return Sdk::Instance().AddTalk(lLoginID); }
int ZQ_NETSDK_IPC_RemoveTalk(int lLoginID) { return Sdk::Instance().RemoveTalk(lLoginID); }

int ZQ_NETSDK_IPC_InputAudioData(int nFormat, const char* pData, int nLength) {
  return Sdk::Instance().InputAudio(nFormat, pData, nLength);
}

int ZQ_NETSDK_IPC_StartAudioCapture(int nSampleRate, int nBitsPerSample, int nChannels, AudioCaptureCallBack fn,
                                    void* pUser) {
  // Not tied to a login or a talk: the captured PCM goes to fn, and a caller who wants devices to
  // hear it passes it on through InputAudioData.
  return netsdk::MicCapture::Instance().Start(nSampleRate, nBitsPerSample, nChannels, fn, pUser);
}

int ZQ_NETSDK_IPC_StopAudioCapture(void) { return netsdk::MicCapture::Instance().Stop(); }

int ZQ_NETSDK_IPC_Media_getVideoCaptureByXml(ZQ_NETSDK_VIDEO_CAPTURE* pRecord, const char* szXml) {
  if (!pRecord || !szXml) return ZQ_NETSDK_ERR_ARGUMENT;
  // This -1 equals ZQ_NETSDK_ERR_ARGUMENT, so the result does not tell a null argument from a
  // missing element. The audio and LAN parsers below behave the same.
  return netsdk::ParseVideoCapture(szXml, pRecord) ? 0 : -1;
}

int ZQ_NETSDK_IPC_Media_getAudioCaptureByXml(ZQ_NETSDK_AUDIO_CAPTURE* pRecord, const char* szXml) {
  if (!pRecord || !szXml) return ZQ_NETSDK_ERR_ARGUMENT;
  return netsdk::ParseAudioCapture(szXml, pRecord) ? 0 : -1;
}

int ZQ_NETSDK_IPC_Network_getLANCfgByXml(ZQ_NETSDK_LAN_CONFIG* pRecord, const char* szXml) {
  if (!pRecord || !szXml) return ZQ_NETSDK_ERR_ARGUMENT;
  return netsdk::ParseLanConfig(szXml, pRecord) ? 0 : -1;
}

char* ZQ_NETSDK_IPC_XMLGET_VideoCaptureConfig(const ZQ_NETSDK_VIDEO_CAPTURE* pRecord) {
  // Null means either a null record or no memory for the copy. Any other result belongs to the
  // caller until it is given back.
  return pRecord ? CopyOut(netsdk::VideoCaptureToXml(*pRecord)) : nullptr;
}

char* ZQ_NETSDK_IPC_XMLGET_AudioCaptureConfig(const ZQ_NETSDK_AUDIO_CAPTURE* pRecord) {
  return pRecord ? CopyOut(netsdk::AudioCaptureToXml(*pRecord)) : nullptr;
}

char* ZQ_NETSDK_IPC_XMLGET_NetworkLANConfig(const ZQ_NETSDK_LAN_CONFIG* pRecord) {
  return pRecord ? CopyOut(netsdk::LanConfigToXml(*pRecord)) : nullptr;
}

int ZQ_NETSDK_IPC_XMLGET_SAFE_FREE(char* szText) {
  // Matches the malloc in CopyOut, so only texts from the XMLGET calls may come here, each once.
  // Null is allowed and does nothing.
  std::free(szText);
  return 0;
}

}  // extern "C"
