/*
 * Builds and reads fixed-size control messages and cuts them out of a TCP byte stream. Requests
 * start from MakeVssMsg, which fills the shared header, and the builders then put their own fields
 * at fixed offsets. Incoming bytes go through CVssMsgFramer: Append stores them, and Next hands
 * out one whole message a call until it returns false. Numbers are copied in host byte order.
 */
#include "common/vss_ctrl_msg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zqcommon {

namespace {
constexpr uint16_t kVersion = 514;
constexpr size_t kTagBytes = 4;
}  // namespace

uint32_t VssGet32(const VSS_CTRL_MSG& m, size_t at) {
  uint32_t v;
  std::memcpy(&v, m.b + at, 4);
  return v;
}
void VssPut32(VSS_CTRL_MSG& m, size_t at, uint32_t v) { std::memcpy(m.b + at, &v, 4); }
uint16_t VssGet16(const VSS_CTRL_MSG& m, size_t at) {
  uint16_t v;
  std::memcpy(&v, m.b + at, 2);
  return v;
}
void VssPut16(VSS_CTRL_MSG& m, size_t at, uint16_t v) { std::memcpy(m.b + at, &v, 2); }

void VssPutText(VSS_CTRL_MSG& m, size_t at, size_t field, const std::string& text) {
  // The last byte stays 0, so field must be at least 1: a 32-byte field takes 31 characters.
  const size_t n = std::min(text.size(), field - 1);
  std::memset(m.b + at, 0, field);
  std::memcpy(m.b + at, text.data(), n);
}

std::string VssGetText(const VSS_CTRL_MSG& m, size_t at, size_t field) {
  const char* p = reinterpret_cast<const char*>(m.b + at);
  // Stops at the first 0, the field's end or the message's end, so an unterminated field is still
  // read within bounds; at must not exceed the message size.
  return std::string(p, strnlen(p, std::min(field, kVssMsgSize - at)));
}

VSS_CTRL_MSG MakeVssMsg(uint32_t kind, uint32_t type, uint32_t seq, uint32_t instance) {
  VSS_CTRL_MSG m{};
  // On a little-endian host this number is stored as the bytes "AXOQ", which Next searches for.
  VssPut32(m, 0, kVssTag);
  VssPut16(m, 4, kVersion);
  VssPut16(m, 6, uint16_t(kVssMsgSize));
  VssPut32(m, vss::kKind, kind);
  VssPut32(m, vss::kType, type);
  VssPut32(m, vss::kSeq, seq);
  VssPut32(m, vss::kInstance, instance);
  return m;
}

bool BuildVssPlay(const VssPlayRequest& r, VSS_CTRL_MSG* out) {
  // An id that is too long is refused, not cut, and out stays untouched; a long file name is cut
  // by VssPutText.
  if (r.deviceId.size() >= vss::kDeviceIdField) return false;
  VSS_CTRL_MSG m = MakeVssMsg(kVssRequest, r.type, r.seq, r.instance);
  VssPutText(m, vss::kDeviceId, vss::kDeviceIdField, r.deviceId);
  VssPut32(m, vss::kSpeed, uint32_t(r.speed));
  VssPut32(m, vss::kMode, r.mode);
  VssPutText(m, vss::kFileName, vss::kFileNameField, r.fileName);
  VssPut32(m, vss::kPosition, uint32_t(r.position));
  VssPut32(m, vss::kTime, r.time);
  if (r.type == RTSP_MSG_DVR_PLAY && r.dvrFirst >= 0) VssPut32(m, vss::kDvrFirst, uint32_t(r.dvrFirst));
  *out = m;
  return true;
}

VSS_CTRL_MSG BuildVssSetup(uint32_t seq, const std::string& userId) {
  VSS_CTRL_MSG m = MakeVssMsg(kVssRequest, RTSP_MSG_SETUP, seq, 0);
  VssPutText(m, vss::kUserId, vss::kUserIdMax + 1, userId);
  return m;
}

VSS_CTRL_MSG BuildVssTeardown(uint32_t seq, uint32_t instance) {
  return MakeVssMsg(kVssRequest, RTSP_MSG_TEARDOWN, seq, instance);
}

