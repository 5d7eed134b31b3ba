// Whether an encoded video frame is a key picture by what it carries, for the
// players' inputs when a host flags none: a STREAM_FRAME_TAIL says so, else
// its first picture unit (H.264 IDR, H.265 IRAP, MPEG-4 I-VOP). Reads only up
// to that unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/stream_frame_tail.h"

namespace zqcommon {

enum class KeySyntax { kMpeg4, kH264, kH265 };

inline bool CarriesKeyPicture(const uint8_t* frame, int size, KeySyntax syntax) {
  STREAM_FRAME_TAIL t;
  if (size < 0) return false;
  if (FindStreamFrameTail(frame, static_cast<size_t>(size), &t)) return IsKeyFrameTail(t);
  for (int i = 0; i + 4 < size; ++i) {
    if (frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 1) continue;
    const uint8_t b = frame[i + 3], next = frame[i + 4];
    switch (syntax) {
      case KeySyntax::kMpeg4:
        if (b == 0xB6) return (next >> 6) == 0;  // vop_coding_type I
        break;
      case KeySyntax::kH264:
        if ((b & 0x1F) >= 1 && (b & 0x1F) <= 5) return (b & 0x1F) == 5;  // the first slice
        break;
      case KeySyntax::kH265: {
        const int type = (b >> 1) & 0x3F;
        if (type <= 31) return type >= 16 && type <= 21;  // the first slice; IRAP types
        break;
      }
    }
    i += 2;
  }
  return false;
}

}  // namespace zqcommon
