/*
 * Decides whether an encoded frame may be decoded and uncovers its payload. A stream trailer is
 * cut from the end first and, for video, its numbers are tested against a TailSequence that the
 * caller keeps between frames. A scramble trailer is then cut off and its XOR blocks undone,
 * counted from a position that FindScramblePosition supplies for video. Start code checks and the
 * two G.711 expansions stand on their own.
 */
#include "player/frame_path.h"

#include <cstring>

namespace zqplayer {

TailVerdict ApplyVideoFrameTail(const uint8_t* frame, int* size, int* key, TailSequence* seq, bool strict,
                                bool stepCount) {
  STREAM_FRAME_TAIL t;
  // The sign is tested first, since a negative int cast to size_t would become a huge length.
  if (*size < 0 || !FindStreamFrameTail(frame, static_cast<size_t>(*size), &t)) return TailVerdict::kNoTail;
  *size -= static_cast<int>(sizeof t);
  bool isKey = IsKeyFrameTail(t);
  *key = isKey ? 1 : 0;
  if (isKey) {
    seq->lastKey = t.dwLastKeyNo;
    // With stepCount the count restarts from the key number: after key 100, a strict test expects
    // frame 101 next.
    seq->lastFrame = stepCount ? t.dwLastKeyNo : t.dwFrameNo;
    seq->gap = false;
    return TailVerdict::kKeep;
  }
  // One miss drops everything up to the next key frame: in strict mode, after frame 7, frame 9 is
  // dropped and so is 10.
  if (seq->gap || t.dwLastKeyNo != seq->lastKey || (strict && t.dwFrameNo != seq->lastFrame + 1)) {
    seq->gap = true;
    return TailVerdict::kDrop;
  }
  seq->lastFrame = stepCount ? seq->lastFrame + 1 : t.dwFrameNo;
  return TailVerdict::kKeep;
}

bool StripFrameTail(const uint8_t* frame, int* size) {
  if (*size < 0 || !FindStreamFrameTail(frame, static_cast<size_t>(*size), nullptr)) return false;
  *size -= static_cast<int>(sizeof(STREAM_FRAME_TAIL));
  return true;
}

int FindScramblePosition(const uint8_t* frame, int size, bool key) {
  bool afterSei = false;
  // Five bytes must remain, because the NAL header follows the four-byte start code.
  for (int i = 0; i + 5 <= size; ++i) {
    if (frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 0 || frame[i + 3] != 1) continue;
    // The low five bits hold the H.264 NAL type: 0x65 gives 5, an IDR slice.
    int type = frame[i + 4] & 0x1F;
    if (key) {
      if (type == 5) return i;
    } else if (type == 6) {
      afterSei = true;
    } else if (afterSei) {
      return i;
    }
  }
  return 0;
}

bool HasScrambleTail(const uint8_t* frame, int size) {
  if (size <= static_cast<int>(sizeof(SCRAMBLE_FRAME_TAIL))) return false;
  uint32_t tag;
  std::memcpy(&tag, frame + size - sizeof(SCRAMBLE_FRAME_TAIL), sizeof tag);
  return tag == kScrambleFrameTailTag;
}

ScrambleResult Descramble(uint8_t* frame, int* size, int position) {
  if (*size <= static_cast<int>(sizeof(SCRAMBLE_FRAME_TAIL))) return ScrambleResult::kNone;
  SCRAMBLE_FRAME_TAIL t;
  std::memcpy(&t, frame + *size - sizeof t, sizeof t);
  if (t.dwTag != kScrambleFrameTailTag) return ScrambleResult::kNone;
  const int len = *size - static_cast<int>(sizeof t);
  *size = len;
  // The sum wraps at 256: a start of 10 and a position of 300 give 54.
  const int start = (t.byStart + position) % 256;
  const int stride = t.byStride;
  if (stride == 0) return ScrambleResult::kBad;
  int blocks = t.byCount;
  // With len 100, start 20 and stride 16 this gives 80 / 16 = 5 blocks, the last one at 84.
  if (blocks == 0) blocks = len > start ? (len - start) / stride : 0;
  if (blocks > 0 && start + (blocks - 1) * stride >= len) return ScrambleResult::kBad;
  // With a stride under 8 the blocks overlap and the last ones run past the
  // end: that is padding behind the frame, so only bytes inside it are XORed.
  for (int b = 0, at = start; b < blocks; ++b, at += stride)
    for (int i = 0; i < 8 && at + i < len; ++i) frame[at + i] ^= t.byPattern[i];
  return ScrambleResult::kDescrambled;
}

bool HasStartCode4(const uint8_t* frame, int size) {
  return size >= 4 && frame[0] == 0 && frame[1] == 0 && frame[2] == 0 && frame[3] == 1;
}

namespace {
bool IsMpeg4StartAt(const uint8_t* frame, int size, int at) {
  if (at < 0 || at + 4 > size) return false;
  const uint8_t* p = frame + at;
  // VOP, visual object sequence, or a group-of-VOP header (B3): many MPEG-4
  // encoders put one in front of every I-VOP, so a check of B6 and B0 alone
  // would drop every key frame of their streams and never show a picture.
  return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] == 0xB6 || p[3] == 0xB0 || p[3] == 0xB3);
}
}  // namespace

bool HasMpeg4StartCode(const uint8_t* frame, int size, int configLen) {
  return IsMpeg4StartAt(frame, size, 0) || IsMpeg4StartAt(frame, size, configLen);
}

int16_t MuLawToLinear(uint8_t code) {
  // Mu-law is sent inverted and carries a bias of 0x84: 0xFF gives 0, and 0x00 gives 132 - (252 <<
  // 7) = -32124.
  const int u = static_cast<uint8_t>(~code);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

int16_t ALawToLinear(uint8_t code) {
  // A-law is sent with alternate bits inverted: 0xD5 becomes 0x80, segment 0, which gives +8; 0x55
  // gives -8.
  const int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int seg = (a & 0x70) >> 4;
  if (seg == 0)
    t += 8;
  else if (seg == 1)
    t += 0x108;
  else
    t = (t + 0x108) << (seg - 1);
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

}  // namespace zqplayer
