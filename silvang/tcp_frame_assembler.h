// Frames from the TCP stream: messages of a 12-byte head ("axoq", 6 bytes,
// uint16 length = 20 + payload) and one packet, cut at any byte by TCP.
// Resynchronises on "axoq", joins a frame's packets in sequence and appends
// the trailer. Pure: bytes in, frames out through a callback; bounded buffers.
//
// Threads: one caller (the receiver thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/stream_pack.h"

namespace silvang {

using namespace zqcommon;

class CTcpFrameAssembler {
 public:
  static constexpr int kRecvBufferSize = 1024100;
  static constexpr int kRecvReadLimit = 1024000;
  static constexpr int kFrameBufferSize = 1024100;
  static constexpr int kMsgHeadSize = 12;
  // A message is taken as soon as it is whole: the stream's last frames are
  // not held back until more bytes come (a camera that stops or pauses).
  static constexpr int kMinMessageSize = kMsgHeadSize + kPackHeaderSize;

  using FrameSink = std::function<void(const uint8_t* frame, int len)>;

  explicit CTcpFrameAssembler(FrameSink sink);

  // Where the next bytes from the socket go, and how many fit.
  uint8_t* WriteSpace(int* room);
  // Takes n bytes written at WriteSpace and delivers every frame they finish.
  void Commit(int n);
  // Copies data in (in pieces as room allows) and parses; for tests and fuzzing.
  void Feed(const uint8_t* data, int n);
  void Clear();
  int Buffered() const { return m_nBuffered; }
  // Bytes skipped to find a message start, since construction.
  long SkippedBytes() const { return m_skipped; }

 private:
  void Parse();
  void OnPacket(const uint8_t* packet, int len);
  void Deliver(int len);

  FrameSink m_sink;
  std::unique_ptr<uint8_t[]> m_recv;
  int m_nBuffered = 0;
  std::unique_ptr<uint8_t[]> m_frame;
  int m_nFrameLen = 0;  // header and payload of the frame in progress; 0 when none
  uint32_t m_lastVideoKey = 0;
  long m_skipped = 0;
};

}  // namespace silvang
