#include "silvang/kw_player_atl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/codec_log.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/session_lock.h"
#include "platform/sound_device.h"
#include "platform/surface.h"
#include "silvang/control_playback.h"
#include "silvang/debug_log.h"
#include "silvang/decoder_common.h"

namespace silvang {

#define CTRL_LOG(method, ...) DebugLog(method, "kw_player_atl", __LINE__, nullptr, this, __VA_ARGS__)

namespace {
constexpr int S_OK_ = 0, S_FALSE_ = 1;
// A playback's stream cannot be played as it is described (the file reader's error code).
constexpr int kEventPlaybackError = 16;

bool ThreadEnded(CThreadClass* t) { return !t || t->IsExit(); }
}  // namespace

CKWPlayerAtl::CKWPlayerAtl(HWND window) : m_hWnd(window) {
  DebugInit();
  zqcommon::KeepCodecLogIn(DebugLogger());
  m_pVideoDecoder = std::make_unique<CMpeg4DecoderCtrl>(this);
  m_pAudioDecoder = std::make_unique<CG711DecoderCtrl>(this);
  m_pRender = std::make_unique<CMediaRenderCtrl>(this);
  m_pRender->SetDisplayWindow(window);
  m_pRender->SetTipLanguage(1);
  m_pReceiver = std::make_unique<RTPRecvThread>(this);
  RegisterLockNotification();
  StartOutputThread(true);
  StartOutputThread(false);
}

// The user session's lock notifications, for a control in a window: while the
// session is locked both output threads drain instead of playing.
void CKWPlayerAtl::RegisterLockNotification() {
  if (m_nLockListener || !zq::IsWindow(m_hWnd)) return;
  m_nLockListener = zq::RegisterSessionLockListener([this](bool locked) {
    CTRL_LOG("CKWPlayerAtl::ProcessWindowMessage", "CKWPlayerAtl session change: %s\n",
             locked ? "WTS_SESSION_LOCK" : "WTS_SESSION_UNLOCK");
    m_bWorkstationLocked = locked;
  });
  m_bLockRegistered = true;
}

bool CKWPlayerAtl::WorkstationLocked() const { return m_bLockRegistered && m_bWorkstationLocked; }

bool CKWPlayerAtl::StartOutputThread(bool video) {
  // Under the set-up lock, which the teardown takes to end the threads: once
  // destroyed, none is asked to run again (a server session may set up the
  // decoders just as the page destroys the control).
  zq::AutoLock setup(m_setupLock);
  if (Destroyed()) return false;
  std::atomic<bool>& running = video ? m_bVideoRunning : m_bAudioRunning;
  zq::WorkerThread& thread = video ? m_videoThread : m_audioThread;
  bool& left = video ? m_bVideoLeft : m_bAudioLeft;
  bool& done = video ? m_bVideoDone : m_bAudioDone;
  {
    std::lock_guard<std::mutex> g(m_outputLock);
    if (thread.IsRunning() && !left) {
      running = true;  // not yet out of its loop: it carries on
      return true;
    }
  }
  // One that left (StopWithOutWait) finishes first: on its way out it stopped its decoder.
  thread.Join(2000);
  if (thread.IsRunning()) return false;
  left = false;
  running = true;
  {
    std::lock_guard<std::mutex> g(m_outputLock);
    done = false;
  }
  const bool started = video ? thread.Start("PlayVideo", [this](const zq::StopToken&) { PlayVideo(); })
                             : thread.Start("PlayAudio", [this](const zq::StopToken&) { PlayAudio(); });
  if (!started) {
    std::lock_guard<std::mutex> g(m_outputLock);
    done = true;
  }
  return started;
}

bool CKWPlayerAtl::OutputThreadDone(bool video) {
  std::lock_guard<std::mutex> g(m_outputLock);
  (video ? m_bVideoDone : m_bAudioDone) = true;
  return m_bDisposeOnExit && m_bVideoDone && m_bAudioDone;
}

bool CKWPlayerAtl::OutputThreadsDone() {
  std::lock_guard<std::mutex> g(m_outputLock);
  return m_bVideoDone && m_bAudioDone;
}

void CKWPlayerAtl::Dispose(std::unique_ptr<CKWPlayerAtl> control) {
  if (!control) return;
  control->m_bDestroyed = true;
  control->Teardown();
  CKWPlayerAtl* c = control.release();
  {
    std::lock_guard<std::mutex> g(c->m_outputLock);
    if (!c->m_bVideoDone || !c->m_bAudioDone) {
      c->m_bDisposeOnExit = true;  // the last output thread to leave deletes it
      return;
    }
  }
  DeleteWhenWorkersEnd(c);
}

bool CKWPlayerAtl::WorkersEnded() {
  return (!m_pPlayback || m_pPlayback->AllEnded()) && ThreadEnded(m_pReceiver.get()) &&
         ThreadEnded(m_pVideoDecoder.get()) && ThreadEnded(m_pAudioDecoder.get());
}

void CKWPlayerAtl::DeleteWhenWorkersEnd(CKWPlayerAtl* c) {
  if (c->WorkersEnded()) {
    delete c;
    return;
  }
  // Its destructor would wait for them: a thread of its own waits instead of the caller.
  std::thread([c] {
    zq::SetCurrentThreadName("SilvangRelease");
    while (!c->WorkersEnded()) zq::Sleep(10);
    delete c;
  }).detach();
}

CKWPlayerAtl::~CKWPlayerAtl() {
  m_bDestroyed = true;
  Teardown();
  // An owner that frees the control at once (not through Dispose) waits for a
  // thread that outlived the teardown's wait: it still uses what goes now.
  while (!OutputThreadsDone() || !WorkersEnded()) zq::Sleep(10);
  DebugRelease();
}

void CKWPlayerAtl::OnDestroy() {
  if (!m_bDestroyed.exchange(true))
    CTRL_LOG("CKWPlayerAtl::OnDestroy", "CKWPlayerAtl::OnDestroy start!\n");
  else
    CTRL_LOG("CKWPlayerAtl::OnDestroy", "CKWPlayerAtl::OnDestroy exit for this obj has been deleted!\n");
  // From a page's handler the render control and this object are on the
  // calling stack, and the video thread may wait for a lock held below it:
  // the teardown runs when the last call in flight has left. As a call of its
  // own, Destroy ends full screen here on the UI thread unless it is itself
  // inside one there (a page's worker may be the last to leave).
  m_bTeardownDue = true;
  HostCall call(this);
}

bool CKWPlayerAtl::EnterHostCall() {
  ++m_nHostCalls;
  if (!OnUiThread()) return false;
  ++m_nUiHostCalls;
  return true;
}

void CKWPlayerAtl::LeaveHostCall(bool ui) {
  if (ui && --m_nUiHostCalls == 0 && Destroyed()) LeaveFullScreenOnUi();
  if (--m_nHostCalls != 0 || !m_bTeardownDue.exchange(false)) return;
  // Off the UI thread with full screen still on, the teardown waits for the
  // UI thread: its next call, or the release.
  if (!ui && !m_bTornDown && m_pRender && m_pRender->IsFullScreen()) {
    m_bTeardownDue = true;
    return;
  }
  Teardown();
}

void CKWPlayerAtl::LeaveFullScreenOnUi() {
  int x;
  if (!m_bTornDown && m_pRender && m_pRender->IsFullScreen()) m_pRender->SetFullScreen(0, &x);
}

void CKWPlayerAtl::Teardown() {
  if (m_bTornDown.exchange(true)) return;
  if (m_bLockRegistered.exchange(false)) zq::UnregisterSessionLockListener(m_nLockListener);
  {
    std::lock_guard<std::mutex> g(m_recordLock);
    if (m_pRecordTask) m_pRecordTask->RecordEnd();
  }
  {
    // A set-up under way (a server session's) ends first; none restarts a thread after this.
    zq::AutoLock setup(m_setupLock);
    m_bVideoRunning = m_bAudioRunning = false;
  }
  // Both within the one wait.
  const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOutputThreadWaitMs);
  const bool videoEnded = m_videoThread.Join(kOutputThreadWaitMs);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waitEnd - std::chrono::steady_clock::now());
  const bool audioEnded = m_audioThread.Join(uint32_t(std::max<int64_t>(0, left.count())));
  if (!videoEnded || !audioEnded)
    CTRL_LOG("CKWPlayerAtl::OnDestroy",
             "CKWPlayerAtl::OnDestroy m_PlayVideoThreadRunning=%d,m_PlayVideoThreadExit=%d,"
             "m_PlayAudioThreadRunning=%d,m_PlayAudioThreadExit=%d\n",
             int(m_bVideoRunning.load()), int(videoEnded), int(m_bAudioRunning.load()), int(audioEnded));
  // Every worker stops, each wait bounded as the output threads' (a playback
  // thread may wait for the render lock that a held output thread has, the
  // receiver for its TCP connect). The playback's threads use the receiver and
  // the decoders: they go first; one still running has no say any more.
  const uint32_t begin = zq::GetTickCount();
  auto remaining = [begin] {
    const uint32_t spent = zq::GetTickCount() - begin;
    return spent < kOutputThreadWaitMs ? int(kOutputThreadWaitMs - spent) : 0;
  };
  bool workersEnded = true;
  if (m_pPlayback) {
    m_pPlayback->KillAllNoWait();
    while (remaining() > 0 && !m_pPlayback->AllEnded()) zq::Sleep(10);
    m_pPlayback->DisownRunning();
    workersEnded = m_pPlayback->AllEnded();
  }
  if (m_pReceiver) m_pReceiver->Kill(0);  // no frame reaches the decoders once it has ended
  m_pVideoDecoder->Kill(0);
  m_pAudioDecoder->Kill(0);
  for (CThreadClass* t :
       {static_cast<CThreadClass*>(m_pReceiver.get()), static_cast<CThreadClass*>(m_pVideoDecoder.get()),
        static_cast<CThreadClass*>(m_pAudioDecoder.get())}) {
    if (!ThreadEnded(t) && remaining() > 0) t->Kill(remaining());
    workersEnded = ThreadEnded(t) && workersEnded;
  }
  if (!workersEnded)
    CTRL_LOG("CKWPlayerAtl::OnDestroy", "CKWPlayerAtl::OnDestroy a worker thread did not end in %u ms\n",
             kOutputThreadWaitMs);
  // A thread still running uses the render control (an output thread may hold
  // its lock), the decoders, the receiver and the playback's bar: they stay
  // until it has left, and go with the control.
  if (videoEnded && audioEnded && workersEnded) {
    int x;
    if (OnUiThread())
      m_pRender->SetFullScreen(0, &x);
    else if (m_pRender->IsFullScreen())  // released on another thread in full screen: the host's window stays
      CTRL_LOG("CKWPlayerAtl::OnDestroy", "CKWPlayerAtl::OnDestroy full screen not left off the UI thread\n");
    // The playbacks (their threads have ended) stay with the control: a host's
    // bar window may still hold one's bar from PlayBar() until its next look.
    m_playbackView = nullptr;
    m_pReceiver.reset();
    {
      std::lock_guard<std::mutex> g(m_recordLock);
      m_pRecordTask.reset();
    }
    m_pVideoDecoder.reset();
    m_pAudioDecoder.reset();
    m_pRender.reset();
  }
  CTRL_LOG("CKWPlayerAtl::OnDestroy", "CKWPlayerAtl::OnDestroy finish!\n");
}

