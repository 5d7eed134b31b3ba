// The decoded-picture record that travels from a video decoder through its
// output queue to the present step, snapshots and the host's decode callback
// (the players' picture blocks have this one layout):
//
//   0  int32  Y line stride      4  int32  U line stride
//   8  int32  V line stride     12  int32  fourth stride (0 for planar 4:2:0)
//  16  Y plane: height x Y stride bytes
//      V plane: height x V stride / 2 bytes
//      U plane: height x U stride / 2 bytes
//
// The record does not carry the picture size; the decoders report it apart.
#pragma once

#include <cstdint>
#include <cstring>

struct DECODED_PICTURE_HEADER {
  int32_t nStrideY;
  int32_t nStrideU;
  int32_t nStrideV;
  int32_t nStride4;
};
static_assert(sizeof(DECODED_PICTURE_HEADER) == 16);

constexpr int kDecodedPictureHeaderSize = 16;

// Byte length of the record, integer halves as the layout gives them.
inline int64_t DecodedPictureLength(int strideY, int strideU, int strideV, int height) {
  return kDecodedPictureHeaderSize + int64_t(height) * strideY + int64_t(height) * strideU / 2 +
         int64_t(height) * strideV / 2;
}

// Plane pointers into a record.
struct DecodedPictureView {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int strideY = 0;
  int strideU = 0;
  int strideV = 0;
};

// Locates the planes of a record of `length` bytes holding a picture of
// `height` lines. False when the strides are not positive or the record is
// shorter than they require.
inline bool ParseDecodedPicture(const void* record, int64_t length, int height, DecodedPictureView* out) {
  if (!record || !out || height < 1 || length < kDecodedPictureHeaderSize) return false;
  DECODED_PICTURE_HEADER h;
  std::memcpy(&h, record, sizeof h);
  if (h.nStrideY < 1 || h.nStrideU < 1 || h.nStrideV < 1) return false;
  if (DecodedPictureLength(h.nStrideY, h.nStrideU, h.nStrideV, height) > length) return false;
  const uint8_t* base = static_cast<const uint8_t*>(record) + kDecodedPictureHeaderSize;
  out->strideY = h.nStrideY;
  out->strideU = h.nStrideU;
  out->strideV = h.nStrideV;
  out->y = base;
  out->v = base + int64_t(height) * h.nStrideY;
  out->u = out->v + int64_t(height) * h.nStrideV / 2;
  return true;
}
