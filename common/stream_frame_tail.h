// The 16-byte trailer that may end a frame of the platform's streams. It
// numbers the frame and names the last key frame before it. Shared by the
// players, which read it, and by the web player control, which writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 4)
struct STREAM_FRAME_TAIL {
  uint32_t dwTag;        // kStreamFrameTailTag
  uint32_t dwFrameRate;  // low byte: frames per second (0 when not given)
  uint32_t dwFrameNo;    // number of this frame
  uint32_t dwLastKeyNo;  // number of the last key frame up to and including this one
};
#pragma pack(pop)
static_assert(sizeof(STREAM_FRAME_TAIL) == 16);
static_assert(offsetof(STREAM_FRAME_TAIL, dwFrameNo) == 8);
static_assert(offsetof(STREAM_FRAME_TAIL, dwLastKeyNo) == 12);

constexpr uint32_t kStreamFrameTailTag = 0x1A2B3C4D;

// Reads the trailer of a frame of `size` bytes. Only frames longer than 16
// bytes can carry one. The caller passes on size - 16 bytes when it is found.
inline bool FindStreamFrameTail(const void* frame, size_t size, STREAM_FRAME_TAIL* tail) {
  if (!frame || size <= sizeof(STREAM_FRAME_TAIL)) return false;
  STREAM_FRAME_TAIL t;
  std::memcpy(&t, static_cast<const uint8_t*>(frame) + size - sizeof t, sizeof t);
  if (t.dwTag != kStreamFrameTailTag) return false;
  if (tail) *tail = t;
  return true;
}

inline bool IsKeyFrameTail(const STREAM_FRAME_TAIL& t) { return t.dwFrameNo == t.dwLastKeyNo; }

// Writes a trailer behind a frame (little-endian hosts).
inline void WriteStreamFrameTail(void* dst, uint32_t frameRate, uint32_t frameNo, uint32_t lastKeyNo) {
  STREAM_FRAME_TAIL t{kStreamFrameTailTag, frameRate, frameNo, lastKeyNo};
  std::memcpy(dst, &t, sizeof t);
}