int CKWPlayerAtl::Advise(PlayerEventSink sink) {
  std::lock_guard<std::mutex> g(m_eventLock);
  m_sinks.emplace_back(++m_nextCookie, std::move(sink));
  return m_nextCookie;
}

void CKWPlayerAtl::Unadvise(int cookie) {
  std::lock_guard<std::mutex> g(m_eventLock);
  std::erase_if(m_sinks, [cookie](const auto& s) { return s.first == cookie; });
}

bool CKWPlayerAtl::Advised(int cookie) {
  std::lock_guard<std::mutex> g(m_eventLock);
  return std::any_of(m_sinks.begin(), m_sinks.end(), [cookie](const auto& s) { return s.first == cookie; });
}

void CKWPlayerAtl::PostEventMsg(int code, const std::string& text) {
  std::lock_guard<std::mutex> g(m_eventLock);
  m_events.emplace_back(code, text);  // the event owns its copy of the text
}

int CKWPlayerAtl::PumpEvents() {
  if (!Destroyed() && OnUiThread()) RunUiWork();
  std::deque<std::pair<int, std::string>> events;
  std::vector<std::pair<int, PlayerEventSink>> sinks;
  {
    std::lock_guard<std::mutex> g(m_eventLock);
    events.swap(m_events);
    sinks = m_sinks;
  }
  if (Destroyed()) return 0;
  // The copies hold the sinks for the calls; a handler may destroy the control
  // or unadvise a sink meanwhile, which the next call respects.
  for (const auto& e : events)
    for (const auto& s : sinks) {
      if (Destroyed()) return static_cast<int>(events.size());
      if (s.second.onEvent && Advised(s.first)) s.second.onEvent(e.first, e.second);
    }
  return static_cast<int>(events.size());
}

