// The recording server's control messages: 528-byte records beginning with
// "AXOQ", the request bodies the client writes, the answer fields it reads,
// the speed tables, and the framing of a TCP byte stream into whole messages.
// Pure: bytes in memory, no socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqcommon {

constexpr size_t kVssMsgSize = 528;
constexpr uint32_t kVssTag = 0x514F5841;  // "AXOQ"
constexpr uint32_t kVssRequest = 1, kVssAnswer = 2;
constexpr uint32_t kVssOk = 200, kVssInvalidRange = 457, kVssEnded = 555;

enum : uint32_t {
  RTSP_MSG_SETUP = 0x1201,
  RTSP_MSG_SETUP_ACK = 0x1202,
  RTSP_MSG_PLAY = 0x1203,
  RTSP_MSG_PLAY_ACK = 0x1204,
  RTSP_MSG_PAUSE = 0x1205,
  RTSP_MSG_PAUSE_ACK = 0x1206,
  RTSP_MSG_FILECHANGE = 0x1207,
  RTSP_MSG_FILECHANGE_ACK = 0x1208,
  RTSP_MSG_TEARDOWN = 0x1209,
  RTSP_MSG_PLAYQUERY_ACK = 0x120C,
  RTSP_MSG_DVR_PLAY = 0x120D,
  RTSP_MSG_DVR_PLAY_ACK = 0x120E,
  RTSP_MSG_PLAYNEXTFILE = 0x120F,
  RTSP_MSG_PLAYNEXTFILE_ACK = 0x1210,
  RTSP_MSG_OPENHOLE = 0x1211,
  RTSP_MSG_OPENHOLE_ACK = 0x1212,
};

// Field offsets named by the message layout.
namespace vss {
constexpr size_t kKind = 8, kType = 12, kSeq = 24, kInstance = 28, kResult = 32;
// Requests.
constexpr size_t kUserId = 32, kDeviceId = 32, kSpeed = 64, kMode = 72, kFileName = 76, kPosition = 172, kTime = 176,
                 kDvrFirst = 188, kFileChangeResult = 32;
constexpr size_t kDeviceIdField = 32, kUserIdMax = 63, kFileNameField = 96;
// Answers.
constexpr size_t kSetupAddress = 40, kSetupPort = 44;
constexpr size_t kPlayVideo = 36, kPlayAudio = 352, kPlayVideoOnly = 408, kPlayFile = 412, kPlayStart = 508,
                 kPlayLength = 516, kPlayFirstStamp = 524;
constexpr size_t kChangeFile = 32, kChangeStart = 128, kChangeLength = 136, kChangeStamp = 140;
constexpr size_t kNextFile = 36, kNextStart = 132, kNextLength = 140, kNextFirstStamp = 144, kNextVideo = 148,
                 kNextAudio = 464, kNextVideoOnly = 520;
constexpr size_t kQueryResult = 32, kQueryState = 36;
}  // namespace vss

struct VSS_CTRL_MSG {
  uint8_t b[kVssMsgSize];
};
static_assert(sizeof(VSS_CTRL_MSG) == kVssMsgSize);

// A message with its header filled and every other byte 0.
VSS_CTRL_MSG MakeVssMsg(uint32_t kind, uint32_t type, uint32_t seq, uint32_t instance);
uint32_t VssGet32(const VSS_CTRL_MSG& m, size_t at);
void VssPut32(VSS_CTRL_MSG& m, size_t at, uint32_t v);
uint16_t VssGet16(const VSS_CTRL_MSG& m, size_t at);
void VssPut16(VSS_CTRL_MSG& m, size_t at, uint16_t v);
// Text in a field of `field` bytes, cut to field - 1 characters and 0-terminated.
void VssPutText(VSS_CTRL_MSG& m, size_t at, size_t field, const std::string& text);
// Text of a field, never read past it.
std::string VssGetText(const VSS_CTRL_MSG& m, size_t at, size_t field);
inline uint32_t VssType(const VSS_CTRL_MSG& m) { return VssGet32(m, vss::kType); }
inline uint32_t VssResult(const VSS_CTRL_MSG& m) { return VssGet32(m, vss::kResult); }

// What the client puts into PLAY, PAUSE, PLAYNEXTFILE and DVR_PLAY.
struct VssPlayRequest {
  uint32_t type = RTSP_MSG_PLAY;
  uint32_t seq = 0, instance = 0;
  std::string deviceId, fileName;
  int32_t speed = 1;
  uint32_t mode = 1;  // 1 by file, 2 by time
  int32_t position = 0;
  uint32_t time = 0;
  int32_t dvrFirst = -1;  // DVR_PLAY only: 1 after the hole answer, 0 for bar commands
};

// false (nothing built) for a device id of 32 characters or more: it does not fit its field.
bool BuildVssPlay(const VssPlayRequest& r, VSS_CTRL_MSG* out);
VSS_CTRL_MSG BuildVssSetup(uint32_t seq, const std::string& userId);
VSS_CTRL_MSG BuildVssTeardown(uint32_t seq, uint32_t instance);
VSS_CTRL_MSG BuildVssFileChangeAck(uint32_t seq, uint32_t instance);

// Speeds: fast forward 100 + 2^(level + 1) for levels 0..4; rewind -(1000 + 2^level) for
// levels 0..5; device recordings rewind at -1001 for levels 0 and 1, then -(1000 + 2^(level - 1)).
int32_t VssFastSpeed(int level);
int32_t VssRewindSpeed(int level);
int32_t IpcRewindSpeed(int level);
constexpr int kVssFastLevels = 5, kVssRewindLevels = 6;

// Takes whole messages out of a TCP byte stream: bytes accumulate; a message
// is taken when 528 bytes beginning with "AXOQ" and the length 528 are there;
// bytes before a tag are dropped (counted); the rest waits for more.
// The caller takes the messages out after each Append: the buffer is bounded,
// and a peer that sends more than a message's worth without completing one
// shows as Overrun.
class CVssMsgFramer {
 public:
  // Most bytes held at once: one read of the caller and a message cut by it.
  static constexpr size_t kMaxBuffered = 65536 + kVssMsgSize;
  // false (nothing taken, Overrun from now on) when the bytes would not fit.
  bool Append(const uint8_t* data, size_t size);
  // true and one message; false when no whole message is there yet.
  bool Next(VSS_CTRL_MSG* out);
  size_t Pending() const { return m_buf.size() - m_head; }
  uint64_t Dropped() const { return m_dropped; }
  // More bytes than the largest message needs came since the last whole one.
  bool Overrun() const { return m_overrun || m_stray + Pending() > kVssMsgSize; }
  void Reset();

 private:
  std::vector<uint8_t> m_buf;
  size_t m_head = 0;
  uint64_t m_dropped = 0;
  uint64_t m_stray = 0;  // dropped since the last whole message
  bool m_overrun = false;
};

// Local seconds since 1970 of "%d-%d-%d %d:%d:%d" (numbers not read count as
// 0, daylight saving not in effect); *complete false when fewer than six.
uint32_t VssLocalTime(const std::string& text, bool* complete);

}  // namespace zqcommon
