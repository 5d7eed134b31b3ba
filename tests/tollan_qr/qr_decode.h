// Test oracle: zxing-cpp reads grey images back into the bytes they carry.
#pragma once
#include <ZXing/ReadBarcode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tollan::qrtest {

// When ok is false the other fields keep their defaults and say nothing about the image.
struct Decoded {
  bool ok = false;
  std::string bytes;
  std::string level;
  bool mirrored = false;
};

// One byte per pixel; a stride of 0 means the rows are packed, width bytes each. The raw bytes are
// compared instead of decoded text, so no character set guess gets in between.
inline Decoded DecodeGrey(const uint8_t* grey, int width, int height, int stride = 0) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  ZXing::Result r = ZXing::ReadBarcode(ZXing::ImageView(grey, width, height, ZXing::ImageFormat::Lum, stride), hints);
  Decoded d;
  d.ok = r.isValid();
  if (d.ok) {
    d.bytes.assign(r.bytes().begin(), r.bytes().end());
    auto level = r.ecLevel();
    d.level.assign(level.begin(), level.end());
    d.mirrored = r.isMirrored();
  }
  return d;
}

// A module matrix ([x][y], 1 dark) drawn with a four-module quiet zone.
template <class Matrix>
std::vector<uint8_t> RenderModules(const Matrix& modules, int size, int scale, int* side) {
  *side = (size + 8) * scale;
  // Starts all white, so only dark modules need drawing. With size 21 and scale 3 the side is (21
  // + 8) * 3 = 87, and module (0, 0) covers pixels 12 to 14 each way.
  std::vector<uint8_t> grey(static_cast<size_t>(*side) * *side, 255);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (!modules[x][y]) continue;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) grey[((y + 4) * scale + dy) * *side + (x + 4) * scale + dx] = 0;
      }
    }
  }
  return grey;
}

}  // namespace tollan::qrtest