VSS_CTRL_MSG BuildVssFileChangeAck(uint32_t seq, uint32_t instance) {
  VSS_CTRL_MSG m = MakeVssMsg(kVssAnswer, RTSP_MSG_FILECHANGE_ACK, seq, instance);
  VssPut32(m, vss::kFileChangeResult, kVssOk);
  return m;
}

// Levels outside the table take its nearest end: level 2 gives 100 + 8 = 108, and level 9 gives
// 132 like level 4.
int32_t VssFastSpeed(int level) { return 100 + (1 << (std::clamp(level, 0, kVssFastLevels - 1) + 1)); }
int32_t VssRewindSpeed(int level) { return -(1000 + (1 << std::clamp(level, 0, kVssRewindLevels - 1))); }
int32_t IpcRewindSpeed(int level) {
  const int l = std::clamp(level, 0, kVssRewindLevels - 1);
  // Level 0 is caught here because it would shift by -1; level 3 gives -1004.
  return l <= 1 ? -1001 : -(1000 + (1 << (l - 1)));
}

bool CVssMsgFramer::Append(const uint8_t* data, size_t size) {
  // Bytes already taken are erased here, not in Next, so a run of Next calls moves no memory.
  if (m_head > 0) {
    m_buf.erase(m_buf.begin(), m_buf.begin() + std::ptrdiff_t(m_head));
    m_head = 0;
  }
  // The buffer never grows past kMaxBuffered, so this subtraction cannot wrap.
  if (size > kMaxBuffered - m_buf.size()) {
    // Stays set until Reset, even if later bytes fit.
    m_overrun = true;
    return false;
  }
  m_buf.insert(m_buf.end(), data, data + size);
  return true;
}

bool CVssMsgFramer::Next(VSS_CTRL_MSG* out) {
  static const uint8_t kTag[kTagBytes] = {'A', 'X', 'O', 'Q'};
  for (;;) {
    const uint8_t* begin = m_buf.data() + m_head;
    const uint8_t* end = m_buf.data() + m_buf.size();
    const uint8_t* tag = std::search(begin, end, kTag, kTag + kTagBytes);
    // Keep a tail that may be the start of a tag cut by the read.
    const size_t avail = size_t(end - begin);
    // Without a tag all but the last 3 bytes go: of 10 bytes, 7 are skipped.
    const size_t skip = tag != end ? size_t(tag - begin) : (avail > kTagBytes - 1 ? avail - (kTagBytes - 1) : 0);
    m_dropped += skip;
    m_stray += skip;
    m_head += skip;
    // The length lies in bytes 6 and 7, so 8 bytes must be there before it is read.
    if (tag == end || size_t(end - tag) < 8) break;
    uint16_t length;
    std::memcpy(&length, tag + 6, 2);
    if (length != kVssMsgSize) {  // not a message start after all: look past this tag
      m_head += 1;
      m_dropped += 1;
      m_stray += 1;
      continue;
    }
    // The head stays on the tag, so the next call after an Append resumes with the same message.
    if (size_t(end - tag) < kVssMsgSize) break;
    std::memcpy(out->b, tag, kVssMsgSize);
    m_head += kVssMsgSize;
    m_stray = 0;
    return true;
  }
  return false;
}

void CVssMsgFramer::Reset() {
  m_buf.clear();
  m_head = 0;
  m_dropped = 0;
  m_stray = 0;
  m_overrun = false;
}

uint32_t VssLocalTime(const std::string& text, bool* complete) {
  int v[6] = {};
  const int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  if (complete) *complete = n == 6;
  std::tm t{};
  t.tm_year = v[0] - 1900;
  t.tm_mon = v[1] - 1;
  t.tm_mday = v[2];
  t.tm_hour = v[3];
  t.tm_min = v[4];
  t.tm_sec = v[5];
  t.tm_isdst = 0;
  // Reads the fields as local time and carries over those out of range: 31 April becomes 1 May. A
  // failure or a time before 1970 gives 0.
  const std::time_t s = std::mktime(&t);
  return s < 0 ? 0 : uint32_t(s);
}

}  // namespace zqcommon