void CKWPlayerAtl::FireMouseEvent(long, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (Destroyed()) return;
  std::vector<std::pair<int, PlayerEventSink>> sinks;
  {
    std::lock_guard<std::mutex> g(m_eventLock);
    sinks = m_sinks;
  }
  for (const auto& s : sinks) {
    if (Destroyed()) return;
    if (s.second.onMouseEvent && Advised(s.first)) s.second.onMouseEvent(msg, wParam, lParam);
  }
}

std::string CKWPlayerAtl::UserDataFolder() { return zq::DocumentsFolder() + "/Silvang"; }

// Names from a page (recordings, snapshots, the page's own data files) are
// plain names inside the user's data folder: the control is marked safe for
// untrusted pages, so no page reads or writes any other file through it.
std::string CKWPlayerAtl::UserDataPath(const char* name) {
  if (!name || !*name) return "";
  const std::string n = name;
  if (n.find_first_of("/\\:") != std::string::npos || n == "." || n.find("..") != std::string::npos) return "";
  return UserDataFolder() + "/" + n;
}

std::string CKWPlayerAtl::InsideUserDataFolder(const std::string& path) {
  if (path.empty()) return "";
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::weakly_canonical(UserDataFolder(), ec);
  if (ec) return "";
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return "";
  const auto [end, at] = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
  return end == base.end() ? p.string() : "";
}

std::string CKWPlayerAtl::UserDataFileToPlay(const char* name) {
  if (!name || !*name) return "";
  const std::filesystem::path p(name);
  // A relative name keeps the plain names' rule against Windows drives and separators.
  if (p.is_relative() && p.string().find_first_of("\\:") != std::string::npos) return "";
  for (const auto& part : p)
    if (part == "..") return "";
  // A link inside the folder that leads out of it is resolved, and so refused.
  return InsideUserDataFolder(p.is_absolute() ? p.string() : UserDataFolder() + "/" + p.string());
}

std::string CKWPlayerAtl::CaptureDir() {
  std::lock_guard<std::mutex> g(m_captureLock);
  return m_captureDir;
}

bool CKWPlayerAtl::EnsureReceiver() {
  if (!m_pReceiver) m_pReceiver = std::make_unique<RTPRecvThread>(this);
  return m_pReceiver != nullptr;
}

int CKWPlayerAtl::SetupDecode(const char* data, long datalen, long type, long* ret) {
  return SetupDecodeFrom(data, datalen, type, ret, false);
}

