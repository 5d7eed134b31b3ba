#include "silvang/connect_vss_server.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/base64.h"
#include "common/retry_backoff.h"
#include "platform/clock.h"
#include "silvang/debug_log.h"

namespace silvang {

namespace {
constexpr size_t kMaxItemText = 1024;
constexpr int kPlayStateStopped = 0, kPlayStateLoading = 1, kPlayStatePlaying = 2, kPlayStateStopping = 4,
              kPlayStateConnecting = 12;
constexpr int kModeStopped = 0, kModeFast = 6, kModeRewind = 7, kModeNormal = 8, kModePaused = 9, kModeFailed = 10,
              kModeEnded = 11;
constexpr int kEventExit = 9;
// Reads of the control socket per pass: a server that never stops sending
// still lets the pass run its commands and notice a stop.
constexpr int kReadsPerPass = 16;
// The pause after a failed connection: the first wait of the retry schedule.
constexpr uint32_t kConnectPauseMs = 100;
constexpr uint32_t kStopCheckMs = 20;  // how often a retry wait looks for a stop
constexpr int kEventNoReceiver = 13;

#define VSS_LOG(fn, ...) DebugLog(fn, "connect_vss_server", __LINE__, nullptr, this, __VA_ARGS__)

// The thread's counter starts at a random value at the first session in the process.
uint32_t FirstSeq() {
  static const uint32_t seed = uint32_t(std::rand());
  return seed;
}

std::string Cut(const char* s, size_t max) { return s ? std::string(s, strnlen(s, max)) : std::string(); }

// Where a disowned session's calls go.
class NoVssHost : public IVssPlayerHost {
 public:
  void StartStream(uint32_t, uint16_t, uint32_t) override {}
  void StopStream() override {}
  void SetSortMode(int) override {}
  void SetupDecode(const char*, int) override {}
  void SetPlayMode(int) override {}
  int PlayMode() override { return 0; }
  void SetPlayState(int) override {}
  int PlayState() override { return 0; }
  uint32_t CurrentStamp() override { return 0; }
  void PostEvent(int, const char*) override {}
};
}  // namespace

IVssPlayerHost& ConnectVssServer::Host() {
  static NoVssHost nobody;
  return m_bDisowned ? nobody : *m_host;
}

ConnectVssServer::ConnectVssServer(IVssPlayerHost* host) : m_host(host), m_seq(FirstSeq()) {
  SetName("ConnectVssServer");
}

ConnectVssServer::~ConnectVssServer() {
  VSS_LOG("ConnectVssServer::~ConnectVssServer", "ConnectVssServer::~ConnectVssServer start");
  Kill(-1);
  VSS_LOG("ConnectVssServer::~ConnectVssServer", "ConnectVssServer::~ConnectVssServer end");
}

CPlayIPCFile::~CPlayIPCFile() { Kill(-1); }

void ConnectVssServer::SetServer(uint32_t ip, uint16_t port) {
  m_ip = ip;
  m_port = port;
}

int ConnectVssServer::PlayFile(const char* userId, const char* devId, const char* item, int type) {
  const size_t len = item ? strnlen(item, kMaxItemText + 1) : 0;
  if (len > kMaxItemText) {
    VSS_LOG("ConnectVssServer::PlayFile", "ConnectVssServer::PlayFile File name Eror,len=%d", int(len));
    return -1;
  }
  if (!DeviceIdFits(devId)) {
    VSS_LOG("ConnectVssServer::PlayFile", "ConnectVssServer::PlayFile Device Id Error,len=%d", int(std::strlen(devId)));
    return -1;
  }
  AddItem({Cut(item, kMaxItemText - 1), Cut(userId, 63), Cut(devId, 63), type});
  return 0;
}

bool ConnectVssServer::DeviceIdFits(const char* devId) {
  return !devId || strnlen(devId, vss::kDeviceIdField) < vss::kDeviceIdField;
}

void ConnectVssServer::AddItem(const VssItem& item) {
  zq::AutoLock g(m_itemLock);
  m_items.push_back(item);
}

bool ConnectVssServer::Send(VSS_CTRL_MSG m) { return m_sock.valid() && m_sock.SendAll(m.b, kVssMsgSize, 10000); }

bool ConnectVssServer::SendPlay(uint32_t type, int32_t speed, int32_t position, uint32_t time, int32_t dvrFirst,
                                bool bar) {
  VssPlayRequest r;
  r.type = type;
  r.seq = bar ? m_barSeq++ : m_seq++;
  r.instance = m_instance;
  r.deviceId = m_devId;
  r.fileName = m_fileName;
  r.speed = speed;
  r.mode = m_mode == 2 ? 2 : 1;
  r.position = position;
  r.time = time;
  r.dvrFirst = dvrFirst;
  VSS_CTRL_MSG m;
  if (!BuildVssPlay(r, &m)) {
    VSS_LOG("ConnectVssServer::SendPlay", "device id of %d characters refused", int(m_devId.size()));
    return false;
  }
  return Send(m);
}

void ConnectVssServer::TakeStreamParams(const uint8_t* video, const uint8_t* audio, bool videoOnly, bool always,
                                        bool nextFile) {
  const bool videoChanged = always || std::memcmp(video, m_lastVideo, sizeof m_lastVideo) != 0;
  const bool audioChanged = !videoOnly && (always || std::memcmp(audio, m_lastAudio, sizeof m_lastAudio) != 0);
  if ((videoChanged || audioChanged) && nextFile)
    VSS_LOG("ConnectVssServer::Thread", "%s Change Video Or Audio Param!", Prefix());
  else if (videoChanged || audioChanged)
    VSS_LOG("ConnectVssServer::Thread", "%s Change Video Or Audio Param,%s!", Prefix(),
            videoOnly ? "only video" : "video and audio");
  std::memcpy(m_lastVideo, video, sizeof m_lastVideo);
  std::memcpy(m_lastAudio, audio, sizeof m_lastAudio);
  OLD_VIDEO_STREAM_PARAM oldVideo;
  OLD_AUDIO_STREAM_PARAM oldAudio;
  std::memcpy(&oldVideo, video, sizeof oldVideo);
  std::memcpy(&oldAudio, audio, sizeof oldAudio);
  VIDEO_STREAM_PARAM v;
  AUDIO_STREAM_PARAM a;
  ConvertOldStreamParam(oldVideo, oldAudio, &v, &a);
  char text[512];
  if (videoChanged) {
    Base64Encode(reinterpret_cast<const uint8_t*>(&v), text, int(sizeof v));
    Host().SetupDecode(text, 0);
  }
  if (audioChanged) {
    Base64Encode(reinterpret_cast<const uint8_t*>(&a), text, int(sizeof a));
    Host().SetupDecode(text, 1);
  }
}

int ConnectVssServer::Thread() {
  if (!m_host || !Host().HasReceiver()) {
    if (m_host)
      Host().PostEvent(kEventNoReceiver, DeviceRecording() ? "CPlayIPCFile::Thread m_rtpThread ==NULL"
                                                           : "ConnectVssServer::Thread m_rtpThread ==NULL");
    VSS_LOG("ConnectVssServer::Thread", "%s m_rtpThread ==NULL,exit!", Prefix());
    return -1;
  }
  Host().StopStream();
  m_mode = DeviceRecording() ? 3 : 1;
  m_state = kPlaying;
  m_command = kPlay;
  Host().SetPlayMode(kModeNormal);
  Host().SetPlayState(kPlayStateConnecting);
  SetTotal(0);
  m_pos = 0;
  m_firstStamp = 0;
  m_haveItem = false;
  // A new session sets the decoders up again: Stop closed them, whatever records came last.
  std::memset(m_lastVideo, 0, sizeof m_lastVideo);
  std::memset(m_lastAudio, 0, sizeof m_lastAudio);
  SetSpeedText(-100);
  VSS_LOG("ConnectVssServer::Thread", "%s enter while!", Prefix());
  // A connection that failed, or ended before the server answered anything,
  // waits before the next, longer while they keep failing (from the 100 ms
  // pause up to the shared schedule's few seconds; a stop ends the wait): a
  // server that is down or turns the session away is not hammered, and one
  // that is back is used again within seconds. One that answered and ended
  // soon waits too; one that lasted connects again at once.
  zq::RetryBackoff backoff(kConnectPauseMs);
  bool answered = false;  // the current connection brought a message
  uint32_t madeAt = 0;    // when it was made
  // Closes the connection and waits as the schedule says, counted from before the close.
  auto closeConnection = [&] {
    const uint32_t begin = zq::GetTickCount();
    m_sock.Close();
    const uint32_t wait = answered ? backoff.WaitAfterConnectionMs(begin - madeAt) : backoff.NextWaitMs();
    while (IsRunning() && zq::GetTickCount() - begin < wait) zq::Sleep(kStopCheckMs);
  };
  while (IsRunning()) {
    if (!m_sock.valid()) {
      if (DeviceRecording()) Host().SetSortMode(0);
      m_sock = zq::net::Socket::Tcp();
      answered = false;
      if (!m_sock.Connect({m_ip, m_port}, 1000)) {
        if (!DeviceRecording())
          VSS_LOG("ConnectVssServer::Thread", "%s connet vss server error code=%d!", Prefix(), errno);
        closeConnection();
        continue;
      }
      m_framer.Reset();
      madeAt = zq::GetTickCount();
    }
    const uint32_t now = Host().CurrentStamp();
    const int playState = Host().PlayState();
    if (m_mode != 2 && m_total > 0 && m_firstStamp && now > m_firstStamp &&
        (now - m_firstStamp + 2000) / 1000 >= uint32_t(m_total.load()) && playState != kPlayStatePlaying &&
        playState != kPlayStateConnecting) {
      VSS_LOG("ConnectVssServer::Thread", DeviceRecording() ? "%s Stream stop,end of file!" : "%s Stream stop!",
              Prefix());
      Host().SetPlayMode(kModeStopped);
      break;
    }
    if ((m_state == kPlaying || m_state == 11 || m_state == 13) && playState == kPlayStatePlaying && m_firstStamp &&
        now > m_firstStamp)
      m_pos = int((now - m_firstStamp) / 1000);
    zq::Sleep(1);
    if (!m_haveItem) {
      zq::AutoLock g(m_itemLock);
      if (!m_items.empty()) {
        m_item = m_items.front();
        m_items.pop_front();
        m_haveItem = true;
        if (playState == kPlayStateConnecting) Host().SetPlayState(kPlayStateLoading);
      }
    }
    // Whatever has arrived, a read at a time, each read's messages handled
    // before the next (a message is taken only when all of it is there). A
    // server that sends more than a message's worth without completing one is
    // a lost connection: what it sends is never held beyond one read.
    bool lost = false;
    for (int reads = 0; reads < kReadsPerPass && IsRunning(); ++reads) {
      const int n = m_sock.Recv(m_recvBuf, sizeof m_recvBuf, 0);
      if (n == -2) break;
      if (n <= 0) {
        VSS_LOG("ConnectVssServer::Thread", "%s connect socket  error code=%d,retry!", Prefix(), n);
        lost = true;
        break;
      }
      m_framer.Append(m_recvBuf, size_t(n));
      for (VSS_CTRL_MSG m; IsRunning() && m_framer.Next(&m);) {
        answered = true;
        Handle(m);
      }
      if (m_framer.Overrun()) {
        VSS_LOG("ConnectVssServer::Thread", "%s Recv %zu bytes without a whole message,close it!", Prefix(),
                size_t(m_framer.Dropped() + m_framer.Pending()));
        lost = true;
        break;
      }
    }
    if (lost) {
      closeConnection();
      continue;
    }
    if (!IsRunning()) break;
    SeekFile();
    if (!m_haveItem) continue;
    const int type = m_item.type;
    if (type == (DeviceRecording() ? 3 : 1) || (!DeviceRecording() && type == 2)) {
      if (SettingUp(Awaiting())) continue;
      // A device recording is set up only once the request can go out; the item waits meanwhile.
      if (DeviceRecording() && !m_sock.WaitWritable(0)) continue;
      Host().SetPlayState(kPlayStateConnecting);
      Host().SetSortMode(0);
      VSS_LOG("ConnectVssServer::Thread", "%s Send Setup msg", Prefix());
      m_devId = m_item.devId;
      m_fileName = type == 2 ? std::string() : m_item.text.substr(0, vss::kFileNameField - 1);
      m_mode = type;
      Host().SetPlayState(kPlayStateStopped);
      Send(BuildVssSetup(m_seq++, m_item.userId));
      m_firstStamp = 0;
      Become(kSetupSent);
    } else if (type == 1001) {
      Host().SetSortMode(0);
      const int seconds = std::atoi(m_item.text.c_str());
      VSS_LOG("ConnectVssServer::Thread", "%s Skip to %d seconds", Prefix(), seconds);
      if (seconds >= 0 && seconds < m_total)
        SendPlay(DeviceRecording() ? RTSP_MSG_DVR_PLAY : RTSP_MSG_PLAY, 1, m_mode == 2 ? 0 : seconds,
                 m_mode == 2 ? m_startTime + uint32_t(seconds) : 0, DeviceRecording() ? 0 : -1, false);
      m_haveItem = false;
    } else {
      VSS_LOG("ConnectVssServer::Thread", "%s Item Error,Delete it!", Prefix());
      m_haveItem = false;
    }
  }
  VSS_LOG("ConnectVssServer::Thread", "%s  Send RTSP_MSG_TEARDOWN", Prefix());
  {
    zq::AutoLock g(m_itemLock);
    m_items.clear();
  }
  m_haveItem = false;
  const int state = Host().PlayState();
  // A failed session stays reported as failed whatever the play state.
  if (Host().PlayMode() != kModeFailed)
    Host().SetPlayMode(state == kPlayStateStopped || state == kPlayStateStopping ? kModeStopped : kModeEnded);
  Host().LeaveFullScreen();
  if (state != kPlayStateStopped) Host().SetPlayState(kPlayStateStopping);
  Host().StopStream();
  m_pos = m_total.load();
  if (m_sock.valid()) Send(BuildVssTeardown(m_seq++, m_instance));
  m_sock.Close();
  SetSpeedText(-100);
  Host().PostEvent(kEventExit, DeviceRecording() ? "CPlayIPCFile::Thread  Exit" : "ConnectVssServer::Thread Exit");
  VSS_LOG("ConnectVssServer::Thread", "%s Exit while!", Prefix());
  return 0;
}

void ConnectVssServer::Handle(const VSS_CTRL_MSG& m) {
  const uint32_t type = VssType(m), result = VssResult(m), seq = VssGet32(m, vss::kSeq);
  const uint32_t playAck = DeviceRecording() ? RTSP_MSG_DVR_PLAY_ACK : RTSP_MSG_PLAY_ACK;
  auto fail = [&] {
    Host().SetPlayMode(kModeFailed);
    Stop();
  };
  auto playFailed = [&] {
    VSS_LOG("ConnectVssServer::Thread", "%s Recv play Ack Msg cmdseq=%u,error %u,stop play!", Prefix(), seq, result);
    fail();
  };
  if (type == RTSP_MSG_SETUP_ACK) {
    Host().SetSortMode(0);
    const uint16_t port = VssGet16(m, vss::kSetupPort);
    VSS_LOG("ConnectVssServer::Thread", "%s Recv SETUP Ack Msg,stream port=%d,cmdseq=%u!", Prefix(), port, seq);
    if (result != kVssOk) {
      VSS_LOG("ConnectVssServer::Thread", "%s Recv RTSP_MSG_SETUP_ACK cmdseq=%u,error %u!", Prefix(), seq, result);
      Host().SetPlayMode(kModeFailed);
      return;
    }
    Host().SetPlayState(kPlayStateStopped);
    Host().StopStream();
    m_instance = VssGet32(m, vss::kInstance);
    Host().StartStream(VssGet32(m, vss::kSetupAddress), port, m_instance);
    Become(kSetUp);
  } else if (type == RTSP_MSG_OPENHOLE_ACK) {
    VSS_LOG("ConnectVssServer::Thread", "%s Recv RTSP_MSG_OPENHOLE_ACK,cmdseq=%u!", Prefix(), seq);
    const int state = Host().PlayState();
    if (state == kPlayStateLoading || state == kPlayStatePlaying || Awaiting() != kSetUp) return;
    if (result != kVssOk) {
      VSS_LOG("ConnectVssServer::Thread", "%s Recv RTSP_MSG_OPENHOLE_ACK cmdseq=%u,error %u!", Prefix(), seq, result);
      return;
    }
    m_instance = VssGet32(m, vss::kInstance);
    uint32_t time = 0;
    if (m_mode == 2) {
      bool complete = false;
      time = m_startTime = VssLocalTime(m_item.text, &complete);
      if (!complete) VSS_LOG("ConnectVssServer::Thread", "%s RTSP_MSG_OPENHOLE_ACK Input Time Error!", Prefix());
    }
    Become(kPlaySent);
    if (DeviceRecording()) VSS_LOG("ConnectVssServer::Thread", "%s Send RTSP_MSG_DVR_PLAY!", Prefix());
    SendPlay(DeviceRecording() ? RTSP_MSG_DVR_PLAY : RTSP_MSG_PLAY, 1, 0, time, DeviceRecording() ? 1 : -1, false);
  } else if (type == playAck) {
    // With a press waiting, the answer is to what was under way before it: a
    // first PLAY's answer still sets the session up, and the press then acts.
    const int state = Awaiting();
    if (state == kFastSent || state == kRewindSent || state == kSeekSent || state == kPauseSent) {
      if (state != kPauseSent) Become(kPlaying);
      if (result != kVssOk) playFailed();
      return;
    }
    if (result == kVssInvalidRange) {
      VSS_LOG("ConnectVssServer::Thread", "%s Recv play Ack Msg cmdseq=%u,error RTSP_CLIENT_INVALID_RANGE,stop play!",
              Prefix(), seq);
      Host().SetPlayMode(kModeFailed);
      Stop();
      return;
    }
    if (result != kVssOk) return playFailed();
    VSS_LOG("ConnectVssServer::Thread", "%s Recv play Ack Msg cmdseq=%u!", Prefix(), seq);
    if (m_mode == 2) m_startTime = VssGet32(m, vss::kPlayStart);
    if (state == kPlaySent) {
      Host().SetPlayState(kPlayStateLoading);
      m_instance = VssGet32(m, vss::kInstance);
    }
    if (state == kPlaySent || !m_firstStamp) {
      m_firstStamp = VssGet32(m, vss::kPlayFirstStamp);
      SetTotal(int(VssGet32(m, vss::kPlayLength)));
      m_pos = 0;
      VSS_LOG("ConnectVssServer::Thread", "%s timestamp=%u,len=%d", Prefix(), m_firstStamp, m_total.load());
    }
    TakeStreamParams(m.b + vss::kPlayVideo, m.b + vss::kPlayAudio, VssGet32(m, vss::kPlayVideoOnly) == 1, false);
    if (m_mode == 2) m_fileName = VssGetText(m, vss::kPlayFile, vss::kFileNameField);
    Host().SetPlayState(kPlayStateLoading);
    Become(kPlaying);
    m_haveItem = false;
  } else if (type == RTSP_MSG_PAUSE_ACK) {
    if (result == kVssOk && Awaiting() == kPauseSent) {
      Host().SetPlayMode(kModePaused);
      Become(kPaused);
    } else if (result != kVssOk && DeviceRecording()) {
      // A device that will not pause plays on: the session stays as it was.
      VSS_LOG("ConnectVssServer::Thread", "%s Recv RTSP_MSG_PAUSE_ACK cmdseq=%u,error %u!", Prefix(), seq, result);
      if (Awaiting() == kPauseSent) Become(kPlaying);
    } else if (result != kVssOk) {
      VSS_LOG("ConnectVssServer::Thread", "%s Recv RTSP_MSG_PAUSE_ACK cmdseq=%u,CmdAck %u!", Prefix(), seq, result);
      fail();
    }
  } else if (type == RTSP_MSG_FILECHANGE) {
    Send(BuildVssFileChangeAck(m_seq + 1, m_instance));
    m_seq += 2;
    m_fileName = VssGetText(m, vss::kChangeFile, vss::kFileNameField);
    m_startTime = VssGet32(m, vss::kChangeStart);
    SetTotal(int(VssGet32(m, vss::kChangeLength)));
    VSS_LOG("ConnectVssServer::Thread", "%s timestamp=%u,len=%d", Prefix(), VssGet32(m, vss::kChangeStamp),
            m_total.load());
    m_mode = 2;
    Become(kPlaying);
  } else if (type == RTSP_MSG_PLAYNEXTFILE_ACK) {
    Host().SetSortMode(0);
    if (result != kVssOk) {
      VSS_LOG("ConnectVssServer::Thread", "%s RTSP_MSG_PLAYNEXTFILE_ACK return null!", Prefix());
      return fail();
    }
    VSS_LOG("ConnectVssServer::Thread", "%s Recv other msg msgtype=%u!", Prefix(), type);
    m_startTime = VssGet32(m, vss::kNextStart);
    m_firstStamp = VssGet32(m, vss::kNextFirstStamp);
    SetTotal(int(VssGet32(m, vss::kNextLength)));
    m_pos = 0;
    m_fileName = VssGetText(m, vss::kNextFile, vss::kFileNameField);
    {
      zq::AutoLock g(m_itemLock);
      m_items.clear();
    }
    m_haveItem = false;
    TakeStreamParams(m.b + vss::kNextVideo, m.b + vss::kNextAudio, VssGet32(m, vss::kNextVideoOnly) == 1, false, true);
    Host().SetPlayState(kPlayStateLoading);
    Become(kPlaying);
  } else if (type == RTSP_MSG_PLAYQUERY_ACK) {
    VSS_LOG("ConnectVssServer::Thread", "%s Recv RTSP_MSG_PLAYQUERY_ACK cmdseq=%u,CmdAck %u!", Prefix(), seq,
            VssGet32(m, vss::kQueryResult));
    if (VssGet32(m, vss::kQueryResult) == kVssEnded && VssGet32(m, vss::kQueryState) == 0) Stop();
  } else {
    VSS_LOG("ConnectVssServer::Thread", "%s Recv other msg msgtype=%u!", Prefix(), type);
  }
}

int ConnectVssServer::SeekFile() {
  if (m_state != kBarCommand) return 0;
  const int command = m_command, level = m_level;
  const bool dvr = DeviceRecording();
  const uint32_t play = dvr ? RTSP_MSG_DVR_PLAY : RTSP_MSG_PLAY;
  const int32_t dvrFlag = dvr ? 0 : -1;
  const bool byTime = m_mode == 2;
  const int pos = m_pos, total = m_total;
  // Before the first PLAY answer a play, pause or restart request would take
  // that answer for its own (no length, no decoders): such a press is let go.
  if (SettingUp(m_stateBeforePress) && (command == kPlay || command == kPause || command == kRestart)) {
    VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile command %d before the play answer, let go",
            command);
    DropPress();
    return 0;
  }
  switch (command) {
    case kStop:
    case kStop2:
      if (dvr) Host().SetSortMode(0);
      VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile stop!");
      Stop();
      return 0;
    case kPlay:
      Host().SetSortMode(0);
      VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile Rebegin!");
      if (SendPlay(play, 1, byTime ? 0 : -1, 0, dvrFlag, true)) m_state = kSeekSent;
      Host().SetPlayMode(kModeNormal);
      return 0;
    case kPause:
      Host().SetSortMode(0);
      VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile pause!");
      if (total > 0) SendPlay(RTSP_MSG_PAUSE, 1, 0, byTime ? m_startTime : 0, -1, true);
      m_state = kPauseSent;
      return 0;
    case kFast:
      SetSpeedText(1 << (level + 1));
      Host().SetSortMode(1);
      Host().SetPlayMode(kModeFast);
      VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile FF!");
      if (pos >= 0 && pos < total &&
          SendPlay(play, VssFastSpeed(level), pos, byTime ? m_startTime + uint32_t(pos) : 0, dvrFlag, true))
        m_state = kFastSent;
      else
        DropPress();
      return 0;
    case kRewind:
      SetSpeedTextK(1 << level);
      Host().SetSortMode(2);
      Host().SetPlayMode(dvr ? kModeFast : kModeRewind);
      VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile RR!");
      if (pos >= 0 && pos < total &&
          SendPlay(play, dvr ? IpcRewindSpeed(level) : VssRewindSpeed(level), pos,
                   byTime ? m_startTime + uint32_t(pos) : 0, dvrFlag, true)) {
        m_state = kRewindSent;
        Host().SetPlayMode(kModeRewind);
      } else {
        DropPress();
      }
      return 0;
    case kRestart:
      VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile Rebegin!");
      if (total > 0 && SendPlay(play, 1, 0, byTime ? m_startTime : 0, dvrFlag, true)) {
        m_state = kSeekSent;
        Host().SetPlayMode(kModeNormal);
      }
      if (dvr) Host().SetSortMode(0);
      m_command = kPlay;
      return 0;
    case kEnd:
      VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile End!");
      m_command = kPlay;
      if (!byTime) {
        VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile seek to end and stop in mode 1!");
        Stop();
        return 0;
      }
      {
        const int savedMode = m_mode;
        m_mode = 2;
        const bool sent = SendPlay(RTSP_MSG_PLAYNEXTFILE, 1, 0, 0, -1, true);
        m_mode = savedMode;
        if (sent) {
          m_state = kSeekSent;
          Host().SetPlayMode(kModeNormal);
        } else {
          VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile Send RTSP_MSG_PLAYNEXTFILE error!");
          if (dvr) Stop();
        }
      }
      if (dvr) Host().SetSortMode(0);
      return 0;
    default:
      VSS_LOG("ConnectVssServer::SeekFile", "ConnectVssServer::SeekFile not default action");
      return -1;
  }
}

