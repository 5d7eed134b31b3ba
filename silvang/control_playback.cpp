/*
 * Runs playback of recordings for the player control, from a local file or through a session with
 * a recording server. The control's methods check the request, create the playback object on first
 * use and hand over to it. That object ends the previous thread of the same kind, gives it its new
 * source and starts it again. While running, the threads call back through the host methods in the
 * last part, which feed decoders, steer the receiver and report state. The control's source type
 * ties the two halves together: it decides which playback answers the bar's buttons and seeks, and
 * whose end is waited for.
 */
#include "silvang/control_playback.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "platform/clock.h"
#include "silvang/debug_log.h"
#include "silvang/kw_player_atl.h"

namespace silvang {

// For member functions only, since it passes this. The static WaitStopped calls DebugLog itself
// and passes the receiver instead.
#define PB_LOG(method, ...) DebugLog(method, "control_playback", __LINE__, nullptr, this, __VA_ARGS__)

namespace {
constexpr int S_OK_ = 0, S_FALSE_ = 1;
// Values of m_nSourceType. The routing below tests only for 3, and any other value is taken to
// mean a server playback.
constexpr int kSourceFile = 3, kSourceServerItem = 4, kSourceServerTime = 5;

// Encodes the record's bytes as they lie in memory, because SetupDecodeFrom takes its stream
// parameters as base64 text.
template <typename Record>
std::string ToBase64(const Record& r) {
  // One byte more than the computed length is reserved, then the string is cut to the count the
  // encoder returns, so no zero bytes trail the text.
  std::string text(size_t(Base64Length(int(sizeof r), true)) + 1, '\0');
  text.resize(size_t(Base64Encode(reinterpret_cast<const uint8_t*>(&r), text.data(), int(sizeof r))));
  return text;
}
}  // namespace

// ---- the control's methods -------------------------------------------------

int CKWPlayerAtl::PlayVSSFile(const char* vssIp, long vssPort, const char* userId, const char* devId, const char* item,
                              long type, long* ret) {
  if (Destroyed()) {
    if (ret) *ret = kResultDestroyed;
    return S_OK_;
  }
  // Decided before anything stops: the PLAY could not carry the id, and a
  // session set up for it would wait for ever after the hole's answer.
  if (type >= 1 && type <= 3 && !ConnectVssServer::DeviceIdFits(devId)) {
    const char* method = type == 3 ? "CKWPlayerAtl::PlayIPCFile" : "CKWPlayerAtl::PlayVSSFile";
    // The id field holds 32 bytes with its terminator, so 31 characters is the longest id that
    // passes. A refusal here leaves a running playback untouched.
    DebugLog(method, "control_playback", __LINE__, nullptr, this, "%s Device Id Error,len=%d\n", method,
             int(std::strlen(devId)));
    if (ret) *ret = -1;
    return S_FALSE_;
  }
  const uint32_t ip = static_cast<uint32_t>(IpStr2Value(vssIp));
  EnsurePlayback();
  if (type == 3) {
    DebugLog("CKWPlayerAtl::PlayIPCFile", "control_playback", __LINE__, nullptr, this,
             "CKWPlayerAtl::PlayIPCFile Play IPC File from Vss!\n");
    // CurrentStamp hands this value to the session, which would otherwise read the last picture of
    // the previous playback as its own position.
    m_dLastShownTs = 0;
    // The receiver has to exist before the session thread starts, since a session cannot play
    // without one.
    EnsureReceiver();
    m_pReceiver->Kill(0);
    m_pPlayback->PlayDevice(ip, vssPort, userId, devId, item);
    return S_OK_;
  }
  DebugLog("CKWPlayerAtl::PlayVSSFile", "control_playback", __LINE__, nullptr, this,
           "CKWPlayerAtl::PlayVSSFile Play Vss File!\n");
  if (type == 2) {
    m_nSourceType = kSourceServerTime;
    bool complete = false;
    // Parsed only to check that the time is complete. The session is given the original text, not
    // the parsed value.
    VssLocalTime(item ? item : "", &complete);
    if (!complete) {
      DebugLog("CKWPlayerAtl::PlayVSSFile", "control_playback", __LINE__, nullptr, this,
               "CKWPlayerAtl::PlayVSSFile Input Time Error!\n");
      if (ret) *ret = -1;
      return S_FALSE_;
    }
  } else if (type == 1) {
    m_nSourceType = kSourceServerItem;
  }
  m_dLastShownTs = 0;
  m_pPlayback->PlayServer(ip, vssPort, userId, devId, item, type);
  // The session starts the receiver once the server has named the stream port.
  EnsureReceiver();
  m_pReceiver->Kill(0);
  return S_OK_;
}

int CKWPlayerAtl::StopPlayFile() {
  if (Destroyed()) return kResultDestroyed;
  // Cleared before the source type is checked, so the play mode is reset even when the call is
  // refused with -1.
  m_nPlayMode = 0;
  if (m_nSourceType != kSourceFile) {
    DebugLog("CKWPlayerAtl::StopPlayFile", "control_playback", __LINE__, nullptr, this,
             "CKWPlayerAtl::StopPlayFile not PlayFile mode,not need StopPlayFile\n");
    return -1;
  }
  // Waits until the reading thread has ended, so it delivers no more frames while Stop takes the
  // rest down.
  if (m_pPlayback) m_pPlayback->KillReader();
  long r;
  Stop(&r);
  // The video output thread completes the stop (and paints the window); without it nothing would.
  if (m_bVideoRunning) m_nStreamStatus = ENTERSTOP;
  return 0;
}

void CKWPlayerAtl::OnBarButton(int id) {
  if (!Destroyed() && m_pPlayback) m_pPlayback->OnBarButton(id, m_nSourceType);
}

void CKWPlayerAtl::OnBarSeek(int second, bool dragging) {
  if (!Destroyed() && m_pPlayback) m_pPlayback->OnBarSeek(second, dragging, m_nSourceType);
}

void CKWPlayerAtl::EnsurePlayback() {
  if (m_pPlayback) return;
  m_pPlayback = std::make_unique<CControlPlayback>(this);
  // Published only once the object is fully built: the video thread reads this pointer in
  // BottomMargin and must not touch the owning one while it is being assigned.
  m_playbackView = m_pPlayback.get();
}

// The bar's height while a playback's bar is shown (read on the video thread).
int CKWPlayerAtl::BottomMargin() {
  CControlPlayback* playback = m_playbackView.load();
  if (Destroyed() || !playback) return 0;
  const CPlayControl* bar = playback->ActiveBar(m_nSourceType);
  return bar && bar->Shown() ? kBarHeight : 0;
}

void CKWPlayerAtl::MoveControlBars(HWND window) {
  if (m_pSite) m_pSite->MoveControlBars(window);
}

CPlayControl* CKWPlayerAtl::ActivePlayBar() {
  return !Destroyed() && m_pPlayback ? m_pPlayback->ActiveBar(m_nSourceType) : nullptr;
}

// ---- the playbacks ---------------------------------------------------------

CControlPlayback::CControlPlayback(CKWPlayerAtl* control)
    : m_ctrl(control),
      m_pReadThread(std::make_unique<ReadFileThread>(this, &m_reader)),
      m_pvssCon(std::make_unique<ConnectVssServer>(this)),
      m_pPlayIpcFile(std::make_unique<CPlayIPCFile>(this)) {}

// The threads call back into this object: each ends before its members go.
CControlPlayback::~CControlPlayback() { KillAll(); }

// Kill's argument is a wait in milliseconds: -1 waits until the thread has ended, 0 only asks it
// to end, and a positive value waits at most that long.
void CControlPlayback::KillAll() {
  m_pPlayIpcFile->Kill(-1);
  m_pvssCon->Kill(-1);
  m_pReadThread->Kill(-1);
}

int CControlPlayback::PlayRecording(const std::string& path, long* ret) {
  // The thread reads through m_reader, so it must have ended before the reader opens another file.
  m_pReadThread->Kill(-1);
  // Takes back a Disown left by a stop that timed out. It has to follow the Kill, or the old
  // thread could reach the control again.
  m_pReadThread->Own();
  if (m_reader.Open(path.c_str()) != 1) {
    PB_LOG("CKWPlayerAtl::PlayFile", "Open File %s Error!\n", path.c_str());
    if (ret) *ret = -1;
    return S_FALSE_;
  }
  int kind = 0;
  VIDEO_STREAM_PARAM video{};
  AUDIO_STREAM_PARAM audio{};
  m_reader.GetMediaInfo(&kind, &video, &audio);
  long r = 0;
  m_ctrl->SetupDecodeFrom(ToBase64(video).c_str(), sizeof video, 0, &r, true);
  // Gives the video decoder up to 400 x 10 ms, about 4 seconds, to open its codec. Playback goes
  // on after that even if it has not opened.
  for (int i = 0; i < 400 && !m_ctrl->m_pVideoDecoder->IsCodecOpen(); ++i) zq::Sleep(10);
  // An empty codec name means that the file has no sound track. It then plays with pictures alone.
  if (audio.codec[0])
    m_ctrl->SetupDecodeFrom(ToBase64(audio).c_str(), sizeof audio, 1, &r, true);
  else
    PB_LOG("CKWPlayerAtl::PlayFile", "Record File %s has not audio stream!\n", path.c_str());
  m_ctrl->SetBuffer(100, &r);
  m_ctrl->m_nSourceType = kSourceFile;
  // Reader, path and length are handed over while no thread is running, so they must all be set
  // before Start.
  m_pReadThread->SetReader(&m_reader);
  m_pReadThread->SetPath(path);
  m_pReadThread->SetTotal(m_reader.GetDuration());
  m_ctrl->m_nStreamStatus = LOADING;
  m_ctrl->SetSoundFlag(SoundOnOfMedia());
  m_pReadThread->Start();
  if (ret) *ret = 0;
  return S_OK_;
}

int CControlPlayback::PlayServer(uint32_t ip, long port, const char* userId, const char* devId, const char* item,
                                 long type) {
  // The server address is held in plain fields that the session thread uses, so the old session
  // must be gone before SetServer changes them.
  m_pvssCon->Kill(-1);
  m_pvssCon->Own();
  m_pvssCon->SetServer(ip, uint16_t(port));
  m_ctrl->SetSoundFlag(SoundOnOfMedia());
  m_ctrl->m_nSourceType = kSourceServerItem;  // what the session thread sets first
  // The thread starts with no item from this call; PlayFile queues it afterwards. The item queue
  // has its own lock, so adding to it while the session runs is allowed.
  m_pvssCon->Start();
  return m_pvssCon->PlayFile(userId, devId, item, int(type));
}

int CControlPlayback::PlayDevice(uint32_t ip, long port, const char* userId, const char* devId, const char* item) {
  m_pPlayIpcFile->Kill(-1);
  m_pPlayIpcFile->Own();
  m_pPlayIpcFile->SetServer(ip, uint16_t(port));
  m_ctrl->SetSoundFlag(SoundOnOfMedia());
  m_ctrl->m_nSourceType = kSourceServerItem;  // what the session thread sets first
  m_pPlayIpcFile->Start();
  return m_pPlayIpcFile->PlayFile(userId, devId, item, 3);
}

// For a server source both sessions must have ended, because the source type does not tell a
// server recording from a device recording.
bool CControlPlayback::Ended(int sourceType) {
  if (sourceType == kSourceFile) return m_pReadThread->IsExit();
  return m_pvssCon->IsExit() && m_pPlayIpcFile->IsExit();
}

bool CControlPlayback::WaitEnded(int sourceType, int ms) {
  // Polls in steps of 10 ms, so the limit is rounded up: 25 gives three sleeps, 30 ms in all. The
  // state is read once more afterwards, so a thread that ends during the last sleep still counts.
  for (int waited = 0; waited < ms && !Ended(sourceType); waited += 10) zq::Sleep(10);
  return Ended(sourceType);
}

void CControlPlayback::AskServerStop() {
  m_pPlayIpcFile->Kill(0);
  m_pvssCon->Kill(0);
}

void CControlPlayback::AskReaderStop() { m_pReadThread->Kill(0); }

// Either pointer may be null and is then left out. The threads share one wait of ms, and each one
// still running then gets up to 100 ms of its own. With ms at 3000 and all four stuck, that makes
// about 3400 ms.
void CControlPlayback::WaitStopped(CControlPlayback* playback, CThreadClass* receiver, int ms) {
  std::vector<std::pair<CThreadClass*, const char*>> workers;
  // The order of this list is the order in which late threads are logged and killed: file reader,
  // receiver, server session, device session.
  if (playback) workers.assign({{playback->m_pReadThread.get(), "m_pReadThread"}});
  if (receiver) workers.emplace_back(receiver, "m_rtpThread");
  if (playback)
    workers.insert(workers.end(),
                   {{playback->m_pvssCon.get(), "m_pvssCon"}, {playback->m_pPlayIpcFile.get(), "m_pPlayIpcFile"}});
  auto allEnded = [&] {
    for (const auto& w : workers)
      if (!w.first->IsExit()) return false;
    return true;
  };
  for (int waited = 0; waited < ms && !allEnded(); waited += 10) zq::Sleep(10);
  if (allEnded()) return;
  DebugLog("CKWPlayerAtl::Stop", "control_playback", __LINE__, nullptr, receiver,
           "CKWPlayerAtl::Stop not all thread exit norm!\n");
  for (const auto& w : workers) {
    if (w.first->IsExit()) continue;
    DebugLog("CKWPlayerAtl::Stop", "control_playback", __LINE__, nullptr, receiver,
             "CKWPlayerAtl::Stop %s is running,Kill(100)=================================!\n", w.second);
    w.first->Kill(100);
  }
  // No thread is ended by force: a playback thread still running has no say in the control any more.
  if (playback) playback->DisownRunning();
}

void CControlPlayback::DisownRunning() {
  if (!m_pReadThread->IsExit()) m_pReadThread->Disown();
  if (!m_pvssCon->IsExit()) m_pvssCon->Disown();
  if (!m_pPlayIpcFile->IsExit()) m_pPlayIpcFile->Disown();
}

bool CControlPlayback::AllEnded() { return m_pReadThread->IsExit() && m_pvssCon->IsExit() && m_pPlayIpcFile->IsExit(); }

void CControlPlayback::KillAllNoWait() {
  AskServerStop();
  AskReaderStop();
}

// A template, so that the file thread and the server sessions can share one table of button ids.
// It needs nothing but handlers of these names, and ids not listed are ignored.
template <class Playback>
void CControlPlayback::Press(Playback& p, int id) {
  switch (id) {
    case 9241:
      p.OnPlay();
      break;
    case 9212:
      p.OnPause();
      break;
    case 9233:
      p.OnFast();
      break;
    case 9214:
      p.OnSlow();
      break;
    case 9247:
      p.OnStepBack();
      break;
    case 9248:
      p.OnStep();
      break;
    case 9236:
      p.OnStop();
      break;
    case 9261:
      // Sound belongs to the control and not to one playback, so this button bypasses p.
      SetAudioOn(!AudioIsOn());
      break;
    default:
      break;
  }
}

void CControlPlayback::OnBarButton(int id, int sourceType) {
  if (sourceType == kSourceFile) {
    Press(*m_pReadThread, id);
    return;
  }
  Press(Session(), id);
  if (id == 9236) {  // the server playbacks' stop also stops the control
    long r;
    m_ctrl->Stop(&r);
  }
}

// Falls back to the server session even when neither is running, so the result is a valid object
// but not necessarily a live one. ActiveBar checks IsExit for that reason.
ConnectVssServer& CControlPlayback::Session() {
  return !m_pPlayIpcFile->IsExit() ? static_cast<ConnectVssServer&>(*m_pPlayIpcFile) : *m_pvssCon;
}

void CControlPlayback::OnBarSeek(int second, bool dragging, int sourceType) {
  if (sourceType == kSourceFile) {
    m_pReadThread->OnSeek(second);  // the file follows the thumb
  } else if (!dragging) {
    Session().OnSeek(second);  // the server only where the thumb is let go
  }
}

CPlayControl* CControlPlayback::ActiveBar(int sourceType) {
  // A file's bar outlives its playback (run out or stopped): its play starts the file again.
  if (sourceType == kSourceFile)
    return m_pReadThread->IsExit() && !m_pReadThread->CanReplay() ? nullptr : m_pReadThread.get();
  ConnectVssServer& session = Session();
  return session.IsExit() ? nullptr : &session;
}

// The render's sound for the entry; without one yet (a server's stream is set
// up later), the sound as the page asked for it, which that entry takes.
bool CControlPlayback::SoundOnOfMedia() {
  const long media = m_ctrl->m_nPlayStreamId;
  if (!media) return m_ctrl->m_bSoundOn != 0;
  // Stays 0 if the render writes nothing, which counts as sound off.
  int on = 0;
  m_ctrl->m_pRender->GetSoundOn(media, &on);
  return on > 0;
}

// ---- what the playbacks ask of the control ---------------------------------

void CControlPlayback::StartStream(uint32_t ip, uint16_t port, uint32_t instance) {
  // The session gives the address in host order, and htonl turns it back to network order for the
  // receiver. Without a receiver the call does nothing.
  if (RTPRecvThread* receiver = m_ctrl->Receiver()) receiver->StartFromServer(htonl(ip), port, instance, 2000);
}

bool CControlPlayback::HasReceiver() { return m_ctrl->Receiver() != nullptr; }

void CControlPlayback::StopStream() {
  // Runs on the session's thread, so the wait is limited to 2 seconds.
  if (RTPRecvThread* receiver = m_ctrl->Receiver()) receiver->Kill(2000);
}

void CControlPlayback::SetSortMode(int mode) {
  if (RTPRecvThread* receiver = m_ctrl->Receiver()) receiver->SetSortMode(mode);
}

void CControlPlayback::SetupDecode(const char* base64, int type) {
  long r = 0;
  // The length passed is that of the decoded structure, not of the base64 text. Any type other
  // than 0 is measured as audio.
  m_ctrl->SetupDecodeFrom(base64, type == 0 ? long(sizeof(VIDEO_STREAM_PARAM)) : long(sizeof(AUDIO_STREAM_PARAM)), type,
                          &r, true);
}

void CControlPlayback::SetPlayMode(int mode) { m_ctrl->m_nPlayMode = mode; }
int CControlPlayback::PlayMode() { return m_ctrl->m_nPlayMode; }
// "Connecting..." and "Loading..." show while a session gets going, as Play shows its state.
void CControlPlayback::SetPlayState(int state) {
  // The swap returns the old state in the same step, so the status is redrawn only when it really
  // changes, however often a session repeats it.
  if (m_ctrl->m_nStreamStatus.exchange(state) != state) m_ctrl->ShowVideoStatus();
}
int CControlPlayback::PlayState() { return m_ctrl->m_nStreamStatus; }
uint32_t CControlPlayback::CurrentStamp() { return uint32_t(m_ctrl->m_dLastShownTs.load()); }
void CControlPlayback::PostEvent(int code, const char* text) { m_ctrl->PostEventMsg(code, text ? text : ""); }

void CControlPlayback::InputVideoStream(const uint8_t* data, int length, int key, uint32_t stamp) {
  // The first field carries the key frame flag, reduced to 0 or 1. A double holds every 32-bit
  // stamp exactly.
  const FRAME_EXTRA_INFO info{key ? 1 : 0, 0, double(stamp)};
  long r = 0;
  m_ctrl->InputVideoStream(data, length, &info, sizeof info, &r);
}

void CControlPlayback::InputAudioStream(const uint8_t* data, int length, uint32_t stamp) {
  const FRAME_EXTRA_INFO info{0, 0, double(stamp)};
  long r = 0;
  m_ctrl->InputAudioStream(data, length, &info, sizeof info, &r);
}

int CControlPlayback::VideoQueueDepth() {
  return m_ctrl->m_videoStreamId ? m_ctrl->m_pVideoDecoder->GetInputCount() : 0;
}

bool CControlPlayback::AudioIsOn() { return m_ctrl->m_bSoundOn != 0; }

// Sound may wait in two places, undecoded or decoded in the render, and both must be empty before
// it counts as played out. With sound off the answer is false, so a caller does not wait for audio
// nobody hears.
bool CControlPlayback::SoundStillToPlay() {
  const long audio = m_ctrl->m_audioStreamId;
  if (!m_ctrl->m_bSoundOn || !audio || !m_ctrl->m_nPlayStreamId) return false;
  return m_ctrl->m_pAudioDecoder->GetBufferedCount(audio, audio + 1) > 0 || m_ctrl->m_pRender->GetBufferedBytes() > 0;
}

bool CControlPlayback::PicturesStillToShow() {
  const long video = m_ctrl->m_videoStreamId;
  return video && m_ctrl->m_nPlayStreamId && m_ctrl->m_pVideoDecoder->GetBufferedCount(video, video) > 0;
}

// Adds the decoded bytes in the render to an estimate for frames still in the decoder, then
// divides by the byte rate. At 8000 Hz mono the rate is 16 bytes per ms, so 1600 queued bytes and
// 3 frames of 320 bytes give 2560 / 16 = 160 ms. The answer is -1 when there is nothing to measure
// by.
int CControlPlayback::SoundAheadMs() {
  const long audio = m_ctrl->m_audioStreamId;
  if (!m_ctrl->m_bSoundOn || !audio || !m_ctrl->m_nPlayStreamId) return -1;
  const int queued = m_ctrl->m_pRender->GetBufferedBytes();
  // An empty render gives -1 even if the decoder still holds frames.
  if (queued <= 0) return -1;
  const AUDIO_STREAM_PARAM p = m_ctrl->m_pAudioDecoder->CurrentParam();
  // A channel count of 0 is treated as mono, while a sample rate of 0 gives a rate of 0 and so -1
  // below.
  const double bytesPerMs = p.samplerate * std::max(1, int(p.channels)) * 2 / 1000.0;  // 16-bit PCM
  if (bytesPerMs <= 0) return -1;
  // Frames still in the decoder, each as long as the block waiting first.
  double stamp = 0;
  const int block = m_ctrl->m_pAudioDecoder->GetFirstBufferTimeStamp(audio, audio + 1, &stamp);
  // The last known size is kept when no block is waiting. Until one has been seen it is 0, and
  // only the render's bytes count.
  if (block > 0) m_soundBlock = block;
  const int frames = m_ctrl->m_pAudioDecoder->GetBufferedCount(audio, audio + 1);
  return int((queued + double(frames) * m_soundBlock) / bytesPerMs);
}

int CControlPlayback::PicturesInHand() {
  const long video = m_ctrl->m_videoStreamId;
  return video ? m_ctrl->m_pVideoDecoder->GetBufferedCount(video, video) : 0;
}

void CControlPlayback::SetAudioOn(bool on) {
  long r;
  m_ctrl->SetAudioOn(on ? 1 : 0, &r);
}

void CControlPlayback::LeaveFullScreen() {
  // As message 0x9E9 does: the control's thread leaves full screen when it next pumps.
  if (m_ctrl->m_pRender && m_ctrl->m_pRender->IsFullScreen()) m_ctrl->m_bLeaveFullScreen = true;
}

void CControlPlayback::PlayFile(const char* path) {
  long r;
  m_ctrl->Stop(&r);
  // A null path becomes an empty string here, because a std::string must not be built from null.
  PlayRecording(path ? path : "", &r);
}

}  // namespace silvang
