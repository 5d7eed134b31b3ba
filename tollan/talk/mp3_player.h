// The MP3 frame talk source: the file's MPEG-audio frames handed out as
// stored, one per timer tick at the pace of the frame duration, after about
// one second; WM_AUDIO_PLAY_END to the talk dialog at the end.
//
// Threads: made, opened, started, stopped and deleted on the UI thread; the
// tick (callback, next frame, timer period) runs on the timer thread. Once the
// timer has run, only ticks touch the frames: a resume only starts the timer.
// Held by a shared_ptr, a player let go during a tick that outlasts the timer's
// kill is freed when that tick returns.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/message.h"
#include "tollan/talk/audio_decode.h"
#include "tollan/talk/mpeg_audio_frames.h"
#include "tollan/talk/periodic_timer.h"

namespace tollan {

class CMp3Player : public std::enable_shared_from_this<CMp3Player> {
 public:
  static constexpr size_t kFrameBuffer = 10240;

  CMp3Player(void* user, zq::ui::WindowHandle notify, std::string path, TalkDataCallBack callback);
  ~CMp3Player() { m_timer.Kill(); }
  CMp3Player(const CMp3Player&) = delete;
  CMp3Player& operator=(const CMp3Player&) = delete;

  int Open();  // nonzero when the file opens and holds audio frames
  // -1 when it cannot be opened or the timer cannot start. The first start
  // reads the first frame; a resume goes on with the frame the pause left unsent.
  int Start(int unused);
  int ReadNextFrame();  // -1 when the timer cannot start
  void StopTimer();     // pause
  void OnTick();        // one timer tick

  bool HasFrame() const { return m_nCurrent >= 0; }
  double PeriodMs() const { return m_fPeriod; }
  size_t FrameCount() const { return m_frames.size(); }
  unsigned Ticks() const { return m_nTicks; }
  CPeriodicTimer& Timer() { return m_timer; }

 private:
  void* m_pUser;
  zq::ui::WindowHandle m_notify;
  TalkDataCallBack m_callback;
  std::string m_strPath;
  std::string m_file;                    // the file's bytes while open
  std::vector<MpegAudioFrame> m_frames;  // the frame index; empty: none
  bool m_bIndexed = false;
  int m_nCurrent = -1;  // index of the frame in the buffer; -1 none
  int m_nNext = 0;
  uint8_t m_frame[kFrameBuffer] = {};
  size_t m_nFrameLength = 0;
  double m_fPeriod = 0;
  int m_nPeriodKey = 0;  // whole milliseconds + 1, to see a change
  CPeriodicTimer m_timer;
  std::atomic<unsigned> m_nTicks{0};
  int m_nRepeat = 1;
};

}  // namespace tollan
