// The clips the exported-interface tests feed a player: kW x kH H.264, one with
// a QR code that appears at its 21st frame.
#pragma once
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include "tests/common/test_clips.h"

namespace zq_test {

constexpr int kW = 352, kH = 288;

// kW x kH H.264 at high quality, a key frame every 25 frames or at a scene cut.
inline Clip H264Clip(int frames, const DrawFn& draw) {
  VideoClipSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.frames = frames;
  spec.gop = 25;
  spec.crf = "16";
  spec.fixedGop = false;
  spec.draw = draw;
  return EncodeVideo(spec);
}

// The moving pattern, with the QR code of "ZQ-DEVICE-42" from frame 20 on.
inline void DrawQrFrame(int index, Picture& p) {
  DrawMovingPattern(index, p);
  if (index < 20) return;
  const ZXing::BitMatrix m =
      ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode("ZQ-DEVICE-42", 160, 160);
  for (int r = 0; r < m.height(); ++r)
    for (int c = 0; c < m.width(); ++c) p.y[(r + 100) * p.width + c + 180] = m.get(c, r) ? 16 : 235;
}

}  // namespace zq_test
