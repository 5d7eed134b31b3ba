// One video frame being put together from its packets, in sequence order.
//
// Each packet's payload has a slot: (sequence - first sequence) mod 65536
// times 1360 bytes behind the 20-byte header. A map of the slots received
// makes the frame finished only when every slot from the first to the last
// packet is there; repeated packets are ignored. Used only under the pool's
// lock (recv_pack_list.h).
#pragma once

#include <cstdint>
#include <memory>

#include "common/stream_pack.h"

namespace silvang {

using namespace zqcommon;

// A pool buffer: one packet and the link of its list.
struct PackData {
  uint8_t data[kMaxPackSize];
  int len;
  PackData* next;
};

class CSortPack {
 public:
  static constexpr int kMaxSlots = (MAX_VIDEO_INPUT_BUFFER - MAX_PACK_PAYLOAD_SIZE - kPackHeaderSize) /
                                   MAX_PACK_PAYLOAD_SIZE;  // 1541

  CSortPack();
  // Clears the frame; answers the packets still pending (they go back to the pool).
  PackData* Reset();
  // Takes one packet; answers the packets done with (placed, repeated or refused).
  PackData* AddPack(PackData* packet);
  // True when every packet from first to last is in; writes the trailer at the frame's end.
  bool PackIsOk();
  // Bytes handed out: header, payload and trailer (0 when not finished).
  int FrameLength() const;
  const uint8_t* Frame() const { return m_frame.get(); }
  uint8_t* Frame() { return m_frame.get(); }
  bool InUse() const { return m_bInUse; }
  uint32_t FrameNumber() const { return m_frameIndex; }
  bool IsVideo() const { return m_bVideo; }
  bool IsKey() const { return m_bKey; }

  CSortPack* next = nullptr;  // free-list link

 private:
  // Copies a packet into its slot; false when it is refused or repeated.
  bool Place(const PackData* packet);
  int SlotCount() const;

  std::unique_ptr<uint8_t[]> m_frame;
  uint64_t m_received[(kMaxSlots + 63) / 64] = {};
  int m_firstSeq = -1;
  int m_lastSeq = -1;
  int m_nRecvBytes = 0;  // 20 for the first packet's header plus all payload placed
  int m_nEnd = 0;        // end of the data placed so far
  int m_nLength = 0;     // header and payload of the finished frame
  uint32_t m_timestamp = 0;
  uint32_t m_keyTimestamp = 0;
  bool m_bInUse = false;
  bool m_bVideo = false;
  bool m_bKey = false;
  uint32_t m_frameIndex = 0;
  bool m_bHaveIndex = false;
  PackData* m_pending = nullptr;
};

}  // namespace silvang
