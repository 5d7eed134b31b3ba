// The control's side of recording playback: it owns the recording reader,
// the file playback thread and the two server playbacks (server recordings,
// device recordings), starts them for PlayFile and PlayVSSFile, stops them
// for Stop, routes the playback bar's buttons to the playback that shows the
// bar, and is what those playbacks call back (receiver, decoders, play mode
// and state, events).
//
// Threads: Play*, the Stop steps and OnBarButton on the control's apartment
// thread; the host callbacks on the playback threads, which reach the control
// only through its atomics, its locked setup and its event queue.
#pragma once

#include <memory>
#include <string>

#include "silvang/connect_vss_server.h"
#include "silvang/marvex_avi_file.h"
#include "silvang/read_file_thread.h"

namespace silvang {

class CKWPlayerAtl;

class CControlPlayback : public IVssPlayerHost, public IFilePlayerHost {
 public:
  explicit CControlPlayback(CKWPlayerAtl* control);
  ~CControlPlayback();
  CControlPlayback(const CControlPlayback&) = delete;
  CControlPlayback& operator=(const CControlPlayback&) = delete;

  // PlayFile for a recording (the control has stopped and checked the path).
  // Answers the HRESULT (0, 1); ret as PlayFile gives it.
  int PlayRecording(const std::string& path, long* ret);
  int PlayServer(uint32_t ip, long port, const char* userId, const char* devId, const char* item, long type);
  int PlayDevice(uint32_t ip, long port, const char* userId, const char* devId, const char* item);

  // The control's Stop: ask the server playbacks, then the file reader, then wait
  // for all of them and the receiver (the rest stopped with a short limit after ms).
  void AskServerStop();
  void AskReaderStop();
  static void WaitStopped(CControlPlayback* playback, CThreadClass* receiver, int ms);
  void KillReader() { m_pReadThread->Kill(-1); }
  // The playback of this source type (3 file, 4 or 5 server) has no thread running.
  bool Ended(int sourceType);
  // Waits up to ms for it to have none.
  bool WaitEnded(int sourceType, int ms);
  void KillAllNoWait();
  // The playback threads still running (they outlived a stop) touch the control no more.
  void DisownRunning();
  bool AllEnded();
  // Ends every playback thread (waiting for each).
  void KillAll();
  void OnBarButton(int id, int sourceType);
  void OnBarSeek(int second, bool dragging, int sourceType);
  CPlayControl* ActiveBar(int sourceType);

  ReadFileThread& FileThread() { return *m_pReadThread; }

  // IVssPlayerHost and IFilePlayerHost
  void StartStream(uint32_t ip, uint16_t port, uint32_t instance) override;
  void StopStream() override;
  void SetSortMode(int mode) override;
  void SetupDecode(const char* base64, int type) override;
  void SetPlayMode(int mode) override;
  int PlayMode() override;
  void SetPlayState(int state) override;
  int PlayState() override;
  uint32_t CurrentStamp() override;
  void PostEvent(int code, const char* text) override;
  bool HasReceiver() override;
  void InputVideoStream(const uint8_t* data, int length, int key, uint32_t stamp) override;
  void InputAudioStream(const uint8_t* data, int length, uint32_t stamp) override;
  int VideoQueueDepth() override;
  bool AudioIsOn() override;
  void SetAudioOn(bool on) override;
  void PlayFile(const char* path) override;
  void LeaveFullScreen() override;
  bool SoundStillToPlay() override;
  bool PicturesStillToShow() override;
  int SoundAheadMs() override;
  int PicturesInHand() override;

 private:
  bool SoundOnOfMedia();
  // The server session that shows the bar: the device recording's while it runs.
  ConnectVssServer& Session();
  template <class Playback>
  void Press(Playback& p, int id);

  CKWPlayerAtl* m_ctrl;
  CMarvexAviFile m_reader;
  std::unique_ptr<ReadFileThread> m_pReadThread;
  std::unique_ptr<ConnectVssServer> m_pvssCon;
  std::unique_ptr<CPlayIPCFile> m_pPlayIpcFile;
  int m_soundBlock = 0;  // bytes of a decoded sound block, the last one seen waiting (file thread only)
};

}  // namespace silvang
