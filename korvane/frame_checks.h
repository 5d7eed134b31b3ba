// The video decoders' tests of an encoded frame: its start code and its
// STREAM_FRAME_TAIL with the frame-number sequence. Pure: the sequence lives
// in the caller's FrameNumbers.
#pragma once

#include <cstdint>

namespace korvane {

// H.264 and H.265: 00 00 00 01 at the start. MPEG-4: a VOP, visual object
// sequence, group-of-VOP, video object or video object layer start code at the
// start or at configLen.
bool HasVideoStartCode(const uint8_t* frame, int len, int configLen, bool mpeg4);

struct FrameNumbers {
  uint32_t lastKey = 0;
  uint32_t lastFrame = 0;
};

enum class TailCheck {
  kNoTail,          // no trailer: the ring's key flag stands
  kKey,             // a key frame by its trailer
  kKept,            // a non-key frame in sequence (or a gap passed over when not checked)
  kWrongKeyNumber,  // drop: it belongs to a key frame that was not seen
  kFrameGap,        // drop: a frame before it is missing
};

// When the frame (len bytes, more than 16) ends in a trailer: cuts it off
// (*len shrinks by 16), sets *key from it and tests the sequence.
TailCheck CheckFrameTail(const uint8_t* frame, int* len, int* key, FrameNumbers* numbers, bool checkFrameIdx);

inline bool IsDropped(TailCheck c) { return c == TailCheck::kWrongKeyNumber || c == TailCheck::kFrameGap; }

}  // namespace korvane
