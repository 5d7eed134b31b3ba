/*
 * Holds a starting sound back until enough is decoded or kGatherMs has passed since decoded first
 * rose above zero.
 */
#include "korvane/sound_start.h"

namespace korvane {

bool SoundStart::Waits(bool enough, int decoded, uint32_t now) {
  if (!m_starting || decoded <= 0) m_since.reset();
  if (!m_starting || enough) return false;
  if (!m_since && decoded > 0) m_since = now;
  return !m_since || now - *m_since < kGatherMs;
}

void SoundStart::Started() {
  m_starting = false;
  m_since.reset();
}

}  // namespace korvane
