/*
 * Keeps a ready-made icon overlay and blends it into each picture, building it again only when Set
 * was called or a size changed.
 */
#include "korvane/render/status_icons.h"

namespace korvane {

namespace {
constexpr int kShownHeight = 24;
}

void CStatusIcons::Set(bool record, bool talk, bool sound) {
  m_record = record;
  m_talk = talk;
  m_sound = sound;
  m_changed = true;
  ++m_version;
}

void CStatusIcons::Blend(uint8_t* y, uint8_t* u, uint8_t* v, int yStride, int cStride, int w, int h, int dstW,
                         int dstH) {
  // The exchange comes before the flags are read, so a Set that arrives during the rebuild marks
  // the overlay for another one.
  if (m_changed.exchange(false) || w != m_w || h != m_h || dstW != m_dstW || dstH != m_dstH) {
    m_overlay =
        zqplayer::MakeIconOverlay(m_record.load(), m_sound.load(), m_talk.load(), w, h, dstW, dstH, kShownHeight);
    m_w = w;
    m_h = h;
    m_dstW = dstW;
    m_dstH = dstH;
  }
  if (m_overlay.width > 0)
    zqplayer::BlendOverlay(y, v, u, yStride, cStride, cStride, w, h, m_overlay.yuv.data(), m_overlay.width,
                           m_overlay.height);
}

}  // namespace korvane
