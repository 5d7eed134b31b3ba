// Test oracle: zxing-cpp reads grey images back into the bytes they carry.
#pragma once
// text() and ecLevel() as std::string; without it the header prints a transition note on every build.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tollan::qrtest {

struct Decoded {
  bool ok = false;
  std::string bytes;
  std::string level;
  bool mirrored = false;
};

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

namespace tollan::qrtest {

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A 1-bit packed DIB read as any reader of the format would: the sign of the
// height gives the row order, the colour table the shade of each bit.
inline std::vector<uint8_t> ReadDib1(const std::vector<uint8_t>& dib, int* width, int* height) {
  *width = static_cast<int32_t>(Le32(&dib[4]));
  int32_t h = static_cast<int32_t>(Le32(&dib[8]));
  *height = h < 0 ? -h : h;
  const uint8_t* palette = dib.data() + Le32(&dib[0]);
  const uint8_t* pixels = palette + 8;
  const int stride = (*width + 31) / 32 * 4;
  std::vector<uint8_t> grey(static_cast<size_t>(*width) * *height);
  for (int y = 0; y < *height; ++y) {
    const uint8_t* line = pixels + static_cast<size_t>(h > 0 ? *height - 1 - y : y) * stride;
    for (int x = 0; x < *width; ++x) {
      int bit = (line[x >> 3] >> (7 - (x & 7))) & 1;
      grey[static_cast<size_t>(y) * *width + x] = palette[bit * 4 + 1];  // green of that entry
    }
  }
  return grey;
}

}  // namespace tollan::qrtest
