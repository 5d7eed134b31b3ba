/*
 * Turns each adjustment into a lookup table once, so that copying a plane costs one lookup per
 * sample, or a plain memcpy when nothing is adjusted. Contrast and gamma keep separate tables,
 * which RebuildLuma chains into the single one that CopyLuma reads; saturation has its own for
 * both chroma planes. Setters raise the version last, after the tables are filled.
 */
#include "korvane/render/picture_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane {

namespace {
uint8_t ClampByte(double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255)); }

void CopyThrough(const uint8_t* table, uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width,
                 int height) {
  for (int row = 0; row < height; ++row) {
    uint8_t* d = dst + static_cast<ptrdiff_t>(row) * dstStride;
    const uint8_t* s = src + static_cast<ptrdiff_t>(row) * srcStride;
    if (table) {
      for (int col = 0; col < width; ++col) d[col] = table[s[col]];
    } else {
      std::memcpy(d, s, static_cast<size_t>(width));
    }
  }
}
}  // namespace

CPictureTables::CPictureTables() {
  // Identity tables leave every value unchanged until a setter runs.
  for (int v = 0; v < 256; ++v) m_contrastTable[v] = m_gammaTable[v] = m_luma[v] = m_chroma[v] = uint8_t(v);
}

void CPictureTables::SetGamma(double gamma, int enable) {
  if (gamma <= 0) gamma = 0.1;
  if (gamma > 5) gamma = 5;
  m_gamma = gamma;
  // The scale makes 255 map to about 255 for any gamma. With gamma 2, 64 gives 8 / 0.0626, stored
  // as 127.
  const double scale = std::pow(255.0, 1.0 / gamma) / 255.0;
  for (int v = 0; v < 256; ++v) m_gammaTable[v] = ClampByte(std::trunc(std::pow(double(v), 1.0 / gamma) / scale));
  m_gammaOn = enable != 0;
  RebuildLuma();
  ++m_version;
}

void CPictureTables::SetContrast(int brightness, int contrast, int enable) {
  brightness = std::clamp(brightness, -255, 255);
  contrast = std::clamp(contrast, -100, 100);
  const float gain = (float(contrast) + 100.0f) / 100.0f;  // single precision, as the tables were made
  // Contrast pivots on 128, and 0.5 rounds to nearest. Brightness 10 and contrast 50 take 100 to
  // 10 + 128 - 42 + 0.5, stored as 96.
  for (int v = 0; v < 256; ++v)
    m_contrastTable[v] = ClampByte(std::trunc(float(brightness) + 128.0f + gain * float(v - 128) + 0.5f));
  m_contrastOn = enable != 0 && (brightness != 0 || contrast != 0);
  RebuildLuma();
  ++m_version;
}

void CPictureTables::SetColor(long brightness, long contrast, long saturation, long fourth) {
  // The values are kept unclamped, so GetColor returns what the host passed.
  m_color[0] = brightness;
  m_color[1] = contrast;
  m_color[2] = saturation;
  m_color[3] = fourth;
  SetContrast(static_cast<int>(std::clamp(brightness, -255L, 255L)), static_cast<int>(std::clamp(contrast, -100L, 100L)),
              brightness != 0 || contrast != 0);
  const bool active = saturation != 0 || fourth != 0;
  if (active) {
    const float s = float(std::clamp(saturation, -360L, 360L));
    // Chroma is scaled about its neutral 128: saturation 100 doubles the distance, taking 148 to
    // 168. Saturation 0 with a nonzero fourth value gives an identity table.
    for (int u = 0; u < 256; ++u) m_chroma[u] = ClampByte(std::trunc((s + 100.0f) * float(u - 128) / 100.0f + 128.5f));
  }
  m_chromaActive = active;
  ++m_version;
}

void CPictureTables::GetColor(long* brightness, long* contrast, long* saturation, long* fourth) const {
  if (brightness) *brightness = m_color[0];
  if (contrast) *contrast = m_color[1];
  if (saturation) *saturation = m_color[2];
  if (fourth) *fourth = m_color[3];
}

// Contrast is applied first and gamma to its result. Both flags are read here, so a setter must
// store its own before calling.
void CPictureTables::RebuildLuma() {
  const bool c = m_contrastOn.load(), g = m_gammaOn.load();
  for (int v = 0; v < 256; ++v) {
    const uint8_t afterContrast = c ? m_contrastTable[v] : uint8_t(v);
    m_luma[v] = g ? m_gammaTable[afterContrast] : afterContrast;
  }
  m_lumaActive = c || g;
}

void CPictureTables::CopyLuma(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width,
                              int height) const {
  CopyThrough(m_lumaActive ? m_luma : nullptr, dst, dstStride, src, srcStride, width, height);
}

void CPictureTables::CopyChroma(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width,
                                int height) const {
  CopyThrough(m_chromaActive ? m_chroma : nullptr, dst, dstStride, src, srcStride, width, height);
}

}  // namespace korvane
