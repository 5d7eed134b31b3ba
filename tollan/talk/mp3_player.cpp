#include "tollan/talk/mp3_player.h"

#include <cstring>

#include "platform/paths.h"
#include "tollan/base/debug_log.h"

namespace tollan {

CMp3Player::CMp3Player(void* user, zq::ui::WindowHandle notify, std::string path, TalkDataCallBack callback)
    : m_pUser(user), m_notify(notify), m_callback(callback), m_strPath(std::move(path)) {}

int CMp3Player::Open() {
  if (!zq::ReadWholeFile(m_strPath, &m_file)) return 0;
  if (!m_bIndexed) {
    m_frames = IndexMpegAudio(reinterpret_cast<const uint8_t*>(m_file.data()), m_file.size());
    m_bIndexed = !m_frames.empty();
    if (!m_bIndexed) return 0;  // no audio data
  }
  return 1;
}

int CMp3Player::Start(int) {
  if (!m_bIndexed && Open() == 0) return -1;
  if (!HasFrame()) return ReadNextFrame();
  // A resume: the frame in the buffer has not been sent yet, and reading here
  // could meet a tick of the paused timer that runs on past its kill.
  return m_timer.Start(static_cast<unsigned>(m_fPeriod), GuardedTick(this, &CMp3Player::OnTick)) ? 0 : -1;
}

int CMp3Player::ReadNextFrame() {
  if (!m_bIndexed) return 0;
  m_nCurrent = -1;
  m_nFrameLength = 0;
  while (m_nNext < static_cast<int>(m_frames.size())) {
    const MpegAudioFrame& f = m_frames[m_nNext++];
    if (f.size > kFrameBuffer || f.offset + f.size > m_file.size()) {
      DebugLog("CMp3Player: frame at %zu of %zu bytes skipped\n", f.offset, f.size);
      continue;
    }
    m_fPeriod = static_cast<double>(f.samples) / f.sample_rate * 1000.0;
    // The frame is in place before a timer thread is started: its tick reads it
    // without a lock, and after a resume the first tick is only a period away.
    m_nCurrent = m_nNext - 1;
    DebugLog("offset %u, size %u\n", static_cast<unsigned>(f.offset), static_cast<unsigned>(f.size));
    std::memcpy(m_frame, m_file.data() + f.offset, f.size);
    m_nFrameLength = f.size;
    int key = static_cast<int>(m_fPeriod) + 1;
    if (key != m_nPeriodKey || !m_timer.IsRunning()) {
      m_nPeriodKey = key;
      auto whole_ms = static_cast<unsigned>(m_fPeriod);
      if (m_timer.IsRunning()) {
        m_timer.SetPeriod(whole_ms);  // from the tick itself: the next wait changes
      } else if (!m_timer.Start(whole_ms, GuardedTick(this, &CMp3Player::OnTick))) {
        m_nCurrent = -1;
        m_nFrameLength = 0;
        return -1;
      }
    }
    return 0;
  }
  return 0;
}

void CMp3Player::StopTimer() { m_timer.Kill(); }

void CMp3Player::OnTick() {
  if (m_nRepeat <= 0) return;
  unsigned before = m_nTicks++;
  if (m_fPeriod > 0 && before < 1000.0 / m_fPeriod) return;
  if (m_nFrameLength > 0 && m_callback != nullptr) m_callback(m_pUser, m_frame, static_cast<int>(m_nFrameLength));
  ReadNextFrame();
  if (HasFrame()) return;
  DebugLog("%s read finished.\n", m_strPath.c_str());
  if (--m_nRepeat <= 0) {
    m_timer.Kill();
    zq::ui::PostMessage(m_notify, WM_AUDIO_PLAY_END, 0, 0);
  }
}

}  // namespace tollan
