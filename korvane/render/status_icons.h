// The record, sound and talk icons that the render control blends into the
// top right of each picture, 24 window pixels high whatever the picture size.
//
// Threads: Set from the host's threads; Blend on the presenting thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/render/overlay.h"

namespace korvane {

class CStatusIcons {
 public:
  void Set(bool record, bool talk, bool sound);
  // Changes with every Set.
  unsigned Version() const { return m_version.load(); }
  // Blends the icons that are on into a w x h picture shown in a dstW x dstH rectangle.
  void Blend(uint8_t* y, uint8_t* u, uint8_t* v, int yStride, int cStride, int w, int h, int dstW, int dstH);

 private:
  std::atomic<bool> m_record{false}, m_talk{false}, m_sound{false};
  std::atomic<bool> m_changed{true};
  std::atomic<unsigned> m_version{0};
  zqplayer::IconOverlay m_overlay;  // for the size below
  int m_w = 0, m_h = 0, m_dstW = 0, m_dstH = 0;
};

}  // namespace korvane