int CKWPlayerAtl::SetupDecodeFrom(const char* data, long datalen, long type, long* ret, bool playback) {
  if (Destroyed()) {
    if (ret) *ret = kResultDestroyed;
    return S_OK_;
  }
  CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode enter,type=%ld,len=%ld\n", type, datalen);
  zq::AutoLock g(m_setupLock);
  long r = 0;
  // A record taken ends a recording under way (its file describes the stream
  // it began with); a refused one leaves it going, as everything else.
  auto endRecording = [this, &r] { StopRecord(&r); };
  int hr = S_OK_;
  if (type == 0) {
    if (datalen != 312) CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode Video Param Struct\n");
    const VIDEO_STREAM_PARAM p = DecodeVideoStreamParam(data, static_cast<int>(datalen));
    // The same record needs nothing, unless StopWithOutWait has ended the output thread.
    if (m_videoStreamId && m_bVideoRunning && m_pVideoDecoder->CompareSetup(p) == 0) {
      endRecording();
      CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode video param not need resetup!\n");
      r = 0;
      m_bVideoByPlayback = playback;
    } else {
      CTRL_LOG("CKWPlayerAtl::SetupDecode",
               "CKWPlayerAtl::SetupDecode Video type=%.32s,width=%d,height=%d,frame rate=%d,vol_length=%d!\n", p.codec,
               p.width, p.height, p.framerate, p.vol_length);
      // A record refused (by its codec, or by the decoder's own checks) leaves
      // the set-up in force as it was: the display record, the pacing rate and
      // the running stream are touched only once the record is taken.
      const int refused = VideoCodecKindOf(p.codec) == 0 ? -200 : m_pVideoDecoder->CheckRecord(&p, sizeof p);
      if (refused == -200) {
        CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode Video Param[codec=%.32s] Error!\n", p.codec);
        r = -200;
        hr = S_FALSE_;
      } else if (refused != 0) {
        CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode(video) record refused, return =%d!\n",
                 refused);
        r = refused;
        hr = S_FALSE_;
      } else if (!StartOutputThread(true)) {
        CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode(),new CreateThread() ==NULL \n");
        r = -101;
        hr = S_FALSE_;
      } else {
        endRecording();
        if (const long old = m_videoStreamId.exchange(0)) {
          int x;
          m_pVideoDecoder->UnregisterReader(old, old, &x);
          m_pVideoDecoder->CloseDecoder(old, &x);
        }
        m_pRender->ClearVideoParam();
        m_nFrameRateParam = p.framerate;
        int x = 0;
        m_pVideoDecoder->SetupDecoder(kStreamId, &p, sizeof p, &x);
        CTRL_LOG("CKWPlayerAtl::SetupDecode",
                 "CKWPlayerAtl::SetupDecode(video) m_pVideoDecoder->SetupDecoder streamid=%ld,return =%d!\n", kStreamId,
                 x);
        if (x != 0) {
          // The decoder could not take it after all (no memory for its rings): no video, and the page hears of it.
          r = x;
          hr = S_FALSE_;
        } else {
          // Published once the decoder has made its rings: the video thread reads
          // the output ring, without the decoder's lock, as soon as it sees the id.
          m_videoStreamId = kStreamId;
          m_bVideoByPlayback = playback;
          m_pRender->SetDisplayWindow(m_hWnd);
          EnsureMediaEntry("video_2");
          m_pVideoDecoder->UnregisterReader(kStreamId, kStreamId, &x);
          m_pVideoDecoder->RegisterReader(kStreamId, kStreamId, &x);
          r = x;
        }
      }
      // A playback's own record that cannot be played: the page hears of it, as for sound.
      if (hr != S_OK_ && playback)
        PostEventMsg(kEventPlaybackError, "CKWPlayerAtl::SetupDecode(video) Error " + std::to_string(r));
    }
  } else {
    if (type == 1 && datalen != 52)
      CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode Audio Param Struct\n");
    const AUDIO_STREAM_PARAM p = DecodeAudioStreamParam(data, type == 1 ? static_cast<int>(datalen) : 52);
    CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode Audio type=%.32s\n", p.codec);
    const int kind = AudioCodecKindOf(p.codec);
    if (kind == 0) {
      CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode Audio Param[codec=%.32s] Error!\n", p.codec);
      r = -201;
      hr = S_FALSE_;
    } else if (!zq::SoundFormatPlayable(p.samplerate, p.bitspersample, p.channels)) {
      // A format no output can play would stay silent: refused before anything changes, and whoever set it up hears of
      // it.
      CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode Audio Param[codec=%.32s] Error!\n", p.codec);
      r = -201;
      hr = S_FALSE_;
      if (playback) PostEventMsg(kEventPlaybackError, "CKWPlayerAtl::SetupDecode(audio) Error " + std::to_string(r));
    } else if (!StartOutputThread(false)) {
      CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode(),new CreateThread() ==NULL \n");
      r = -102;
      hr = S_FALSE_;
    } else {
      endRecording();
      m_bAac = kind == 2;
      if (const long old = m_audioStreamId.exchange(0)) {
        int x;
        m_pAudioDecoder->UnregisterReader(old, old + 1, &x);
        m_pAudioDecoder->CloseDecoder(old, &x);
      }
      m_audioStreamId = kStreamId;
      m_bAudioByPlayback = playback;
      m_pRender->SetDisplayWindow(m_hWnd);
      EnsureMediaEntry("video_2");
      int x = 0;
      CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode(audio) start ... !\n");
      m_pAudioDecoder->SetupDecoder(kStreamId, &p, sizeof p, &x);
      CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode(audio) end ... !\n");
      if (x != 0) {
        // A record the decoder cannot take: no sound, and whoever set it up hears of it.
        CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode(audio) SetupDecoder return %d!\n", x);
        m_audioStreamId = 0;
        m_bAudioByPlayback = false;
        r = x;
        hr = S_FALSE_;
        if (playback) PostEventMsg(kEventPlaybackError, "CKWPlayerAtl::SetupDecode(audio) Error " + std::to_string(x));
      } else {
        m_pAudioDecoder->UnregisterReader(kStreamId, kStreamId + 1, &x);
        m_pAudioDecoder->RegisterReader(kStreamId, kStreamId + 1, &x);
        r = x;
      }
    }
  }
  CTRL_LOG("CKWPlayerAtl::SetupDecode", "CKWPlayerAtl::SetupDecode() exit!\n");
  if (ret) *ret = r;
  return hr;
}

int CKWPlayerAtl::SetVideoParameter(uint32_t mcastIp, long videoPort, uint32_t serverIp, long serverPort,
                                    long nSvrInstHole, long* ret) {
  if (Destroyed()) {
    if (ret) *ret = kResultDestroyed;
    return S_OK_;
  }
  CTRL_LOG("CKWPlayerAtl::SetVideoParameter",
           "CKWPlayerAtl::SetVideoParameter mutilcast=%u,vidoeport=%ld,vssip=%u,vssport=%ld,nSvrInstHole=%ld\n",
           mcastIp, videoPort, serverIp, serverPort, nSvrInstHole);
  ReleaseEndedPlayback();
  if (m_nStreamStatus != STOP) {
    CTRL_LOG("CKWPlayerAtl::SetVideoParameter",
             " CKWPlayerAtl::SetVideoParameter is not allow in status of play,please stop play first\n");
    if (ret) *ret = 100;
    return S_FALSE_;
  }
  if (!m_bVideoRunning) {
    CTRL_LOG("CKWPlayerAtl::SetVideoParameter", "Please Start Play First!\n");
    if (ret) *ret = -10;
    return S_FALSE_;
  }
  m_nSourceType = 1;
  if (videoPort < 1 || videoPort > 65535) {
    CTRL_LOG("CKWPlayerAtl::SetVideoParameter", "Video port[%ld] must between 1-65535!\n", videoPort);
    if (ret) *ret = -2;
    return S_FALSE_;
  }
  if (serverPort < 1 || serverPort > 65535) {
    CTRL_LOG("CKWPlayerAtl::SetVideoParameter", "HeartBeat port[%ld] must between 1-65535!\n", serverPort);
    if (ret) *ret = -3;
    return S_FALSE_;
  }
  EnsureReceiver();
  m_pReceiver->Kill(0);
  m_pReceiver->SetParams(static_cast<int>(videoPort), mcastIp, serverIp, static_cast<int>(serverPort),
                         static_cast<uint32_t>(nSvrInstHole));
  if (ret) *ret = 0;
  return S_OK_;
}

int CKWPlayerAtl::SetConnectType(long type, long* ret) {
  if (Gone(ret)) return S_OK_;
  m_nConnectType = static_cast<int>(type);
  if (!m_pReceiver) CTRL_LOG("CKWPlayerAtl::SetConnectType", "CKWPlayerAtl::SetConnectType m_rtpThread==NULL\n");
  if (ret) *ret = m_pReceiver ? m_pReceiver->SetConnectType(static_cast<int>(type)) : -1;
  return S_OK_;
}

