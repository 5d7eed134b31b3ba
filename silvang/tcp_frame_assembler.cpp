/*
 * Cuts a TCP byte stream into tagged messages and joins their packets into whole frames for the
 * sink. Bytes come in through WriteSpace and Commit, or through Feed, which loops over the two.
 * Parse finds the messages, OnPacket appends their payloads in stream order and Deliver adds the
 * trailer. The sink runs inside Commit, on the caller's thread, and gets a pointer into m_frame,
 * which later packets overwrite.
 */
#include "silvang/tcp_frame_assembler.h"

#include <algorithm>
#include <cstring>

#include "common/stream_frame_tail.h"
#include "silvang/debug_log.h"

namespace silvang {

#define TCP_LOG(...) DebugLog("RTPRecvThread::TcpConnectThread", "tcp_frame_assembler", __LINE__, nullptr, this, __VA_ARGS__)

CTcpFrameAssembler::CTcpFrameAssembler(FrameSink sink)
    : m_sink(std::move(sink)), m_recv(new uint8_t[kRecvBufferSize]), m_frame(new uint8_t[kFrameBufferSize]) {}

uint8_t* CTcpFrameAssembler::WriteSpace(int* room) {
  *room = kRecvReadLimit - m_nBuffered;
  return m_recv.get() + m_nBuffered;
}

void CTcpFrameAssembler::Commit(int n) {
  if (n <= 0) return;
  m_nBuffered = std::min(m_nBuffered + n, kRecvReadLimit);
  Parse();
}

void CTcpFrameAssembler::Feed(const uint8_t* data, int n) {
  while (n > 0) {
    int room;
    uint8_t* at = WriteSpace(&room);
    const int take = std::min(room, n);
    std::memcpy(at, data, take);
    Commit(take);
    data += take;
    n -= take;
  }
}

void CTcpFrameAssembler::Clear() {
  m_nBuffered = 0;
  m_nFrameLen = 0;
}

void CTcpFrameAssembler::Parse() {
  int pos = 0;
  while (m_nBuffered - pos >= kMinMessageSize) {
    const uint8_t* p = m_recv.get() + pos;
    const int left = m_nBuffered - pos;
    int skip = 0;
    while (skip + 4 <= left && std::memcmp(p + skip, "axoq", 4) != 0) ++skip;
    // The search stops with three bytes left, so a tag split between two reads survives: 40 bytes
    // without a tag skip 37.
    if (skip > 0) {
      TCP_LOG("RTPRecvThread::TcpConnectThread() data error, skipped:%d!\n", skip);
      m_skipped += skip;
      pos += skip;
      continue;
    }
    uint16_t msgLen;
    std::memcpy(&msgLen, p + 10, 2);
    const STREAM_PACK_HEADER h = ReadPackHeader(p + kMsgHeadSize);
    // The two lengths must agree, for example 1380 against 1360 + 20. Otherwise the tag was chance
    // data, and moving on by one byte still finds a real message that starts inside it.
    if (msgLen != h.len + kPackHeaderSize || msgLen > kMaxPackSize) {
      TCP_LOG("RTPRecvThread::TcpConnectThread() bad message, payload %d, head length %d, should be %d\n", h.len,
              msgLen, h.len + kPackHeaderSize);
      ++m_skipped;
      ++pos;
      continue;
    }
    if (left < kMsgHeadSize + msgLen) break;
    OnPacket(p + kMsgHeadSize, msgLen);
    pos += kMsgHeadSize + msgLen;
  }
  if (pos > 0) {
    std::memmove(m_recv.get(), m_recv.get() + pos, m_nBuffered - pos);
    m_nBuffered -= pos;
  }
}

void CTcpFrameAssembler::Deliver(int len) {
  STREAM_PACK_HEADER h = ReadPackHeader(m_frame.get());
  if (h.media == 0 && h.frame_type == 1) m_lastVideoKey = h.frame_index;
  // Video frames name the latest key frame, so 101 and 102 after key frame 100 both carry 100;
  // other media name themselves.
  const uint32_t lastKey = h.media == 0 ? m_lastVideoKey : h.frame_index;
  WriteStreamFrameTail(m_frame.get() + len, 0, h.frame_index, lastKey);
  m_frame[12] = kPackWhole;
  m_nFrameLen = 0;
  m_sink(m_frame.get(), len + kFrameTailSize);
}

void CTcpFrameAssembler::OnPacket(const uint8_t* packet, int len) {
  const STREAM_PACK_HEADER h = ReadPackHeader(packet);
  const int payload = len - kPackHeaderSize;
  if (h.pack_type == kPackWhole || h.pack_type == kPackFirst) {
    std::memcpy(m_frame.get(), packet, len);
    // A first packet starts over, discarding whatever unfinished frame was there.
    m_nFrameLen = len;
    if (h.pack_type == kPackWhole) Deliver(len);
    return;
  }
  if (h.pack_type != 0 && h.pack_type != kPackLast) {
    TCP_LOG("RTPRecvThread::TcpConnectThread() bad pack_type %d, skipped\n", h.pack_type);
    return;
  }
  const STREAM_PACK_HEADER cur = ReadPackHeader(m_frame.get());
  // The length test matters because the header of a delivered or dropped frame is still in
  // m_frame. After a gap the stored sequence stands still, so the packets behind the gap are
  // skipped too. The cast lets 0 follow 65535.
  if (m_nFrameLen == 0 || cur.frame_index != h.frame_index || static_cast<uint16_t>(cur.seq + 1) != h.seq) {
    TCP_LOG("RTPRecvThread::TcpConnectThread() wrong sequence %d (frame %u), skipped\n", h.seq, h.frame_index);
    return;
  }
  if (m_nFrameLen + payload + kFrameTailSize > kFrameBufferSize) {
    TCP_LOG("RTPRecvThread::TcpConnectThread() frame %u larger than %d bytes, dropped\n", h.frame_index,
            kFrameBufferSize);
    m_nFrameLen = 0;
    return;
  }
  std::memcpy(m_frame.get() + m_nFrameLen, packet + kPackHeaderSize, payload);
  m_nFrameLen += payload;
  // The frame's own header keeps the sequence number last appended, which the next packet is
  // checked against.
  std::memcpy(m_frame.get() + 8, &h.seq, 2);
  if (h.pack_type == kPackLast) Deliver(m_nFrameLen);
}

}  // namespace silvang
