// Whether an encoded video frame is a key picture by what it carries: a
// STREAM_FRAME_TAIL says so; else its first picture unit does. H.264: an IDR
// slice, or an I slice behind a recovery-point SEI of the same frame (open-GOP
// streams resume there); H.265: an IRAP picture (BLA, IDR, CRA); MPEG-4: an
// I-VOP. A host's or a packetiser's key flag is no proof: a skip or a file cut
// decided on one that is wrong resumes on a picture drawn against others.
// Reads only up to the first picture unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/stream_frame_tail.h"

namespace zqcommon {

enum class KeySyntax { kMpeg4, kH264, kH265 };

namespace key_picture_detail {

// The payload bits of one NAL unit behind its header: emulation-prevention
// bytes are skipped, and the unit ends where the next start code begins.
class RbspReader {
 public:
  RbspReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}

  bool Byte(uint32_t* v) {
    if (p_ >= end_) return false;
    if (zeros_ >= 2 && *p_ == 3) {
      ++p_;
      zeros_ = 0;
      if (p_ >= end_) return false;
    }
    if (zeros_ >= 2 && *p_ <= 2) return false;  // a start code: the unit ended
    zeros_ = *p_ == 0 ? zeros_ + 1 : 0;
    *v = *p_++;
    return true;
  }
  bool Bit(uint32_t* v) {
    if (bits_left_ == 0) {
      if (!Byte(&cur_)) return false;
      bits_left_ = 8;
    }
    *v = (cur_ >> --bits_left_) & 1;
    return true;
  }
  // Exp-Golomb ue(v), up to 31 bits of value.
  bool Ue(uint32_t* v) {
    int leading = 0;
    for (uint32_t b = 0;; ++leading) {
      if (leading > 31 || !Bit(&b)) return false;
      if (b) break;
    }
    uint32_t rest = 0;
    for (int i = 0; i < leading; ++i) {
      uint32_t b = 0;
      if (!Bit(&b)) return false;
      rest = rest << 1 | b;
    }
    *v = (uint32_t(1) << leading) - 1 + rest;
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  int zeros_ = 0;
  uint32_t cur_ = 0;
  int bits_left_ = 0;
};

// An H.264 SEI unit (behind its header byte) holding a recovery point.
inline bool HasRecoveryPoint(const uint8_t* payload, const uint8_t* end) {
  RbspReader r(payload, end);
  for (;;) {
    uint32_t type = 0, size = 0, b = 0;
    do {
      if (!r.Byte(&b)) return false;
      type += b;
    } while (b == 0xFF);
    if (type == 0x80) return false;  // the trailing bits: no more messages
    do {
      if (!r.Byte(&b)) return false;
      size += b;
    } while (b == 0xFF);
    if (type == 6) return true;
    for (uint32_t i = 0; i < size; ++i)
      if (!r.Byte(&b)) return false;
  }
}

// An H.264 slice (behind its header byte) of type I or SI.
inline bool IsIntraSlice(const uint8_t* payload, const uint8_t* end) {
  RbspReader r(payload, end);
  uint32_t first_mb = 0, slice_type = 0;
  return r.Ue(&first_mb) && r.Ue(&slice_type) && (slice_type % 5 == 2 || slice_type % 5 == 4);
}

}  // namespace key_picture_detail

inline bool CarriesKeyPicture(const uint8_t* frame, int size, KeySyntax syntax) {
  STREAM_FRAME_TAIL t;
  if (!frame || size < 0) return false;
  if (FindStreamFrameTail(frame, static_cast<size_t>(size), &t)) return IsKeyFrameTail(t);
  const uint8_t* end = frame + size;
  bool recovery_point = false;
  for (int i = 0; i + 4 < size; ++i) {
    if (frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 1) continue;
    const uint8_t b = frame[i + 3], next = frame[i + 4];
    switch (syntax) {
      case KeySyntax::kMpeg4:
        if (b == 0xB6) return (next >> 6) == 0;  // vop_coding_type I
        break;
      case KeySyntax::kH264: {
        const int type = b & 0x1F;
        if (type == 6 && !recovery_point) recovery_point = key_picture_detail::HasRecoveryPoint(frame + i + 4, end);
        if (type >= 1 && type <= 5)  // the first slice
          return type == 5 || (recovery_point && key_picture_detail::IsIntraSlice(frame + i + 4, end));
        break;
      }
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