int CKWPlayerAtl::SetTimeOuts(int, int tcpConnectMs) {
  if (!Destroyed() && m_pReceiver) m_pReceiver->SetTimeOut(tcpConnectMs);
  return S_OK_;
}

int CKWPlayerAtl::GetBindPort(long* port) {
  if (Destroyed()) {
    if (port) *port = -1;
    return S_OK_;
  }
  if (!EnsureReceiver()) {
    CTRL_LOG("CKWPlayerAtl::GetBindPort", "CKWPlayerAtl::GetBindPort Create RTSPThread Error!\n");
    if (port) *port = 0;
    return S_FALSE_;
  }
  if (m_pReceiver->IsRunning()) {
    CTRL_LOG("CKWPlayerAtl::GetBindPort", "CKWPlayerAtl::GetBindPort Befor GetBindPort,Stop Play Video First!\n");
    if (port) *port = m_pReceiver->GetBoundPort();
    return S_FALSE_;
  }
  const int p = m_pReceiver->GetBindPort();
  if (p <= 0) CTRL_LOG("CKWPlayerAtl::GetBindPort", "CKWPlayerAtl::GetBindPort BindPort return error %d!\n", p);
  if (port) *port = p > 0 ? p : 0;
  return p > 0 ? S_OK_ : S_FALSE_;
}

int CKWPlayerAtl::Play(long* ret) {
  if (Destroyed()) {
    if (ret) *ret = kResultDestroyed;
    return S_OK_;
  }
  // A local recording still playing gives way first; the video output thread
  // completes the stop that leaves. Only then: StopPlayFile also clears the
  // play mode, which a live stream's play keeps (its video thread's mode
  // reports running dry, event 4, and the playing status 7). One that has
  // ended keeps what the page has set up since.
  ReleaseEndedPlayback();
  if (m_nSourceType == 3) StopPlayFile();
  if (m_pPlayback) m_pPlayback->FileThread().ForgetPath();  // its bar goes with it
  if (m_nStreamStatus == ENTERSTOP)
    CTRL_LOG("CKWPlayerAtl::Play", "CKWPlayerAtl::Play(),status is ENTERSTOP wait for stop status!\n");
  for (int i = 0; i < 100 && m_nStreamStatus == ENTERSTOP; ++i) zq::Sleep(10);
  if (m_nStreamStatus != STOP) {
    CTRL_LOG("CKWPlayerAtl::Play", "CKWPlayerAtl::Play(),Before Play Video Please Stop it!\n");
    if (ret) *ret = -10;
    return S_FALSE_;
  }
  const int source = m_nSourceType;
  if (source == 1) {
    m_pRender->SetDisplayWindow(m_hWnd);
    if (!m_videoStreamId) {
      CTRL_LOG("CKWPlayerAtl::Play", "Before Play Video Please SetupDecode first!\n");
      if (ret) *ret = -2;
      return S_FALSE_;
    }
    EnsureReceiver();
    if (!m_pReceiver->IsRunning()) {
      m_pReceiver->Kill(-1);
      m_pReceiver->Start(0);
    }
  } else if (source != 3 && source != 4) {
    m_nSourceType = 2;
    EnsureReceiver();
    if (!m_pReceiver->IsRunning()) {
      m_pReceiver->Kill(-1);
      const int bound = m_pReceiver->GetBoundPort();
      if (bound < 1 || bound > 65534) m_pReceiver->GetBindPort();
      // The port the page named to its sender, and nothing else: a group or a
      // server left from an earlier network or server session belongs to that
      // session, and its join or hole requests would reach a peer this set-up
      // never named.
      m_pReceiver->SetParams(m_pReceiver->GetBoundPort(), 0, 0, 0, 0);
      m_pReceiver->Start(0);
    }
  }
  if (!m_videoStreamId) {
    if (ret) *ret = -4;
    return S_FALSE_;
  }
  const long r = m_audioStreamId ? 0 : -4;  // video only: playing goes on
  EnsureMediaEntry("video_2");
  m_dLastShownTs = 0;
  int x;
  m_pRender->SetSoundOn(m_nPlayStreamId, m_bSoundOn, &x);
  m_bStopWithOutWait = false;  // playing again: the status is painted from now on
  m_nStreamStatus = LOADING;
  ShowVideoStatus();
  if (ret) *ret = r;
  return S_OK_;
}

void CKWPlayerAtl::ReleaseEndedPlayback() {
  const int source = m_nSourceType;
  if ((source != 3 && source != 4 && source != 5) || !m_pPlayback) return;
  // One that has reported its end (the page may act on the status at once) is on its way out.
  const int mode = m_nPlayMode;
  if (!m_pPlayback->Ended(source) && !((mode == 10 || mode == 11) && m_pPlayback->WaitEnded(source, 1000))) return;
  CTRL_LOG("CKWPlayerAtl::ReleaseEndedPlayback", "CKWPlayerAtl::ReleaseEndedPlayback source %d has ended\n", source);
  // The ended playback's own stop: its thread left ENTERSTOP for the video output thread.
  for (int i = 0; i < 100 && m_nStreamStatus == ENTERSTOP && m_bVideoRunning; ++i) zq::Sleep(10);
  if (m_nStreamStatus == ENTERSTOP) m_nStreamStatus = STOP;
  int x;
  if (m_bVideoByPlayback.exchange(false))
    if (const long id = m_videoStreamId.exchange(0)) {
      m_pVideoDecoder->UnregisterReader(id, id, &x);
      m_pVideoDecoder->CloseDecoder(id, &x);
    }
  if (m_bAudioByPlayback.exchange(false))
    if (const long id = m_audioStreamId.exchange(0)) {
      m_pAudioDecoder->UnregisterReader(id, id + 1, &x);
      m_pAudioDecoder->CloseDecoder(id, &x);
    }
  m_nPlayMode = 0;
  m_nSourceType = 2;
}

