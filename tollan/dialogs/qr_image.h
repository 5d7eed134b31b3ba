// The QR image both QR windows draw: one pixel per module with a four-module
// quiet zone, and its clipboard form, a device-independent bitmap.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tollan {

class CQrImage {
 public:
  // Encodes the text (in the ANSI code page) at level L with the smallest
  // version. An empty text, or one that cannot be encoded, leaves no image: a
  // device without an identifier never shows the previous device's code.
  void Build(const std::wstring& text);
  void BuildAnsi(const std::string& text);

  bool Ok() const { return m_bOk; }
  int Side() const { return m_nSide; }  // pixels per side, symbol + 8
  bool IsDark(int x, int y) const { return m_dark[static_cast<size_t>(y) * m_nSide + x] != 0; }

  // The image stretched by a whole factor as a packed DIB: a 40-byte
  // BITMAPINFOHEADER (bottom-up rows, 1 bit per pixel, 3780 pixels per metre),
  // a two-entry colour table (0 black, 1 white) and rows padded to 32 bits.
  // Empty when there is no image.
  std::vector<uint8_t> ToDib(int stretch) const;

 private:
  bool m_bOk = false;
  int m_nSide = 0;
  std::vector<uint8_t> m_dark;  // row-major, 1 dark
};

// Layout of such a bitmap, for its readers.
constexpr int kDibHeaderSize = 40;
constexpr int kDibPaletteSize = 8;
constexpr int kDibPixelsPerMetre = 3780;
inline int DibStride(int width) { return (width + 31) / 32 * 4; }

}  // namespace tollan
