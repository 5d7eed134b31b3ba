// The presenter's picture adjustments: brightness/contrast, gamma and
// saturation as 256-entry tables applied to the planes of a picture on its way
// to the surface.
//
// Threads: the setters run on the host's threads, Apply on the video pacing
// thread; a picture shown while a setter runs may mix old and new entries.
#pragma once

#include <atomic>
#include <cstdint>

namespace korvane {

class CPictureTables {
 public:
  CPictureTables();

  // gamma 0 or below is taken as 0.1, above 5 as 5.
  void SetGamma(double gamma, int enable);
  // brightness within -255..255, contrast within -100..100; on only when one is nonzero.
  void SetContrast(int brightness, int contrast, int enable);
  // Brightness and contrast as SetContrast; the chroma table is on when
  // saturation or the fourth value is nonzero.
  void SetColor(long brightness, long contrast, long saturation, long fourth);
  void GetColor(long* brightness, long* contrast, long* saturation, long* fourth) const;

  bool LumaActive() const { return m_lumaActive.load(); }
  bool ChromaActive() const { return m_chromaActive.load(); }
  double Gamma() const { return m_gamma.load(); }
  uint8_t Luma(uint8_t v) const { return m_luma[v]; }
  uint8_t Chroma(uint8_t v) const { return m_chroma[v]; }
  // Changes with every setter: a picture copied through older tables is copied again.
  unsigned Version() const { return m_version.load(); }

  // Copies a plane of width x height (rows of its stride) through the luma or
  // the chroma table when it is active, as it is otherwise.
  void CopyLuma(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int height) const;
  void CopyChroma(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int height) const;

 private:
  void RebuildLuma();

  uint8_t m_contrastTable[256];
  uint8_t m_gammaTable[256];
  uint8_t m_luma[256];
  uint8_t m_chroma[256];
  std::atomic<bool> m_contrastOn{false}, m_gammaOn{false}, m_lumaActive{false}, m_chromaActive{false};
  std::atomic<double> m_gamma{1.0};
  std::atomic<long> m_color[4] = {};
  std::atomic<unsigned> m_version{0};
};

}  // namespace korvane