int CKWPlayerAtl::Stop(long* ret) {
  if (Destroyed()) {
    if (ret) *ret = kResultDestroyed;
    return S_OK_;
  }
  CTRL_LOG("CKWPlayerAtl::Stop", "CKWPlayerAtl::Stop  start \n");
  if (m_pRender->IsFullScreen()) m_bLeaveFullScreen = true;
  long r = 0;
  const long video = m_videoStreamId, audio = m_audioStreamId;
  m_nPlayMode = 0;
  m_nStreamStatus = ENTERSTOP;
  {
    std::lock_guard<std::mutex> g(m_recordLock);
    if (m_pRecordTask) m_pRecordTask->RecordEnd();
  }
  if (m_pPlayback) m_pPlayback->AskServerStop();
  if (m_pReceiver) {
    m_videoStreamId = 0;
    m_audioStreamId = 0;
    m_pReceiver->Kill(0);
  }
  if (m_pPlayback) m_pPlayback->AskReaderStop();
  CControlPlayback::WaitStopped(m_pPlayback.get(), m_pReceiver.get(), 2000);
  for (int i = 0; i < 2000 && m_nStreamStatus != STOP && m_bVideoRunning; ++i) zq::Sleep(1);
  m_nStreamStatus = STOP;
  int x = 0;
  if (video) {
    m_pVideoDecoder->UnregisterReader(video, video, &x);
    m_pVideoDecoder->CloseDecoder(video, &x);
    r = x;
  }
  if (audio) {
    m_pAudioDecoder->UnregisterReader(audio, audio + 1, &x);
    m_pAudioDecoder->CloseDecoder(audio, &x);
    r = x;
  }
  if (const long media = m_nPlayStreamId.exchange(0)) {
    m_pRender->Stop(&x);
    r = x;
    (void)media;
  }
  m_videoStreamId = m_audioStreamId = 0;
  if (m_nSourceType != 3) m_nSourceType = 2;
  m_nPlayMode = 0;
  m_nStreamStatus = STOP;
  if (!m_bStopWithOutWait) ShowVideoStatus();
  CTRL_LOG("CKWPlayerAtl::Stop", "CKWPlayerAtl::Stop  end\n");
  if (ret) *ret = r;
  return S_OK_;
}

int CKWPlayerAtl::InputStream(const uint8_t* data, long len, long* ret) {
  int hr;
  if (!Playing(ret, &hr)) return hr;
  if (m_nSourceType != 2 && m_nSourceType != 3) {
    CTRL_LOG("CKWPlayerAtl::InputStream", "not input stream type,you can not input stream by call InputStream!\n");
    if (ret) *ret = -1;
    return S_FALSE_;
  }
  if (ret) *ret = m_pReceiver ? m_pReceiver->OnReadData(data, static_cast<int>(len)) : -1;
  return S_OK_;
}

// The checks both pushed-frame methods make; true when the frame may go to a decoder.
bool CKWPlayerAtl::InputAllowed(const char* method, bool threadRunning, long streamId, long* ret, int* hr) {
  *hr = S_OK_;
  long r = 0;
  if (Destroyed()) {
    r = kResultDestroyed;
  } else if (m_nStreamStatus == STOP) {
    r = 100;
    *hr = S_FALSE_;
  } else if (m_nSourceType != 2 && m_nSourceType != 3) {
    CTRL_LOG(method, "not input stream type,you can not input stream by call %s!\n", method);
    r = -1;
    *hr = S_FALSE_;
  } else if (!threadRunning) {
    CTRL_LOG(method, "Please Start Play First!\n");
    r = -10;
    *hr = S_FALSE_;
  } else if (!streamId) {
    r = -2;
  } else {
    return true;
  }
  if (ret) *ret = r;
  return false;
}

int CKWPlayerAtl::InputVideoStream(const uint8_t* data, long len, const void* exData, long exLen, long* ret) {
  int hr;
  const long id = m_videoStreamId;
  if (!InputAllowed("InputVideoStream", m_bVideoRunning, id, ret, &hr)) return hr;
  int x = 0;
  m_pVideoDecoder->DecodeFrame(id, data, static_cast<int>(len), static_cast<const FRAME_EXTRA_INFO*>(exData),
                               static_cast<int>(exLen), &x);
  if (ret) *ret = x;
  return S_OK_;
}

int CKWPlayerAtl::InputAudioStream(const uint8_t* data, long len, const void* exData, long exLen, long* ret) {
  int hr;
  const long id = m_audioStreamId;
  // The video thread, as for video frames.
  if (!InputAllowed("InputAudioStream", m_bVideoRunning, id, ret, &hr)) return hr;
  if (!m_bSoundOn) return S_OK_;  // dropped; ret stays as the caller passed it
  int x = 0;
  m_pAudioDecoder->DecodeFrame(id, data, static_cast<int>(len), static_cast<const FRAME_EXTRA_INFO*>(exData),
                               static_cast<int>(exLen), &x);
  if (ret) *ret = x;
  return S_OK_;
}

int CKWPlayerAtl::SetAudioOn(long on, long* ret) {
  if (Destroyed()) {
    if (ret) *ret = kResultDestroyed;
    return S_OK_;
  }
  SetSoundFlag(on != 0);
  // Before the stream's set-up there is no entry: the flag is what its entry takes when it comes.
  int x = 0;
  if (const long media = m_nPlayStreamId) m_pRender->SetSoundOn(media, m_bSoundOn, &x);
  if (ret) *ret = x;
  return S_OK_;
}

void CKWPlayerAtl::EnsureMediaEntry(const char* path) {
  if (m_nPlayStreamId) return;
  const long id = m_pRender->Add(path);
  if (id < 1) return;
  // Published before the flag is read: a SetAudioOn meanwhile either sees the
  // entry and sets it itself, or has set the flag this reads (read again
  // until it holds, so that a change meanwhile is not undone).
  m_nPlayStreamId = id;
  for (int want = -1; want != m_bSoundOn;) {
    want = m_bSoundOn;
    int x;
    m_pRender->SetSoundOn(id, want, &x);
  }
}

void CKWPlayerAtl::SetSoundFlag(bool on) {
  if (!on) {
    m_bSoundOn = 0;
    return;
  }
  if (m_bSoundOn) return;
  // Dropped before frames are taken again: nothing from before the sound went off is heard.
  if (m_pAudioDecoder) m_pAudioDecoder->DropBuffered();
  m_bSoundOn = 1;
}