// The state a press interrupts is kept before the press shows, so the session
// thread never sees state 9 with a stale one.
void ConnectVssServer::PressButton() {
  for (int was = m_state; was != kBarCommand;) {
    m_stateBeforePress = was;
    if (m_state.compare_exchange_weak(was, kBarCommand)) return;
  }
}

bool ConnectVssServer::SettingUp(int state) { return state == kSetupSent || state == kSetUp || state == kPlaySent; }

int ConnectVssServer::Awaiting() const {
  const int state = m_state;
  return state == kBarCommand ? m_stateBeforePress.load() : state;
}

// The session thread's own moves: a waiting press is not overwritten; it goes
// back to the new state if it is let go. Only the bar sets state 9, and only
// this thread takes it away, so a press seen here stays until SeekFile.
void ConnectVssServer::Become(int next) {
  for (int now = m_state;;) {
    if (now == kBarCommand) {
      m_stateBeforePress = next;
      return;
    }
    if (m_state.compare_exchange_weak(now, next)) return;
  }
}

// Without it the command would be tried again on every pass, 1 ms apart, until
// another button: the press is let go, the stream plays on as it did.
void ConnectVssServer::DropPress() {
  m_command = kPlay;
  m_level = 0;
  SetSpeedText(-100);
  Host().SetSortMode(0);
  Host().SetPlayMode(kModeNormal);
  int pressed = kBarCommand;
  m_state.compare_exchange_strong(pressed, m_stateBeforePress.load());
}

