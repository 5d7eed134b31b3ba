// The control's frame path: frames in from the receiver, the decoders' format
// events, and the two output threads that pace pictures and sound.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "common/live_sound_hold.h"
#include "common/recording_pace.h"
#include "common/sound_priming.h"
#include "common/stream_frame_tail.h"
#include "platform/clock.h"
#include "silvang/debug_log.h"
#include "silvang/kw_player_atl.h"

namespace silvang {

#define PATH_LOG(method, ...) DebugLog(method, "frame_path", __LINE__, nullptr, this, __VA_ARGS__)

namespace {
// Beyond the most live sound may run ahead of its picture, this much more
// means the two are on different time lines.
constexpr double kOtherTimeLineMs = 2000;

// Sound of that stamp against the picture shown: seconds ahead of it is on a
// time line of its own (a camera that came back with new time stamps).
bool OnOtherTimeLine(double soundStamp, double shownStamp, double frameInterval) {
  return shownStamp > 0 && soundStamp - shownStamp > frameInterval + 300 + kOtherTimeLineMs;
}
// Live sound waits this long at most for its first picture.
constexpr uint32_t kLiveSoundWaitsForPictureMs = 3000;
// Live sound is cut where, over a whole watch, it stayed this far behind the
// picture shown, to what is kept: a sender 5 % fast adds 50 ms a second, so
// what is heard stays within about 300 ms of its picture, the watch and the
// output ahead of the card counted.
constexpr double kLiveSoundCutBehindMs = 160;
constexpr double kLiveSoundKeepBehindMs = 80;
// A cut takes at most this much at a time (a lag a stalled machine left goes
// in steps, one a watch): what is heard skips a few frames, not a sentence.
constexpr double kLiveSoundMostCutMs = 200;

// The least of a value over a watch of half a second: pictures come in
// steps, the card takes its sound in chunks, and a burst of pictures that
// catch up does not last; what stays over a watch is a backlog.
class LeastOverWatch {
 public:
  static constexpr uint32_t kWatchMs = 500;
  // The least over the watch that ends now (then a new one starts); none while it runs.
  std::optional<double> Least(double value, uint32_t nowMs) {
    if (!watching_) {
      watching_ = true;
      since_ = nowMs;
      least_ = value;
      return std::nullopt;
    }
    least_ = std::min(least_, value);
    if (nowMs - since_ < kWatchMs) return std::nullopt;
    const double least = least_;
    since_ = nowMs;
    least_ = value;
    return least;
  }
  void Restart() { watching_ = false; }

