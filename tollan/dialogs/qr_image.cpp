#include "tollan/dialogs/qr_image.h"

#include <memory>

#include "platform/codepage.h"
#include "tollan/dialogs/qr_encoder.h"

namespace tollan {
namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void CQrImage::Build(const std::wstring& text) { BuildAnsi(zq::WideToAnsi(text)); }

void CQrImage::BuildAnsi(const std::string& text) {
  m_bOk = false;
  m_nSide = 0;
  m_dark.clear();
  if (text.empty()) return;
  auto encoder = std::make_unique<CQREncoder>();  // about 40 KB: kept off the stack
  if (!encoder->Encode(0, 0, true, -1, text.c_str(), 0)) return;
  m_bOk = true;
  const int size = encoder->m_symbolSize;
  m_nSide = size + 8;
  m_dark.assign(static_cast<size_t>(m_nSide) * m_nSide, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) m_dark[static_cast<size_t>(y + 4) * m_nSide + x + 4] = encoder->m_modules[x][y];
  }
}

std::vector<uint8_t> CQrImage::ToDib(int stretch) const {
  if (m_nSide <= 0 || stretch <= 0) return {};
  const int d = m_nSide * stretch;
  const int stride = DibStride(d);
  std::vector<uint8_t> dib(kDibHeaderSize + kDibPaletteSize + static_cast<size_t>(stride) * d, 0);
  uint8_t* h = dib.data();
  Put32(h, kDibHeaderSize);
  Put32(h + 4, d);
  Put32(h + 8, d);  // positive height: the first row stored is the bottom one
  Put16(h + 12, 1);
  Put16(h + 14, 1);
  Put32(h + 16, 0);  // no compression
  Put32(h + 20, static_cast<uint32_t>(stride) * d);
  Put32(h + 24, kDibPixelsPerMetre);
  Put32(h + 28, kDibPixelsPerMetre);
  uint8_t* palette = h + kDibHeaderSize;
  palette[4] = palette[5] = palette[6] = 0xFF;  // entry 1 white, entry 0 black
  uint8_t* pixels = palette + kDibPaletteSize;
  for (int row = 0; row < d; ++row) {
    const int y = (d - 1 - row) / stretch;
    uint8_t* line = pixels + static_cast<size_t>(row) * stride;
    for (int col = 0; col < d; ++col) {
      if (!IsDark(col / stretch, y)) line[col >> 3] |= static_cast<uint8_t>(0x80 >> (col & 7));
    }
  }
  return dib;
}

}  // namespace tollan
