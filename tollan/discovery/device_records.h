// The flat records Tollan keeps per device: the discovery entry, the list-row
// record, the intercom extension texts and the per-preview object. Entries and
// rows are copied whole and read as bytes by the SDK layer, so their layouts
// are fixed and checked below. Texts are narrow, zero-terminated, ANSI code page.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/media_info.h"
#include "platform/win32/types.h"

namespace tollan {

struct LanConfigStruct {
  char MacAddress[18];
  int16_t DHCP;
  int16_t ALLNET;
  char IPAddress[64];
  char Netmask[64];
  char Gateway[64];
  char DNS1[64];
  char DNS2[64];
};
static_assert(sizeof(LanConfigStruct) == 342);
static_assert(offsetof(LanConfigStruct, ALLNET) == 20);
static_assert(offsetof(LanConfigStruct, IPAddress) == 22);

struct UserAccountStruct {
  char Username[40];
  char Password[40];
  char Group[32];
  char Status[8];
};
static_assert(sizeof(UserAccountStruct) == 120);

struct UserConfigStruct {
  int32_t Reserved;  // written only by the remote configuration command
  UserAccountStruct Account[10];
};
static_assert(sizeof(UserConfigStruct) == 1204);

struct StreamAccessStruct {
  int32_t enable_rtsp;
  int32_t Auth;
  int32_t RTPOverRTSP;
  int32_t VideoPort;
  int32_t enable_comm;
  int32_t PTZPort;
  int32_t enable_onvif;
  int32_t enable_web;
  int32_t OnvifAuth;
  int32_t WEBPort;
  int32_t enable_hik;
  int16_t hik_port;
  int16_t hik_auth;
  int32_t enable_rtmp;
  char rtmp_server[64];
  int16_t rtmp_port;
  int16_t streamno;
  char rtmp_appname[64];
  char rtmp_streamid[256];
  int32_t rtmp_type;
  int16_t Multicast0_enable;
  uint16_t Multicast0_port;
  uint32_t Multicast0_IP;
  int16_t Multicast1_enable;
  uint16_t Multicast1_port;
  uint32_t Multicast1_IP;
};
static_assert(sizeof(StreamAccessStruct) == 460);
static_assert(offsetof(StreamAccessStruct, enable_onvif) == 24);
static_assert(offsetof(StreamAccessStruct, enable_hik) == 40);
static_assert(offsetof(StreamAccessStruct, rtmp_server) == 52);
static_assert(offsetof(StreamAccessStruct, Multicast1_IP) == 456);

struct IpcSearchStruct {
  char SerialNumber[32];
  char PLATFORMID[32];
  char P2PID[128];
  char P2PIDCopy[128];  // a copy of P2PID that discovery keeps; nothing reads it
  char DeviceType[32];
  UserConfigStruct UserConfig;
  StreamAccessStruct StreamAccess;
  LanConfigStruct LANConfig;
  int32_t Runtime;    // seconds since the device started, 0 when not reported
  int32_t P2PSTATUS;  // -1 when the reply has none; > 0 online
  char Adapter[256];  // local adapter address the device was first heard on
  char OSDTitle[256];
  char VERSION[128];
  char Reserved[228];  // keeps the entry at its established size
};
static_assert(sizeof(IpcSearchStruct) == 3236);
static_assert(offsetof(IpcSearchStruct, UserConfig) == 352);
static_assert(offsetof(IpcSearchStruct, StreamAccess) == 1556);
static_assert(offsetof(IpcSearchStruct, LANConfig) == 2016);
static_assert(offsetof(IpcSearchStruct, Runtime) == 2360);

// A change that waits for the device's answer to a configuration read.
struct PendingRequest {
  int32_t Pending;  // 1 while waiting
  int32_t Value;    // the wanted value
};

struct DeviceRowStruct {
  IpcSearchStruct Entry;
  int32_t TableIndex;
  int32_t LoginHandle;  // > 0 while logged in
  uint8_t Online;
  uint8_t Upgrading;
  char DevVersion[128];
  char Capability[1024];
  int32_t SnapPending;
  int64_t SnapRequestTime;  // seconds since 1970
  COLORREF RowBkColor;
  PendingRequest TvSystem;  // value 1 PAL, 0 NTSC
  PendingRequest AllNet;
  PendingRequest EnableHik;
  PendingRequest EnableOnvif;
  int32_t DayNightStep;
  uint8_t SavedVideoCapture[168];  // the SDK's video-capture record as the device gave it
  int32_t SdCard[2];               // -1 while a query is pending
};
static_assert(sizeof(DeviceRowStruct) == 4632);
static_assert(offsetof(DeviceRowStruct, TableIndex) == 3236);
static_assert(offsetof(DeviceRowStruct, SnapRequestTime) == 4408);
static_assert(offsetof(DeviceRowStruct, SavedVideoCapture) == 4456);

struct ExtensionConfigStruct {
  char DEVICETYPE[32];
  char EXTNUMBER[32];
  char MAINNUMBER[32];
  char EXTNAME[32];
  char ADDRESSBOXIP[32];
  char NOTES[32];
  char MANAGECENTER[32];
};
static_assert(sizeof(ExtensionConfigStruct) == 224);

// The recorders of a preview derive from this so that CDevInfo can own and
// delete them without knowing their classes.
class CRecorderBase {
 public:
  virtual ~CRecorderBase() = default;
  // Ends the recorder and frees it: at once, or, when its writer is held in a
  // write longer than the stop waits (a stalled disk), once that write is over.
  virtual void Dispose() { delete this; }
};

struct RecorderDisposer {
  void operator()(CRecorderBase* recorder) const {
    if (recorder) recorder->Dispose();
  }
};

// One running preview. Owned by the main dialog's preview map; set up by the live view.
class CDevInfo {
 public:
  CDevInfo() = default;  // everything zero, nothing owned
  CDevInfo(const CDevInfo& other);  // copies the state, owns nothing
  CDevInfo& operator=(const CDevInfo&) = delete;
  virtual ~CDevInfo();

  void SetMediaInfo(const STREAM_MEDIA_INFO* info);

  int32_t m_nRtspHandle{};  // > 0 while playing
  int32_t m_nPlayerId{};
  int32_t m_nCell{};  // 0..63; -1 in a copy
  int32_t m_nAudioOn{};
  int32_t m_nStream{};  // 0 main, 1 sub
  uint8_t m_bSoundWanted{};
  DeviceRowStruct m_row{};
  uint32_t m_dwStartTick{};
  int32_t m_nFrames{};
  int32_t m_nFrameRate{};
  int32_t m_nPlayMode{};                        // 0 real time, 1 fluent
  CRecorderBase* m_pRecord = nullptr;         // the MP4 recorder (CRecordThread), owned
  STREAM_MEDIA_INFO* m_pMediaInfo = nullptr;  // owned copy of the last description
  CRecorderBase* m_pRecordYuv = nullptr;      // the YUV recorder (CRecordYuvThread), owned
};

}  // namespace tollan
