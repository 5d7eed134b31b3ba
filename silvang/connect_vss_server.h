// Playback of recordings kept on the platform's recording server: one TCP
// control session speaking 528-byte "AXOQ" messages, while the media arrives
// through the control's stream receiver. Items (a file, a time, a seek) are
// queued by the control; the playback bar's buttons set a command that the
// session thread turns into server requests (SeekFile).
// CPlayIPCFile plays a device's recording through the same server.
//
// Threads: PlayFile/AddItem and the bar handlers on the control's threads
// (items under a lock; the bar only sets command, level and state); all
// socket work and the session state on the session thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "common/stream_param.h"
#include "common/vss_ctrl_msg.h"
#include "platform/net.h"
#include "silvang/play_control.h"
#include "silvang/thread_class.h"

namespace silvang {

using namespace zqcommon;

// What the session asks of the control that owns it.
class IVssPlayerHost {
 public:
  // The receiver: take media from the stream server (address in host order),
  // open the hole with the server instance, start; and stop.
  virtual void StartStream(uint32_t ip, uint16_t port, uint32_t instance) = 0;
  virtual void StopStream() = 0;
  virtual void SetSortMode(int mode) = 0;
  virtual void SetupDecode(const char* base64, int type) = 0;
  virtual void SetPlayMode(int mode) = 0;
  virtual int PlayMode() = 0;
  virtual void SetPlayState(int state) = 0;
  virtual int PlayState() = 0;
  virtual uint32_t CurrentStamp() = 0;  // the current frame's time stamp (ms)
  virtual void PostEvent(int code, const char* text) = 0;
  // The control's receiver exists: a session cannot play without it.
  virtual bool HasReceiver() { return true; }
  // The session has ended: a full-screen window goes back into the page.
  virtual void LeaveFullScreen() {}

 protected:
  ~IVssPlayerHost() = default;
};

struct VssItem {
  std::string text;  // file name, time text or seek second
  std::string userId, devId;
  int type = 0;  // 1 by file, 2 by time, 3 device recording, 1001 seek
};

class ConnectVssServer : public CPlayControl, public CThreadClass {
 public:
  enum State {
    kFailed = 0,
    kSetupSent = 1,
    kSetUp = 2,
    kPlaySent = 4,
    kPlaying = 5,
    kPauseSent = 7,
    kPaused = 8,
    kBarCommand = 9,
    kFastSent = 10,
    kRewindSent = 12,
    kSeekSent = 16
  };
  enum Command { kStop = 0, kPlay = 1, kPause = 2, kStop2 = 3, kFast = 4, kRewind = 5, kRestart = 6, kEnd = 7 };

  explicit ConnectVssServer(IVssPlayerHost* host);
  ~ConnectVssServer() override;

  // ip in network order.
  void SetServer(uint32_t ip, uint16_t port);
  // 0 queued; -1 refused (text over 1024 characters, or a device id that does not fit).
  int PlayFile(const char* userId, const char* devId, const char* item, int type);
  // The play requests carry the device id in a field of 32 bytes, its terminator included.
  static bool DeviceIdFits(const char* devId);
  void AddItem(const VssItem& item);

  // Bar buttons.
  void OnPlay();
  void OnPause();
  void OnFast();
  void OnSlow();
  void OnStepBack();
  void OnStep();
  void OnSeek(int second);
  void OnStop();

  int SessionState() const { return m_state; }
  int CommandNow() const { return m_command; }

  int Thread() override;

  // A thread that outlived the control's stop: from now on it touches nothing
  // of the control (its calls go nowhere) until a new playback owns it again.
  void Disown() { m_bDisowned = true; }
  void Own() { m_bDisowned = false; }

 protected:
  virtual const char* Prefix() const { return "ConnectVssServer::Thread"; }
  virtual bool DeviceRecording() const { return false; }
  int SeekFile();
  bool Send(VSS_CTRL_MSG m);
  bool SendPlay(uint32_t type, int32_t speed, int32_t position, uint32_t time, int32_t dvrFirst, bool bar);
  void Handle(const VSS_CTRL_MSG& m);
  // nextFile: the stream of the next file, which logs its change in its own words.
  void TakeStreamParams(const uint8_t* video, const uint8_t* audio, bool videoOnly, bool always, bool nextFile = false);
  // A button's command for the session thread (state 9), remembering the state it interrupts.
  void PressButton();
  // SETUP, the hole or the first PLAY under way.
  static bool SettingUp(int state);
  // The state the session is in, a waiting press aside.
  int Awaiting() const;
  // Session thread: the next state, keeping a waiting press.
  void Become(int next);
  // A fast forward or rewind with no place to play from (no length yet, or at the end).
  void DropPress();

  IVssPlayerHost& Host();

  IVssPlayerHost* m_host;
  std::atomic<bool> m_bDisowned{false};
  uint32_t m_ip = 0;
  uint16_t m_port = 0;
  zq::net::Socket m_sock;
  CVssMsgFramer m_framer;
  uint8_t m_recvBuf[65536];
  zq::CriticalSection m_itemLock;
  std::deque<VssItem> m_items;
  bool m_haveItem = false;
  VssItem m_item;
  std::atomic<int> m_state{kPlaying};
  std::atomic<int> m_stateBeforePress{kPlaying};
  std::atomic<int> m_command{kPlay};
  std::atomic<int> m_level{0};
  int m_mode = 1;  // 1 by file (3 for device recordings), 2 by time
  uint32_t m_instance = 0;
  uint32_t m_seq = 0, m_barSeq = 0;
  uint32_t m_startTime = 0, m_firstStamp = 0;
  std::string m_devId, m_fileName;
  uint8_t m_lastVideo[sizeof(OLD_VIDEO_STREAM_PARAM)] = {}, m_lastAudio[sizeof(OLD_AUDIO_STREAM_PARAM)] = {};
};

class CPlayIPCFile : public ConnectVssServer {
 public:
  using ConnectVssServer::ConnectVssServer;
  ~CPlayIPCFile() override;

 protected:
  const char* Prefix() const override { return "CPlayIPCFile::Thread"; }
  bool DeviceRecording() const override { return true; }
};

}  // namespace silvang