int CKWPlayerAtl::SetBuffer(long ms, long* ret) {
  if (Gone(ret)) return S_OK_;
  if (ms < 100)
    CTRL_LOG("CKWPlayerAtl::SetBuffer", "Buffer must be large than %d\n", 100);
  else if (ms > 1333)
    CTRL_LOG("CKWPlayerAtl::SetBuffer", "Buffer must be small than %d\n", 1333);
  else
    m_nBufferMs = static_cast<int>(ms);
  if (ret) *ret = m_nBufferMs;
  return S_OK_;
}

bool CKWPlayerAtl::Playing(long* ret, int* hr) {
  *hr = S_OK_;
  if (Destroyed()) {
    if (ret) *ret = kResultDestroyed;
    return false;
  }
  if (m_nStreamStatus == STOP) {
    if (ret) *ret = 100;
    *hr = S_FALSE_;
    return false;
  }
  return true;
}

bool CKWPlayerAtl::ChecksA(const char* method, long* ret, int* hr) {
  *hr = S_OK_;
  long r = 0;
  if (Destroyed()) {
    r = kResultDestroyed;
  } else if (m_nStreamStatus == STOP) {
    r = 100;
    *hr = S_FALSE_;
  } else if (!m_bVideoRunning) {
    CTRL_LOG(method, "Please Start Play First!\n");
    r = -10;
    *hr = S_FALSE_;
  } else if (!m_nPlayStreamId) {
    CTRL_LOG(method, "Play Video first before call %s!\n", method);
    r = -1;
    *hr = S_FALSE_;
  } else {
    return true;
  }
  if (ret) *ret = r;
  return false;
}

int CKWPlayerAtl::SnapShot(const char* saveDir, long* ret) {
  int hr;
  if (!ChecksA("SnapShot", ret, &hr)) return hr;
  // A folder from the page is a plain name inside the user's data folder.
  const std::string folder = saveDir && *saveDir ? UserDataPath(saveDir) : std::string();
  if (saveDir && *saveDir && folder.empty()) {
    if (ret) *ret = -1;
    return S_FALSE_;
  }
  if (ret) *ret = m_pRender->SnapShot(m_nPlayStreamId, 1, folder.empty() ? nullptr : folder.c_str());
  return S_OK_;
}

int CKWPlayerAtl::SetCaptureDir(long langType, const char* path, long* ret) {
  if (Gone(ret)) return S_OK_;
  std::string folder;
  if (path && *path) {
    folder = UserDataPath(path);
    if (folder.empty()) {
      // Pages write only inside the user's data folder.
      if (ret) *ret = -1;
      return S_FALSE_;
    }
  } else {
    // The chooser is the UI thread's, and the call waits for its answer.
    if (!m_pDialogSite || !OnUiThread()) {
      CTRL_LOG("CKWPlayerAtl::SetCaptureDir", "CKWPlayerAtl::SetCaptureDir no folder chooser in this window\n");
      if (ret) *ret = -1;
      return S_FALSE_;
    }
    const bool english = langType == 0;
    const std::string start = UserDataFolder();
    zq::CreateFolders(start);
    std::string chosen;
    if (!m_pDialogSite->ChooseFolder(m_hWnd, english ? "Please Select folder" : "请选择保存目录", start, &chosen)) {
      if (ret) *ret = 0;  // cancelled: nothing changes
      return S_OK_;
    }
    // The folder the person picked is theirs, wherever it is; only a choice
    // that is no place in the file system is refused.
    folder = chosen.empty() || chosen.front() != '/' ? std::string() : chosen;
    if (folder.empty()) {
      m_pDialogSite->MessageBox(m_hWnd, english ? "Invalid path!" : "选择的目录错误!", english ? "Error" : "错误");
      if (ret) *ret = -1;
      return S_OK_;
    }
  }
  std::lock_guard<std::mutex> g(m_captureLock);
  m_captureDir = folder;
  if (ret) *ret = 0;
  return S_OK_;
}

int CKWPlayerAtl::StartRecord(const char* filePath, long* ret) {
  if (Destroyed()) {
    if (ret) *ret = kResultDestroyed;
    return S_OK_;
  }
  if (m_nStreamStatus == STOP || m_nStreamStatus == ENTERSTOP) {
    CTRL_LOG("CKWPlayerAtl::StartRecord", "CKWPlayerAtl::StartRecord() StartRecord only can be call while playing!\n");
    if (ret) *ret = -1;
    return S_OK_;
  }
  std::string base, confine;
  if (filePath && *filePath) {
    // Written over when it is there; a link there that leads out of the folder
    // is resolved, and so refused. The file is then opened beneath the folder
    // without following links: one swapped in after this check is refused too.
    std::error_code ec, missing;
    confine = std::filesystem::weakly_canonical(UserDataFolder(), ec).string();
    const std::string named = ec ? std::string() : UserDataPath(filePath);
    if (!named.empty())
      base = std::filesystem::is_symlink(named, missing) ? InsideUserDataFolder(named) : confine + "/" + filePath;
    if (base.empty()) {
      if (ret) *ret = -1;
      return S_FALSE_;
    }
  } else {
    base = CaptureDir();
    if (base.empty()) base = zq::MapWindowsPath("c:\\");
  }
  // The folder the file goes into: the base itself, or the file name's folder.
  zq::CreateFolders(IsRecordingFileName(base) ? std::filesystem::path(base).parent_path().string() : base);
  std::lock_guard<std::mutex> g(m_recordLock);
  if (m_pRecordTask && m_pRecordTask->IsRecording()) {
    if (ret) *ret = -2;
    return S_OK_;
  }
  const VIDEO_STREAM_PARAM v = m_pVideoDecoder->CurrentParam();
  const AUDIO_STREAM_PARAM a = m_pAudioDecoder->CurrentParam();
  RECORD_TASK_PARAM p{};
  p.video_type = VideoCodecKindOf(v.codec) == 2 ? 1 : 0;
  p.width = m_pVideoDecoder->DecodedWidth() > 0 ? m_pVideoDecoder->DecodedWidth() : v.width;
  p.height = m_pVideoDecoder->DecodedHeight() > 0 ? m_pVideoDecoder->DecodedHeight() : v.height;
  p.framerate = v.framerate;
  p.bitrate = 2000000;
  p.duration = 1800;
  p.max_file_seconds = 1800;
  // The stream's sound is recorded whether the speaker is on or not; a stream
  // without sound set up declares none (its record would have no format).
  p.audio_enable = m_nPlayStreamId && m_audioStreamId ? 1 : 0;
  p.audio_type = AudioCodecKindOf(a.codec) == 2 ? 1 : 0;
  p.samplerate = a.samplerate;
  p.bitspersample = a.bitspersample;
  p.channels = a.channels;
  if (m_pRecordTask)
    m_pRecordTask->SetTaskParam(p);
  else
    m_pRecordTask = std::make_unique<CRecordTask>(p);
  m_pRecordTask->SetNotifyWindow(this);
  if (!m_pRecordTask->SetStorageBase(base.c_str(), confine)) {
    if (ret) *ret = -103;  // no file can be made there
    return S_OK_;
  }
  m_pRecordTask->SetVolData(v.vol_data, v.vol_length);
  if (ret) *ret = m_pRecordTask->RecordBegin();
  return S_OK_;
}

