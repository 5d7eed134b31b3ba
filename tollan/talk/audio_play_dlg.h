// The talk and broadcast dialog (template 1620, modeless): the MP3 file list,
// the talk parameters, start, pause and stop of a talk to the checked devices
// (CTalkControl), playing the list as a loop.
//
// Threads: UI thread, except the talk's data callbacks (see talk_control.h).
#pragma once
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "tollan/report_ctrl.h"
#include "tollan/talk/talk_control.h"

namespace tollan {

class CSaveParam;

// Controls of template 1620.
constexpr int IDD_AUDIO_PLAY = 1620;
constexpr int IDC_AUDIO_FILE_LIST = 1036;
constexpr int IDC_AUDIO_FORMAT = 1038;
constexpr int IDC_AUDIO_RATE = 1039;
constexpr int IDC_AUDIO_TRANSPORT = 1040;
constexpr int IDC_AUDIO_SOURCE_FILE = 1061;
constexpr int IDC_AUDIO_SOURCE_MIC = 1062;
constexpr int IDC_AUDIO_ADD_FILES = 1013;
constexpr int IDC_AUDIO_CLEAR_FILES = 1018;
constexpr int IDC_AUDIO_START = 1014;
constexpr int IDC_AUDIO_STOP = 1015;
constexpr int IDC_AUDIO_PAUSE = 1017;

class CAudioPlayDlg : public zq::ui::Dialog {
 public:
  // host: the checked rows, messages and the talk button of the main window;
  // settings: the Mp3FilePath setting of the file chooser.
  CAudioPlayDlg(wxWindow* owner, TalkHost& host, CSaveParam& settings);
  ~CAudioPlayDlg() override;

  BOOL OnInitDialog() override;
  void InitControls();
  TalkParams GetTalkParams() const;
  void OnStart();
  void OnStop();
  void OnPause();
  void OnSourceRadio(int id);
  void OnFormatChanged();
  void OnAddFiles();
  bool AddFileToList(const std::wstring& path);  // false when the list holds it already
  void OnFileDblClk();
  void OnPlayEnd();
  void UpdateButtons(BOOL paused);
  void SetIntercomDefaults();
  // Talk events of a device (the main window forwards them).
  int TalkStatusEvent(int login_handle, int event_type) { return m_talk.TalkStatusEvent(login_handle, event_type); }

  bool IsTalking() const { return m_talk.IsTalking(); }
  CReportCtrl& FileList() { return m_list; }
  CTalkControl& Talk() { return m_talk; }

  // Hidden instead of closed: the main window keeps it for its whole life.
  void OnCancel() override { ShowWindow(SW_HIDE); }
  void OnOK() override {}

 private:
  void SelectFileRow(int row);

  TalkHost& m_host;
  CSaveParam& m_settings;
  CReportCtrl m_list;
  CTalkControl m_talk;
  int m_nFormatCode = 3;
};

}  // namespace tollan
