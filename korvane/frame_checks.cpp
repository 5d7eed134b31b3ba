#include "korvane/frame_checks.h"

#include "common/stream_frame_tail.h"

namespace korvane {

namespace {
bool IsStartCodeAt(const uint8_t* frame, int len, int at, bool mpeg4) {
  if (!frame || at < 0 || at > len - 4) return false;
  const uint8_t* p = frame + at;
  if (!mpeg4) return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
  // The group of VOPs is what encoders put in front of an I-VOP; a
  // configuration may begin with the video object or its layer (00-2F).
  return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] == 0xB6 || p[3] == 0xB0 || p[3] == 0xB3 || p[3] <= 0x2F);
}
}  // namespace

bool HasVideoStartCode(const uint8_t* frame, int len, int configLen, bool mpeg4) {
  return IsStartCodeAt(frame, len, 0, mpeg4) || (mpeg4 && IsStartCodeAt(frame, len, configLen, true));
}

TailCheck CheckFrameTail(const uint8_t* frame, int* len, int* key, FrameNumbers* numbers, bool checkFrameIdx) {
  STREAM_FRAME_TAIL t;
  if (*len < 0 || !FindStreamFrameTail(frame, static_cast<size_t>(*len), &t)) return TailCheck::kNoTail;
  *len -= static_cast<int>(sizeof t);
  if (IsKeyFrameTail(t)) {
    *key = 1;
    numbers->lastKey = numbers->lastFrame = t.dwFrameNo;
    return TailCheck::kKey;
  }
  *key = 0;
  if (t.dwLastKeyNo != numbers->lastKey) return TailCheck::kWrongKeyNumber;
  if (t.dwFrameNo != numbers->lastFrame + 1) {
    if (checkFrameIdx) return TailCheck::kFrameGap;
    ++numbers->lastFrame;  // the expected number stands for the frame
    return TailCheck::kKept;
  }
  numbers->lastFrame = t.dwFrameNo;
  return TailCheck::kKept;
}

}  // namespace korvane
