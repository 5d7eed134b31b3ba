/*
 * Puts one video frame together from packets that may arrive in any order. AddPack holds packets
 * back until the first one of the frame is known, then has Place copy them into their slots of
 * m_frame and mark them in m_received. PackIsOk looks for gaps and, once there are none, completes
 * the trailer and header fields, after which FrameLength is above zero. Reset must run before the
 * object takes another frame.
 */
#include "silvang/sort_pack.h"

#include <cstring>

#include "common/stream_frame_tail.h"
#include "silvang/debug_log.h"

namespace silvang {

CSortPack::CSortPack() : m_frame(new uint8_t[MAX_VIDEO_INPUT_BUFFER]) {}

// m_frame is not cleared, since PackIsOk wants every slot filled anew before the frame counts as
// finished.
PackData* CSortPack::Reset() {
  PackData* pending = m_pending;
  m_pending = nullptr;
  std::memset(m_received, 0, sizeof m_received);
  m_firstSeq = m_lastSeq = -1;
  m_nRecvBytes = m_nEnd = m_nLength = 0;
  m_timestamp = m_keyTimestamp = 0;
  m_bInUse = m_bVideo = m_bKey = false;
  m_frameIndex = 0;
  m_bHaveIndex = false;
  return pending;
}

// Needs both ends known. The mask carries the count over a sequence wrap: first 65534 and last 1
// give 3 + 1 = 4 slots.
int CSortPack::SlotCount() const { return ((m_lastSeq - m_firstSeq) & 0xFFFF) + 1; }

PackData* CSortPack::AddPack(PackData* packet) {
  const STREAM_PACK_HEADER h = ReadPackHeader(packet->data);
  if (m_bHaveIndex && m_frameIndex != h.frame_index)
    DebugLog("CSortPack::AddPack", "sort_pack", __LINE__, nullptr, this,
             "CSortPack::AddPack() frame %u and frame %u have the same time stamp %u\n", m_frameIndex, h.frame_index,
             h.timestamp);
  if (!m_bInUse) {
    m_bInUse = true;
    m_timestamp = h.timestamp;
    m_keyTimestamp = h.keytimestamp;
  }
  m_bKey = h.timestamp == h.keytimestamp;
  m_bVideo = h.media == 0;
  // A second, different first or last packet under the same key is refused:
  // it would move every slot of the frame.
  if (((h.pack_type & kPackFirst) && m_firstSeq >= 0 && m_firstSeq != h.seq) ||
      ((h.pack_type & kPackLast) && m_lastSeq >= 0 && m_lastSeq != h.seq)) {
    // The link is cut so that the caller gets a list of just this packet; those pending stay here.
    packet->next = nullptr;
    return packet;
  }
  if (h.pack_type & kPackFirst) {
    m_firstSeq = h.seq;
    m_frameIndex = h.frame_index;
    m_bHaveIndex = true;
  }
  if (h.pack_type & kPackLast) m_lastSeq = h.seq;
  packet->next = m_pending;
  m_pending = packet;
  // Without the first sequence number no slot can be worked out, so the packet stays pending. Once
  // it is known the whole list is placed and handed back, and later packets pass straight through
  // as lists of one.
  if (m_firstSeq < 0) return nullptr;
  for (PackData* p = m_pending; p; p = p->next) Place(p);
  PackData* done = m_pending;
  m_pending = nullptr;
  return done;
}

bool CSortPack::Place(const PackData* packet) {
  const STREAM_PACK_HEADER h = ReadPackHeader(packet->data);
  // A packet from before the first one wraps to a high slot, 65535 for the one just ahead, and is
  // turned away by the limit below.
  const int slot = (h.seq - m_firstSeq) & 0xFFFF;
  if (slot >= kMaxSlots || (m_lastSeq >= 0 && slot >= SlotCount())) {
    if (slot >= kMaxSlots)
      DebugLog("CSortPack::AddPack", "sort_pack", __LINE__, nullptr, this,
               "CSortPack::AddPack() frame too large for the buffer, slot %d: "
               "bufStartIdx>MAX_VIDEO_INPUT_BUFFER-MAX_PACK_PAYLOAD_SIZE \n",
               slot);
    return false;
  }
  uint64_t& word = m_received[slot / 64];
  const uint64_t bit = uint64_t{1} << (slot % 64);
  if (word & bit) return false;  // repeated
  word |= bit;
  const int payload = packet->len - kPackHeaderSize;
  int at;
  if (slot == 0) {
    std::memcpy(m_frame.get(), packet->data, packet->len);
    at = 0;
    m_nRecvBytes += packet->len;
  } else {
    at = slot * MAX_PACK_PAYLOAD_SIZE + kPackHeaderSize;
    std::memcpy(m_frame.get() + at, packet->data + kPackHeaderSize, payload);
    m_nRecvBytes += payload;
  }
  const int end = slot == 0 ? packet->len : at + payload;
  // A short packet inside the frame leaves no stale bytes behind it.
  const int slotEnd = (slot + 1) * MAX_PACK_PAYLOAD_SIZE + kPackHeaderSize;
  // Slot 2 with 1000 bytes runs from 2740 to 3740, so the 360 bytes up to 4100 are zeroed; the
  // neighbouring slots, perhaps already filled, stay untouched.
  if (!(h.pack_type & kPackLast) && end < slotEnd) std::memset(m_frame.get() + end, 0, slotEnd - end);
  if (h.pack_type & kPackLast || end > m_nEnd) m_nEnd = end;
  return true;
}

bool CSortPack::PackIsOk() {
  if (m_nLength > 0) return true;
  if (m_firstSeq < 0 || m_lastSeq < 0 || m_nRecvBytes <= 0) return false;
  const int slots = SlotCount();
  if (slots > kMaxSlots) return false;
  // Only with every packet: a frame with a zeroed hole decodes to garbage
  // that the following frames carry on until the next key frame.
  for (int s = 0; s < slots; ++s)
    if (!(m_received[s / 64] & (uint64_t{1} << (s % 64)))) return false;
  // m_nEnd is the last packet's end: the trailer goes right behind the payload.
  if (m_nEnd + kFrameTailSize > MAX_VIDEO_INPUT_BUFFER) {
    DebugLog("CSortPack::PackIsOk", "sort_pack", __LINE__, nullptr, this,
             "CSortPack::PackIsOk() memcpy overflow,frame len=%lu!\n", static_cast<unsigned long>(m_nEnd));
    // With the count at zero, later calls stop at the check near the top until Reset.
    m_nRecvBytes = 0;
    return false;
  }
  WriteStreamFrameTail(m_frame.get() + m_nEnd, 0, m_frameIndex, 0);
  m_frame[12] = kPackWhole;
  // Only the low 16 bits are stored: 70000 is written as 4464, while FrameLength works from the
  // full value.
  const uint16_t len16 = static_cast<uint16_t>(m_nEnd);
  std::memcpy(m_frame.get() + 10, &len16, 2);
  m_nLength = m_nEnd;
  return true;
}

int CSortPack::FrameLength() const { return m_nLength > 0 ? m_nLength + kFrameTailSize : 0; }

}  // namespace silvang