void ConnectVssServer::OnPlay() {
  SetSpeedText(-100);
  m_command = kPlay;
  Host().SetPlayMode(kModeNormal);
  PressButton();
}

void ConnectVssServer::OnPause() {
  SetSpeedText(-100);
  m_command = kPause;
  PressButton();
}

namespace {
// A press of fast or slow: the next level while that command runs; past the
// last level back to normal play.
void Press(std::atomic<int>& command, std::atomic<int>& level, int which, int levels) {
  if (command == which) {
    ++level;
  } else {
    command = which;
    level = 0;
  }
  if (level >= levels) {
    command = ConnectVssServer::kPlay;
    level = 0;
  }
}
}  // namespace

void ConnectVssServer::OnFast() {
  SetSpeedText(-100);
  Press(m_command, m_level, kFast, kVssFastLevels);
  Host().SetPlayMode(m_command == kFast ? kModeFast : kModeNormal);
  PressButton();
}

void ConnectVssServer::OnSlow() {
  SetSpeedText(-100);
  Press(m_command, m_level, kRewind, kVssRewindLevels);
  Host().SetPlayMode(m_command == kRewind ? kModeRewind : kModeNormal);
  PressButton();
}

void ConnectVssServer::OnStepBack() {
  SetSpeedText(-100);
  m_command = kRestart;
  PressButton();
}

void ConnectVssServer::OnStep() {
  SetSpeedText(-100);
  m_command = kEnd;
  PressButton();
}

void ConnectVssServer::OnSeek(int second) {
  m_pos = second;
  char text[16];
  std::snprintf(text, sizeof text, "%d", second);
  AddItem({text, "", "", 1001});
  m_command = kPlay;
  SetSpeedText(-100);
}

void ConnectVssServer::OnStop() {
  Kill(5000);
  Host().StopStream();
  m_pos = m_total.load();
}

}  // namespace silvang
