#include "player/render/qr_scan.h"

// text() gives UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <exception>

namespace zqplayer {

// Nothing goes to the standard streams (no found text, no "Error: " line): a
// library in a windowed host has no console, and a picture without a code
// would print a line at every present.
int CQRCodeScanner::ScanQRCode(int width, int height, const uint8_t* luminance, int stride, std::string& text) {
  if (!luminance || width < 1 || height < 1 || stride < width) return 0;
  ZXing::ImageView image(luminance, width, height, ZXing::ImageFormat::Lum, stride);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  // zxing-cpp reports its failures (memory, a view it refuses) by exceptions:
  // on the render thread one would end the host.
  try {
    ZXing::Result result = ZXing::ReadBarcode(image, hints);
    if (!result.isValid()) return 0;
    text = result.text();
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace zqplayer
