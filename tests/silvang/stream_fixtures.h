// Frames and packets for the stream-path tests, made at test time.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/stream_frame_tail.h"
#include "common/stream_pack.h"
#include "devsim/stream/stream_packetizer.h"

namespace silvang_test {

using Bytes = std::vector<uint8_t>;

// n bytes of a pattern that differs per frame.
inline Bytes Payload(size_t n, uint32_t salt) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + salt * 31 + (i >> 8)) & 0xFF);
  return b;
}

inline zqcommon::STREAM_PACK_HEADER Header(const Bytes& frame) { return zqcommon::ReadPackHeader(frame.data()); }

// The payload of an assembled frame (between header and trailer), empty without a trailer.
inline Bytes FramePayload(const Bytes& frame) {
  if (!FindStreamFrameTail(frame.data(), frame.size(), nullptr) || frame.size() < 36) return {};
  return Bytes(frame.begin() + 20, frame.end() - 16);
}

inline STREAM_FRAME_TAIL Tail(const Bytes& frame) {
  STREAM_FRAME_TAIL t{};
  FindStreamFrameTail(frame.data(), frame.size(), &t);
  return t;
}

}  // namespace silvang_test