int CKWPlayerAtl::StopRecord(long* ret) {
  if (Gone(ret)) return S_OK_;
  std::lock_guard<std::mutex> g(m_recordLock);
  if (ret) *ret = m_pRecordTask ? m_pRecordTask->RecordEnd() : 0;
  return S_OK_;
}

int CKWPlayerAtl::IsRecording(long* value) {
  std::lock_guard<std::mutex> g(m_recordLock);
  if (value) *value = m_pRecordTask && m_pRecordTask->IsRecording() ? 1 : 0;
  return S_OK_;
}

bool CKWPlayerAtl::PictureShownRecently() const {
  if (!m_bPictureShown) return false;
  // The mark first, then the clock: read the other way round, a picture shown
  // in between would look 49 days old.
  const uint32_t shown = m_lastShownTick.load();
  return zq::GetTickCount() - shown < 500;
}

int CKWPlayerAtl::GetPlayStatus(long* value) {
  long v = 1;
  const int state = m_nStreamStatus, mode = m_nPlayMode;
  const bool recent = PictureShownRecently();
  if (Destroyed()) {
    v = 1;
  } else if (mode == 11) {
    v = 8;
  } else if (state == STOP || state == ENTERSTOP) {
    v = mode == 10 ? 5 : 1;
  } else if (state == LOADING) {
    v = recent ? 7 : 6;
  } else if (state == PLAYING) {
    // A live stream (network, pushed or a bound port) has no trick modes, and
    // no playback sets its mode again after a Stop: it plays when pictures flow.
    if (m_nSourceType == 1 || m_nSourceType == 2) {
      v = 7;
    } else {
      switch (mode) {
        case 6:
          v = 2;
          break;
        case 7:
          v = 3;
          break;
        case 8:
          v = 7;
          break;
        case 9:
          v = 4;
          break;
        case 10:
          v = 5;
          break;
        default:
          v = 1;
          break;
      }
    }
  }
  if (value) *value = v;
  return S_OK_;
}

int CKWPlayerAtl::SetVolume(long value, long* ret) {
  int hr;
  if (!Playing(ret, &hr)) return hr;
  int x = -100;
  if (!m_pRender) CTRL_LOG("CKWPlayerAtl::SetVolume", "CKWPlayerAtl::SetVolume m_pRender==NULL!\n");
  if (m_pRender) m_pRender->SetSoundVolume(m_nPlayStreamId, static_cast<int>(value), &x);
  if (ret) *ret = x;
  return S_OK_;
}

int CKWPlayerAtl::SetMotionDetectConfigOn(long value, long* ret) {
  int hr;
  if (!ChecksA("SetMotionDetectConfigOn", ret, &hr)) return hr;
  int x = 0;
  m_pRender->SetMotionDetectConfigOn(m_nPlayStreamId, static_cast<int>(value), &x);
  if (ret) *ret = x;
  return S_OK_;
}

int CKWPlayerAtl::SetMotionDetectConfig(long across, long down, const char* text, long* ret) {
  int hr;
  if (!ChecksA("SetMotionDetectConfig", ret, &hr)) return hr;
  int x = 0;
  m_pRender->SetMotionDetectConfig(m_nPlayStreamId, static_cast<int>(across), static_cast<int>(down), text, &x);
  if (ret) *ret = x;
  return S_OK_;
}

int CKWPlayerAtl::GetMotionDetectConfigString(std::string* text) {
  if (Destroyed()) return S_OK_;
  if (m_nStreamStatus == STOP || !m_bVideoRunning || !m_nPlayStreamId) return S_FALSE_;
  // Sized for its content (the page's copy is made from it).
  if (text) *text = m_pRender->GetMotionDetectConfigString(m_nPlayStreamId);
  return S_OK_;
}

int CKWPlayerAtl::SetZoomRectOn(long mode, long* ret) {
  if (Gone(ret)) return S_OK_;
  if (mode > 3) {
    if (ret) *ret = -1;
    return S_FALSE_;
  }
  int x = 0;  // the render takes a negative mode as off
  if (m_pRender) m_pRender->SetZoomRectOn(static_cast<int>(mode), &x);
  if (ret) *ret = 0;
  return S_OK_;
}

int CKWPlayerAtl::GetZoomRectStatus(long* ret) {
  if (ret) *ret = !Destroyed() && m_pRender ? m_pRender->GetZoomRectStatus() : 0;
  return S_OK_;
}

int CKWPlayerAtl::WriteWebLog(const char* text, long* ret) {
  if (Gone(ret)) return S_OK_;
  // Up to 4000 characters of the page's text: one call does not fill the log.
  CTRL_LOG("CKWPlayerAtl::WriteWebLog", "Web:%.4000s\n", text ? text : "");
  if (ret) *ret = 0;
  return S_OK_;
}

long CKWPlayerAtl::IpStr2Value(const char* ip) {
  const auto v = zq::net::ParseIp(ip ? ip : "");
  return v ? static_cast<long>(static_cast<int32_t>(*v)) : -1;
}

}  // namespace silvang
