/*
 * Copies, frees and fills the per-preview object.
 */
#include "tollan/discovery/device_records.h"

#include <cstring>

namespace tollan {

// The handle, the player and the owned pointers stay behind, so destroying a copy cannot free what
// the original still uses.
CDevInfo::CDevInfo(const CDevInfo& other)
    : m_nRtspHandle(0),
      m_nPlayerId(0),
      m_nCell(-1),
      m_nAudioOn(other.m_nAudioOn),
      m_nStream(other.m_nStream),
      m_bSoundWanted(other.m_bSoundWanted),
      m_row(other.m_row),
      m_dwStartTick(other.m_dwStartTick),
      m_nFrames(other.m_nFrames),
      m_nFrameRate(other.m_nFrameRate),
      m_nPlayMode(other.m_nPlayMode) {}

CDevInfo::~CDevInfo() {
  RecorderDisposer()(m_pRecord);
  RecorderDisposer()(m_pRecordYuv);
  delete m_pMediaInfo;
}

// The buffer is allocated once and then overwritten; null keeps the last description.
void CDevInfo::SetMediaInfo(const STREAM_MEDIA_INFO* info) {
  if (info == nullptr) return;
  if (m_pMediaInfo == nullptr) m_pMediaInfo = new STREAM_MEDIA_INFO;
  std::memcpy(m_pMediaInfo, info, sizeof(STREAM_MEDIA_INFO));
}

}  // namespace tollan
