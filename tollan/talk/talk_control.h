// The talk to the checked devices behind the talk and broadcast dialog: one
// SDK talk, the PC microphone always captured, the devices' voice channels,
// and a file source (MP3 decoded to PCM, or MP3 frames) that can be paused,
// resumed and switched with the microphone.
//
// Threads: every method runs on the UI thread except the two data callbacks
// (capture thread, source timer thread), which read only the source flag and
// the format code.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/message.h"
#include "tollan/discovery/device_records.h"
#include "tollan/settings/lang_key.h"
#include "tollan/talk/audio_decode.h"
#include "tollan/talk/device_files.h"
#include "tollan/talk/mp3_player.h"

namespace tollan {

// What the talk and the device files need of the dialog and the main window.
class TalkHost : public DeviceFilesHost {
 public:
  virtual std::vector<int> CheckedLoginHandles() = 0;  // checked rows, list order
  virtual std::vector<CheckedRow> CheckedRows() = 0;   // the same rows with their logins
  // The login of the single checked row; -1 after a message when not exactly one is checked.
  virtual int GetSingleCheckedHandle() = 0;
  // The serial number of the single checked row; empty after the same message.
  virtual std::wstring GetSingleCheckedSerial() = 0;
  // Sends the intercom extension record to a device by the discovery protocol.
  virtual int SendExtensionConfig(const char* serial, const ExtensionConfigStruct& ext) = 0;
  virtual void ShowError(LangKey language_key) = 0;  // message box, caption "ERROR"
  virtual void SetTalkButtonText(BOOL talking) = 0;
};

struct TalkParams {
  int format = 3;       // 0 G.711 u-law, 1 AAC, 3 PCM, 5 MP3 frames
  int rate = 32000;     // Hz
  int transport = 0;    // 0 UDP, 1 TCP, 2 multicast
  int file_source = 0;  // 1: the MP3 file; 0: the microphone
  std::string file;     // the selected file (UTF-8 path); empty: none selected
  int Channels() const { return format == 1 ? 2 : 1; }
};

class CTalkControl {
 public:
  // notify: the window the sources tell of their end (WM_AUDIO_PLAY_END).
  CTalkControl(TalkHost& host, zq::ui::WindowHandle notify) : m_host(host), m_notify(notify) {}
  ~CTalkControl() { Stop(); }
  CTalkControl(const CTalkControl&) = delete;
  CTalkControl& operator=(const CTalkControl&) = delete;

  // Start, or resume a paused talk. 0 when the talk runs afterwards.
  int Start(const TalkParams& params);
  void Stop();
  void Pause();
  void SwitchSource(int file_source);
  // A device's talk event (the main window forwards its status events).
  int TalkStatusEvent(int login_handle, int event_type);

  bool IsTalking() const { return m_bTalking != 0; }
  bool HasFileSource() const { return m_pPcm || m_pMp3; }
  const std::vector<int>& Members() const { return m_members; }

  static int TalkCaptureCallBack(const char* data, int length, void* user);
  static void TalkFileDataCallBack(void* user, const void* data, int length);

 private:
  void DeleteSources();
  void StartSource();
  void StopSourcePacing();

  TalkHost& m_host;
  zq::ui::WindowHandle m_notify;
  int m_bTalking = 0;
  std::atomic<int> m_nSource{0};
  std::atomic<int> m_nFormat{3};
  // Shared with their ticks: a source let go during a tick held up by the
  // devices goes when that tick returns.
  std::shared_ptr<CAudioDecodeMp3> m_pPcm;
  std::shared_ptr<CMp3Player> m_pMp3;
  // The handles that joined at start: only they are ended at stop, so a check
  // mark changed during the talk neither leaves a device talking nor ends one that never joined.
  std::vector<int> m_members;
};

}  // namespace tollan
