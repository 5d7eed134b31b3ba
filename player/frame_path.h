// Pure steps of the decoders' frame path: the stream trailer and its sequence
// test, the scramble trailer, start codes and G.711 expansion. No state but
// what the caller passes in.
#pragma once

#include <cstdint>

#include "common/key_picture.h"
#include "common/stream_frame_tail.h"

namespace zqplayer {

// The 16-byte trailer that describes an XOR scrambling of parts of a frame.
struct SCRAMBLE_FRAME_TAIL {
  uint32_t dwTag;  // kScrambleFrameTailTag
  uint8_t byReserved;
  uint8_t byStart;   // offset of the first scrambled block (added to a found position for video)
  uint8_t byStride;  // distance from one block to the next
  uint8_t byCount;   // 0: every whole stride up to the end
  uint8_t byPattern[8];
};
static_assert(sizeof(SCRAMBLE_FRAME_TAIL) == 16);
constexpr uint32_t kScrambleFrameTailTag = 0xABCDDCBA;

// Counters of the trailer sequence test, one set per decoder run.
struct TailSequence {
  uint32_t lastKey = 0;
  uint32_t lastFrame = 0;
  bool gap = false;  // a frame was dropped: non-key frames wait for the next key frame
};

enum class TailVerdict { kNoTail, kKeep, kDrop };

// Video: when the frame carries a STREAM_FRAME_TAIL it decides *key, is cut
// off (*size shrinks by 16) and the sequence is tested. stepCount: a kept
// non-key frame advances lastFrame by one (H.265) instead of taking its number.
TailVerdict ApplyVideoFrameTail(const uint8_t* frame, int* size, int* key, TailSequence* seq, bool strict,
                                bool stepCount = false);
// Sound: the trailer is only cut off.
bool StripFrameTail(const uint8_t* frame, int* size);

enum class ScrambleResult { kNone, kDescrambled, kBad };

// The offset where the first scrambled block's start is counted from: key
// frames the first IDR NAL (type 5); other frames the first non-SEI NAL after
// an SEI NAL (type 6). 0 when not found.
int FindScramblePosition(const uint8_t* frame, int size, bool key);
// When the frame ends in a SCRAMBLE_FRAME_TAIL: cuts it off and XORs the
// blocks from (start + position) % 256, up to the end of the frame. kBad (drop
// the frame) for a stride of 0 or a block that begins past the end of the frame.
bool HasScrambleTail(const uint8_t* frame, int size);
ScrambleResult Descramble(uint8_t* frame, int* size, int position);

// 00 00 00 01 at the start.
bool HasStartCode4(const uint8_t* frame, int size);

// Shared with the other players' inputs.
using zqcommon::CarriesKeyPicture;
using zqcommon::KeySyntax;

// MPEG-4: a VOP, VOS or GOV start code at 0 or at configLen.
bool HasMpeg4StartCode(const uint8_t* frame, int size, int configLen);

int16_t MuLawToLinear(uint8_t code);
int16_t ALawToLinear(uint8_t code);

}  // namespace zqplayer
