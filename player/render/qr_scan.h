// QR codes in a picture's luminance plane, read with zxing-cpp.
#pragma once
#include <cstdint>
#include <string>

namespace zqplayer {

class CQRCodeScanner {
 public:
  // Reads width x height luminance bytes, rows stride bytes apart. 1 with the
  // text (UTF-8) when a QR code was decoded; 0 leaves text as it was.
  int ScanQRCode(int width, int height, const uint8_t* luminance, int stride, std::string& text);
};

}  // namespace zqplayer