 private:
  bool watching_ = false;
  uint32_t since_ = 0;
  double least_ = 0;
};
}  // namespace

VideoPacing PacingFor(int rate, int bufferMs) {
  VideoPacing p;
  p.I = 1000.0 / rate;
  p.T = std::clamp(std::max(100, bufferMs) / p.I, 2.0, 38.0);
  p.H = p.T * 5 / 10;
  p.U = p.T * 15 / 10;
  p.W = rate;
  if (p.T - p.W < p.H) p.W = p.T - p.H + 1;
  if (p.U < p.W + p.T) p.W = p.U - p.T + 1;
  return p;
}

// A rate more than 5 below the record's becomes the record's + 5 (as the stream
// has always been paced), one more than 5 above it the record's - 5.
int SettleFrameRate(int recordRate, int measured) {
  int e = measured;
  if (recordRate - e > 5) {
    e = recordRate + 5;
  } else if (recordRate - e < -5) {
    e = recordRate - 5;
    if (e <= 5) e = recordRate;
  }
  return std::clamp(e, 1, 30);
}

int CKWPlayerAtl::OnGetFrame(const uint8_t* frame, int len) {
  if (Destroyed()) return 0;
  if (len > kPackHeaderSize) {
    const STREAM_PACK_HEADER h = ReadPackHeader(frame);
    std::lock_guard<std::mutex> g(m_recordLock);
    if (m_pRecordTask && m_pRecordTask->IsRecording()) {
      // Both media without head and trailer: over TCP sound frames carry the
      // trailer too (over UDP they come as single packets, without one).
      const bool tail = FindStreamFrameTail(frame, len, nullptr);
      const int payload = len - kPackHeaderSize - (tail ? kFrameTailSize : 0);
      if (h.media == 0)
        m_pRecordTask->RecordOneVideoFrame(h.frame_type, frame + kPackHeaderSize, payload);
      else
        m_pRecordTask->RecordOneAudioFrame(frame + kPackHeaderSize, payload);
    }
  }
  const int state = m_nStreamStatus;
  if (state != LOADING && state != PLAYING) {
    PATH_LOG("CKWPlayerAtl::OnGetFrame", "CKWPlayerAtl::OnGetFrame PlayStatus Error!\n");
    return -1;
  }
  if (len <= 4) return -1;
  if (len <= kPackHeaderSize) {
    PATH_LOG("CKWPlayerAtl::OnGetFrame", "CKWPlayerAtl::OnGetFrame Recv data len<16,skip it!\n");
    return -1;
  }
  const STREAM_PACK_HEADER h = ReadPackHeader(frame);
  const FRAME_EXTRA_INFO info{h.frame_type, 0, static_cast<double>(h.timestamp)};
  int ret = 0;
  if (h.media == 0) {
    if (const long id = m_videoStreamId)
      m_pVideoDecoder->DecodeFrame(id, frame + kPackHeaderSize, len - kPackHeaderSize, &info, sizeof info, &ret);
    else
      PATH_LOG("CKWPlayerAtl::OnGetFrame", "CKWPlayerAtl::OnGetFrame SetupDecode has not been called for video\n");
  } else if (h.media == 1) {
    if (!m_bSoundOn) return 0;
    if (const long id = m_audioStreamId)
      m_pAudioDecoder->DecodeFrame(id, frame + kPackHeaderSize, len - kPackHeaderSize, &info, sizeof info, &ret);
    else
      PATH_LOG("CKWPlayerAtl::OnGetFrame", "CKWPlayerAtl::OnGetFrame SetupDecode has not been called for audio\n");
  } else {
    PATH_LOG("CKWPlayerAtl::OnGetFrame", "CKWPlayerAtl::OnGetFrame Recv stream data type error,skip it\xEF\xBC\x81\n");
  }
  return 0;
}

void CKWPlayerAtl::SetRecvDataTimeOut() {
  PATH_LOG("CKWPlayerAtl::SetRecvDataTimeOut", "CKWPlayerAtl::SetRecvDataTimeOut() Fire_OnEvent(1)\n");
  PostEventMsg(1, "no data in 10's");
  ShowVideoStatus();
}

void CKWPlayerAtl::OnStateEvent(int code, VIDEO_DECODER_EVENT* event) {
  if (Destroyed() || code != WM_MPEG4_STATEEVENT_MSG || !event || !event->param) return;
  // The control's own copy: the decoder's record is rewritten by its next format change.
  VIDEO_STREAM_PARAM record;
  std::memcpy(&record, event->param, sizeof record);
  {
    std::lock_guard<std::mutex> g(m_videoRecordLock);
    m_videoRecord = record;
  }
  PATH_LOG("CKWPlayerAtl::OnStateEvent", "Recv Video Decode Event WM_MPEG4_STATEEVENT_MSG\n");
  EnsureMediaEntry("Video");
  if (!m_nPlayStreamId) {
    PATH_LOG("CKWPlayerAtl::OnStateEvent", "Cerate Video Render Error,return %ld!\n", 0L);
    return;
  }
  int out = 0;
  m_pRender->SetVideoParam(m_nPlayStreamId, &record, sizeof record, &out);
  PostEventMsg(5, "SetVideo Param OK");
}

void CKWPlayerAtl::OnAudioStateEvent(long, int code, void* record, int length) {
  if (Destroyed() || code != 1) return;
  PATH_LOG("CKWPlayerAtl::OnAudioStateEvent",
           "CKWPlayerAtl::OnAudioStateEvent Recv Video Decode Event WM_MPEG4_STATEEVENT_MSG\n");
  EnsureMediaEntry("Video");
  if (!m_nPlayStreamId) return;
  int out = 0;
  m_pRender->SetAudioParam(m_nPlayStreamId, record, length, &out);
  PostEventMsg(6, "SetAudio Param OK");
}

void CKWPlayerAtl::PlayVideo() {
  do PlayVideoLoop();
  while (!LeaveOutputThread(true));
  if (OutputThreadDone(true)) DeleteWhenWorkersEnd(this);  // the last one out of a disposed control
}

void CKWPlayerAtl::PlayAudio() {
  do PlayAudioLoop();
  while (!LeaveOutputThread(false));
  if (OutputThreadDone(false)) DeleteWhenWorkersEnd(this);
}

bool CKWPlayerAtl::LeaveOutputThread(bool video) {
  std::lock_guard<std::mutex> g(m_outputLock);
  if (video ? m_bVideoRunning.load() : m_bAudioRunning.load()) return false;
  if (video) {
    if (m_pVideoDecoder) m_pVideoDecoder->Kill(0);
    {
      std::lock_guard<std::mutex> h(m_heldLock);
      m_held.clear();
    }
    m_nStreamStatus = STOP;
    m_bVideoLeft = true;
    PATH_LOG("CKWPlayerAtl::PlayVideo", "CKWPlayerAtl::PlayVideo exit while!\n");
  } else {
    if (m_pAudioDecoder) m_pAudioDecoder->Kill(0);
    m_bAudioLeft = true;
    PATH_LOG("CKWPlayerAtl::PlayAudio", "CKWPlayerAtl::PlayAudio exit while!\n");
  }
  return true;
}

void CKWPlayerAtl::PlayVideoLoop() {
  double I = 1024000, R = 1.0, B = 40, T = 10, U = 16, W = 10, N = 0;
  uint32_t lastRepaint = 0, lastStartEvent = 0, lastMeasure = zq::GetTickCount();
  bool measuring = false;
  bool toldOut = false;  // event 4 told for this running out (until a picture is shown again)
  int appliedBuffer = -1, E = 0;
  // The last picture shown (m_held): a copy, never a pointer into the ring.
  std::vector<uint8_t>& held = m_held;
  FRAME_EXTRA_INFO& heldInfo = m_heldInfo;
  std::vector<uint8_t> next;  // the picture being read, swapped into held
  zq::RecordingPace recordingPace;
  bool undecoded = false;  // a recording's due picture waits for its decoding
  uint32_t undecodedSince = 0;
  // The page's hold is a time: a decoded picture waits no longer than the
  // buffer time for others (a camera at one picture a second never fills a
  // hold counted in pictures of the stream's rate).
  bool decodedWaits = false;
  uint32_t decodedWaitsSince = 0;
  m_nPlayMode = 8;
  m_bPictureShown = 0;
  PATH_LOG("CKWPlayerAtl::PlayVideo", "CKWPlayerAtl::PlayVideo enter while!\n");
  auto repaint = [&](uint32_t now) {
    std::lock_guard<std::mutex> g(m_heldLock);
    if (held.empty()) return;
    int out;
    m_pRender->DisplayFrame(m_nPlayStreamId, held.data(), static_cast<int>(held.size()), &heldInfo, &out);
    lastRepaint = now;
  };
  while (m_bVideoRunning) {
    zq::Sleep(1);
    const uint32_t now = zq::GetTickCount();
    const double t = now;
    int state = m_nStreamStatus;
    if (WorkstationLocked()) {
      // Nobody sees the window: pictures are dropped down to three buffered.
      const long video = m_videoStreamId;
      if (state != STOP && video && m_pVideoDecoder->GetBufferedCount(video, video) > 3) {
        void* pic = nullptr;
        int len = 0, infoLen = sizeof(FRAME_EXTRA_INFO), err = 0;
        FRAME_EXTRA_INFO info{};
        m_pVideoDecoder->ReadOneFrame(video, video, &pic, &len, &info, &infoLen, &err);
      }
      continue;
    }
    if (state != STOP && now - lastRepaint > 30) repaint(now);
    if (state == ENTERSTOP) {
      {
        std::lock_guard<std::mutex> g(m_heldLock);
        held.clear();
      }
      m_bPictureShown = 0;
      // Only the stop asked for: a new playback may have started meanwhile.
      int entering = ENTERSTOP;
      m_nStreamStatus.compare_exchange_strong(entering, STOP);
      ShowVideoStatus();
      measuring = false;
      E = 0;
      toldOut = false;
      continue;
    }
    if (state == STOP) {
      measuring = false;
      E = 0;
      toldOut = false;
      recordingPace.Restart();
      undecoded = false;
      continue;
    }
    const long video = m_videoStreamId;
    if (!video) {
      m_bPictureShown = 0;
      continue;
    }
    const int source = m_nSourceType;
    COutputRingBuffer* ring = m_pVideoDecoder->OutputRing();
    const int holdMs = std::max(100, m_nBufferMs.load());
    if (!ring || ring->GetCount(video) == 0) {
      decodedWaits = false;
    } else if (!decodedWaits) {
      decodedWaits = true;
      decodedWaitsSince = now;
    }
    const bool heldItsTime = decodedWaits && now - decodedWaitsSince >= uint32_t(holdMs);
    if (m_nPlayMode == 8 || (source != 4 && source != 5)) {
      if (source == 3) {
        if (state == LOADING && Becomes(LOADING, PLAYING)) N = t - I - 1;
      } else if (state == LOADING) {
        const int n = m_pVideoDecoder->GetBufferedCount(video, video);
        const int o = ring ? ring->GetCount(video) : 0;
        // By time only where pictures come at under half the rate the hold
        // was counted for: a stream at its rate (after a stall too) fills it.
        if (n > T || o > 5 || (heldItsTime && 2 * n <= T)) {
          if (now - lastStartEvent > 5000) {
            PostEventMsg(3, "Start Play Video");
            lastStartEvent = now;
          }
          if (Becomes(LOADING, PLAYING)) N = t - I - 0.05;
        } else if (now - lastRepaint > 30) {
          repaint(now);
        }
        if (R > 0) {
          I = B = 1000 / R;
          m_dFrameInterval = I;
        }
      }
    } else if (state == LOADING && Becomes(LOADING, PLAYING)) {
      N = t - I - 1;
    }
    if (m_nStreamStatus != PLAYING) continue;
    if (N - t > 3 * I || t - N > 3 * I) N = t;
    const int P = m_nFrameRateParam;
    // Paced at the stream record's rate from the first picture on, and measured
    // from then (not from the thread's start, which may lie long before a
    // play): a start at 1 picture a second would overflow the input ring.
    if (!measuring) {
      measuring = true;
      lastMeasure = now;
      if (m_pReceiver) m_pReceiver->MeasureRate();  // its count starts here too
      if (E == 0) E = P;
    } else if (N - lastMeasure > 4000) {
      if (m_pReceiver && m_pReceiver->MeasureRate() == 0) {
        lastMeasure = now;
        E = m_pReceiver->GetFrameRate();
      }
      E = SettleFrameRate(P, E);
      PATH_LOG("CKWPlayerAtl::PlayVideo", "frame rate =%d\n", E);
    }
    E = std::clamp(E, 1, 30);
    if (E != static_cast<int>(R) || holdMs != appliedBuffer) {
      appliedBuffer = holdMs;
      const VideoPacing p = PacingFor(E, holdMs);
      I = p.I;
      m_dFrameInterval = I;
      T = p.T;
      U = p.U;
      W = p.W;
      B = I;
      R = E;
      PATH_LOG("CKWPlayerAtl::PlayVideo",
               "CKWPlayerAtl::PlayVideo change video framerate to %d,video param frame rate=%d\n", E, E);
    }
    const int n = m_pVideoDecoder->GetBufferedCount(video, video);
    // A recording at normal speed is shown at the rate it was recorded (the
    // file thread sends faster, to keep the decoder ahead, unless its sound holds it back).
    const bool recording = source == 3 && m_nPlayMode == 8;
    if (recording) {
      recordingPace.SetRate(P);
      if (recordingPace.Wait(now) > 0) continue;
    } else {
      recordingPace.Restart();  // normal speed again (a stop, fast play) counts afresh
      // Pictures further apart than the hold: each is shown once it has been
      // held, not on a beat that would keep it up to an interval longer.
      const bool heldEnough = source != 3 && holdMs < I && heldItsTime;
      if (!(t - N >= I || (source == 3 && n >= 3) || heldEnough)) continue;
      if (heldEnough && t - N < I) N = t - I;  // the beat follows the picture
    }
    N += I;
    const int o = ring ? ring->GetCount(video) : 0;
    if (source == 3 && n == 0 && o == 0) {
      undecoded = false;
      repaint(now);
      zq::Sleep(10);
      continue;
    }
    // A recording's picture that is still being decoded is waited for: the
    // file has run short only when none has come for a few intervals.
    if (recording && o == 0) {
      if (!undecoded) {
        undecoded = true;
        undecodedSince = now;
      }
      if (now - undecodedSince <= uint32_t(zq::RecordingPace::kLateIntervals * 1000 / std::max(P, 1))) continue;
    }
    auto towardB = [&] {
      if (I - 0.2 > B)
        I -= 0.2;
      else if (I + 0.2 < B)
        I += 0.2;
      else
        I = B;
    };
    if (n <= T - W || n >= T + W) {
      if (n > 10 || o > 4) {
        if (n <= U && o < 6)
          towardB();
        else if (I > B - 8)
          I -= 0.2;
      }
      if (n <= 10 && o <= 4 && I < B + 8) I += 0.2;
    } else if (n > T && I > B - 8) {
      // More than the hold waits: the rate is a whole number, which may lie
      // below the stream's (26 for a camera 5 % fast at 25), so the pictures
      // go a little faster until the hold is what waits; on average they are
      // never shown slower than they come.
      I -= 0.2;
    } else {
      towardB();
    }
    const long media = m_nPlayStreamId;
    if (!media) continue;
    FRAME_EXTRA_INFO info{};
    // Copied under the ring's lock: a size change from the stream or a new
    // setup from the page reuses or regrows the ring's items meanwhile.
    if (m_pVideoDecoder->CopyOneFrame(video, &next, &info) == 0 && !next.empty()) {
      std::lock_guard<std::mutex> g(m_heldLock);
      held.swap(next);
      heldInfo = info;
      m_dLastShownTs = info.timestamp;
      m_bPictureShown = 1;
      toldOut = false;
      int out;
      m_pRender->DisplayFrame(media, held.data(), static_cast<int>(held.size()), &info, &out);
      lastRepaint = now;
      m_lastShownTick = now;
      undecoded = false;
      decodedWaits = false;  // the next one is held from now
      if (recording) {
        recordingPace.Shown(now);
        // Heard, the recording's sound sets the pace: the card plays at its own rate.
        const uint32_t heardAt = m_heardFileTick;
        if (m_bSoundOn && m_audioStreamId && heardAt && now - heardAt <= kHeardFreshMs)
          recordingPace.FollowSound(m_heardFileStamp + double(now - heardAt) - info.timestamp);
        else
          recordingPace.StopFollowing();
      }
    } else {
      // Told once per running out: a file's start runs out on every pass until its first picture.
      if (Becomes(PLAYING, LOADING) && !toldOut) {
        toldOut = true;
        if (m_nPlayMode == 8) {
          if (source != 3)
            PATH_LOG("CKWPlayerAtl::PlayVideo", "CKWPlayerAtl::PlayVideo not find video buffer,goto wait for buffer\n");
          PostEventMsg(4, "Not Find Buffer,Enter Load Buffer And Wait!");
        }
      }
      repaint(now);
    }
  }
}

double CKWPlayerAtl::ShownStamp() const {
  // Not one shown before pictures stopped coming (a gap, a camera that starts
  // again): the sound would be judged against a time its stream has left.
  const double stale = std::clamp(3 * m_dFrameInterval.load(), 500.0, 3000.0);
  const bool current = m_bPictureShown && zq::GetTickCount() - m_lastShownTick.load() <= stale;
  return current ? m_dLastShownTs.load() : 0;
}

void CKWPlayerAtl::PlayAudioLoop() {
  std::vector<uint8_t> pcm(384000);
  PATH_LOG("CKWPlayerAtl::PlayAudio", "CKWPlayerAtl::PlayAudio enter while!\n");
  int aac = -1, prebuffer = 4, block = 2048;
  bool buffering = true;
  uint32_t lastCheck = 0;
  int64_t holdRate = 0;                  // bytes a second of the sound the hold was made for
  std::optional<uint32_t> loadingSince;  // live sound waiting for the first picture since
  LeastOverWatch behindWatch;            // live sound behind the picture shown
  zq::LiveSoundHold hold(0, 0);
  const long reader = kStreamId + 1;
  auto readOne = [&](FRAME_EXTRA_INFO* info) {
    int size = static_cast<int>(pcm.size()), infoLen = sizeof(FRAME_EXTRA_INFO), err = 0;
    m_pAudioDecoder->ReadOneFrame(m_audioStreamId, reader, pcm.data(), &size, info, &infoLen, &err);
    return err == 0 ? size : 0;
  };
  double writtenEnd = 0;  // the stamp where the sound written last ends
  // A failed write pauses the sound and holds this thread up to 2 s.
  auto write = [&](const uint8_t* data, int size, const FRAME_EXTRA_INFO& info) {
    int out = 0;
    m_pRender->PlayAudio(m_nPlayStreamId, data, size, &info, &out);
    writtenEnd = hold.Rate() > 0 ? info.timestamp + 1000.0 * size / double(hold.Rate()) : info.timestamp;
    if (out < 0) {
      m_pRender->PasuStopSound();
      for (int i = 0; i < 20 && m_bAudioRunning; ++i) zq::Sleep(100);
    }
  };
  while (m_bAudioRunning) {
    const uint32_t now = zq::GetTickCount();
    zq::Sleep(1);
    const int state = m_nStreamStatus;
    if (WorkstationLocked() && state != STOP) {
      // As the pictures: sound is dropped down to three frames, and paused.
      if (const long audio = m_audioStreamId; audio && m_pAudioDecoder->GetBufferedCount(audio, reader) > 3) {
        FRAME_EXTRA_INFO info{};
        readOne(&info);
      }
      if (!m_pRender->IsSoundPaused()) m_pRender->PasuStopSound();
      continue;
    }
    // Run dry: the sound pauses until the next write. Not before: what is still
    // queued is sound the stream sent, and the output plays silence once it is out.
    int queued = 0;
    if (m_bSoundOn && m_audioStreamId && m_nPlayStreamId && !m_pRender->IsSoundPaused()) {
      queued = std::max(0, m_pRender->GetBufferedBytes());
      if (m_pRender->CheckBufferedBytes(1) < 0) m_pRender->PasuStopSound();
    }
    if (state != LOADING && state != PLAYING) loadingSince.reset();
    if (state == ENTERSTOP) {
      lastCheck = 0;
      zq::Sleep(100);
      continue;
    }
    if (!m_videoStreamId || (state != LOADING && state != PLAYING)) continue;
    if (aac != m_bAac) {
      aac = m_bAac;
      prebuffer = aac ? 6 : 4;
      block = aac ? 4096 : 2048;
    }
    const long audio = m_audioStreamId;
    if (!m_bSoundOn || !audio || !m_nPlayStreamId) continue;
    int n = m_pAudioDecoder->GetBufferedCount(audio, reader);
    // A live stream's sound is held only a little ahead of the card (a
    // recording paces itself and keeps its own priming).
    const bool live = !m_bAudioByPlayback;
    if (const AUDIO_STREAM_PARAM p = m_pAudioDecoder->CurrentParam();
        int64_t{p.samplerate} * (p.bitspersample / 8) * p.channels != holdRate) {
      holdRate = int64_t{p.samplerate} * (p.bitspersample / 8) * p.channels;
      hold = zq::LiveSoundHold::ForFormat(p.samplerate, p.bitspersample, p.channels);
    }
    double firstTs = 0;
    const int firstBlock = m_pAudioDecoder->GetFirstBufferTimeStamp(audio, reader, &firstTs);
    // Frames still to be decoded count towards the priming, but only decoded
    // blocks can be played: the start waits until those it plays at once are.
    // Live sound starts on one block and follows its pictures from there.
    const int decoded = m_pAudioDecoder->GetDecodedCount(reader);
    const int atOnce = live ? 1 : std::max(prebuffer / 2, 2);
    const bool ready = live ? firstBlock > 0 && hold.EnoughToStart(int64_t{decoded} * firstBlock)
                            : n >= prebuffer && decoded >= atOnce;
    if ((buffering && !ready) || n <= 0) {
      if (m_pRender->CheckBufferedBytes(1) < 0) buffering = true;
      continue;
    }
    // Sound too old for the picture is thrown away; sound ahead of it waits.
    // Checked every 2 s, and before the sound starts (again), which then starts
    // in step with the picture: while the first pictures are still on their way,
    // it waits for them.
    auto holdForPicture = [&](bool starting) {
      const double shown = ShownStamp();
      double ts = 0;
      int v = 0;
      for (;;) {
        n = m_pAudioDecoder->GetBufferedCount(audio, reader);
        v = m_pAudioDecoder->GetFirstBufferTimeStamp(audio, reader, &ts);
        // A live view's sound starts with the picture shown (or the one before),
        // not with what was sent before it.
        const double interval = m_dFrameInterval.load();
        const double threshold = n > 30 ? 0 : std::floor(starting && live && shown > 0 ? interval : interval + 300);
        if (v <= 0) break;
        const double d = shown - ts;
        if (d <= threshold || (n <= prebuffer / 2 && queued <= 4 * block)) break;
        PATH_LOG("CKWPlayerAtl::PlayAudio", "CKWPlayerAtl::PlayAudio() skip audio buffer[%f]--[%f],it is too old,%f\n",
                 ts, shown, d);
        FRAME_EXTRA_INFO info{};
        readOne(&info);
        if (m_pRender->CheckBufferedBytes(1) < 0) m_pRender->PasuStopSound();
      }
      const long video = m_videoStreamId;
      const bool picturesComing = shown > 0 || (video && m_pVideoDecoder->GetBufferedCount(video, video) > 0);
      const double interval = m_dFrameInterval.load();
      // Sound of another time line does not wait: it would only pile up to be
      // cut once the new pictures show.
      const bool sameTimeLine = !OnOtherTimeLine(ts, shown, interval);
      // Live sound (re)starts in step with the picture shown, which the page
      // holds: it waits as long as the hold (the decoder queues take that much).
      const bool liveStart = starting && live;
      const double ahead = liveStart ? interval : interval + 300;
      const int most = liveStart ? 45 : 25;
      if (v > 0 && ts - shown > ahead && sameTimeLine && n < most && (!starting || picturesComing)) return true;
      // A live view starts its sound with its first picture (the next key
      // picture, held as the page asks): not before, for as long as the sound
      // queues hold (a stream whose pictures never come plays its sound).
      if (v > 0 && liveStart && shown <= 0) {
        if (!loadingSince) loadingSince = now;
        if (now - *loadingSince < kLiveSoundWaitsForPictureMs && n < most) return true;
      }
      lastCheck = now;
      return false;
    };
    if (buffering) {
      if (holdForPicture(true) || m_pAudioDecoder->GetDecodedCount(reader) < 1) continue;
      // The blocks that start the sound go out in one write (as many as the
      // output takes): the first write starts it, and one that plays on while
      // this thread is slow would pass the write position after the first
      // block, leaving the rest a whole turn of the ring late.
      FRAME_EXTRA_INFO first{};
      zq::SoundPriming primed(m_pRender->SoundBufferSize(),
                              [&](const uint8_t* data, int size) { write(data, size, first); });
      for (int i = 0; i < atOnce; ++i) {
        FRAME_EXTRA_INFO info{};
        const int size = readOne(&info);
        if (!size) continue;
        if (!primed.Fits(size)) primed.Flush();
        if (primed.Empty()) first = info;
        primed.Add(pcm.data(), size);
      }
      primed.Flush();
      buffering = false;
      loadingSince.reset();
      behindWatch.Restart();
      hold.Restart();
    } else if (now - lastCheck > 2000 && holdForPicture(false)) {
      hold.Restart();  // sound that waits for its picture is no backlog
      behindWatch.Restart();
      continue;
    }
    // The stamp of the picture shown while pictures still come; 0 once they
    // have stopped, for good or for a moment (the stream ended, a camera that
    // starts again on another time line holds its first pictures).
    auto shownWhileComing = [&] {
      const double shown = ShownStamp();
      const bool coming = zq::GetTickCount() - m_lastShownTick.load() <= std::max(4 * m_dFrameInterval.load(), 120.0);
      return shown > 0 && coming ? shown : 0.0;
    };
    // A sender whose clock runs ahead of the card's piles sound up: the oldest
    // waiting blocks go, whole, as in the other players, but only what lies
    // behind the picture shown (the sound that waits with the page's held
    // pictures is in step with them, not a backlog). Behind is what is heard
    // now: the output's queue and the card's chunk are counted, so a cut of
    // waiting blocks is heard once they have played.
    if (live) {
      double oldestTs = 0;
      const int oldest = m_pAudioDecoder->GetFirstBufferTimeStamp(audio, reader, &oldestTs);
      const double shown = shownWhileComing();
      // Pictures short of the page's hold (a start, a camera that starts
      // again) are shown about as they come, and slow down until it is filled:
      // sound behind them then is the output's own lead, which the slower
      // pictures take back. Only sound behind pictures that are held is a backlog.
      const long video = m_videoStreamId;
      const bool held = video && m_pVideoDecoder->GetBufferedCount(video, video) * m_dFrameInterval.load() >=
                                     std::max(100, m_nBufferMs.load()) / 2.0;
      const double behind = held && shown > 0 && oldest > 0 ? shown - hold.HeardStamp(oldestTs, queued) : 0;
      const std::optional<double> least = behindWatch.Least(behind, now);
      const int64_t cut =
          least && *least > kLiveSoundCutBehindMs
              ? hold.Bytes(static_cast<int>(std::min(*least - kLiveSoundKeepBehindMs, kLiveSoundMostCutMs)))
              : 0;
      hold.Cut(
          cut, [&] { return m_pAudioDecoder->GetFirstBufferTimeStamp(audio, reader, &oldestTs); },
          [&] { return m_pAudioDecoder->GetBufferedCount(audio, reader); },
          [&] {
            FRAME_EXTRA_INFO info{};
            return readOne(&info) > 0;
          });
    }
    // A recording's pictures follow the sound heard (PlayVideo): its stamp
    // about now, from the middle of the chunk the card plays.
    if (!live && queued > 0 && writtenEnd > 0 && hold.Rate() > 0) {
      m_heardFileStamp = hold.HeardStamp(writtenEnd, queued) + 500.0 * double(hold.CardBytes()) / double(hold.Rate());
      m_heardFileTick = std::max<uint32_t>(now, 1);
    }
    // A block goes out when it fits (room for it, or less than it queued),
    // never on a timer into a full output: it would overtake the play cursor
    // and drop sound not yet heard. A live stream's output is also held only a
    // little ahead of the card: what a sender whose clock runs ahead piles up
    // waits here, where the check against the shown picture drops it. And the
    // page holds a live view's pictures (half a second by default): its sound
    // waits with them, to be heard with the picture shown, not before it.
    double nextTs = 0;
    const int next = m_pAudioDecoder->GetFirstBufferTimeStamp(audio, reader, &nextTs);
    // Not while the pictures have stopped (the stream ended, or they run out for a
    // moment): the sound plays on.
    auto waitsForItsPicture = [&] {
      const double shown = shownWhileComing();
      if (shown <= 0 || OnOtherTimeLine(nextTs, shown, m_dFrameInterval.load())) return false;
      return hold.HeardStamp(nextTs, queued) > shown;
    };
    if (next > 0 && (!live || (hold.OutputTakes(queued) && !waitsForItsPicture())) &&
        m_pRender->CheckBufferedBytes(next) != 0) {
      FRAME_EXTRA_INFO info{};
      const int size = readOne(&info);
      if (!size) continue;
      write(pcm.data(), size, info);
    }
  }
}

}  // namespace silvang
