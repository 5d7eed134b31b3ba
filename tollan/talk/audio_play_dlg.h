// The talk and broadcast dialog (template 1620, modeless): the MP3 file list,
// the talk parameters, start, pause and stop of a talk to the checked devices
// (CTalkControl), playing the list as a loop.
//
// Threads: UI thread, except the talk's data callbacks (see talk_control.h).
#pragma once
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "tollan/talk/capture_settings.h"
#include "tollan/talk/device_files.h"
#include "tollan/talk/talk_control.h"
#include "tollan/widgets/report_ctrl.h"

namespace tollan {

class CLanguage;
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
constexpr int IDC_DEVICE_FILE_LIST = 1037;
constexpr int IDC_DEVICE_FILES_MP3 = 1059;
constexpr int IDC_DEVICE_FILES_APP = 1060;
constexpr int IDC_DEVICE_FILES_QUERY = 1025;
constexpr int IDC_DEVICE_FILES_UPLOAD = 1023;
constexpr int IDC_DEVICE_FILES_DELETE = 1024;
constexpr int IDC_DEVICE_FILES_PLAY = 1026;
constexpr int IDC_CAPTURE_VOLUME = 1052;
constexpr int IDC_PLAY_VOLUME = 1053;
constexpr int IDC_ANSWER_BY_KEY = 1042;
constexpr int IDC_SAVE_AUDIO = 1019;
constexpr int IDC_HFLIP = 1056;
constexpr int IDC_VFLIP = 1057;
constexpr int IDC_SAVE_FLIP = 1022;
constexpr int IDC_SAVE_EXTENSION = 1021;
constexpr int IDC_EXT_NUMBER = 1043;
constexpr int IDC_MAIN_NUMBER = 1044;
constexpr int IDC_EXT_NAME = 1045;
constexpr int IDC_ADDRESS_BOX_IP = 1046;
constexpr int IDC_MANAGE_CENTER = 1047;
constexpr int IDC_EXT_NOTES = 1048;

class CAudioPlayDlg : public zq::ui::Dialog {
 public:
  // host: the checked rows, messages and the talk button of the main window;
  // settings: the Mp3FilePath setting of the file chooser.
  CAudioPlayDlg(wxWindow* owner, TalkHost& host, CSaveParam& settings);
  ~CAudioPlayDlg() override;

  BOOL OnInitDialog() override;
  // Texts from the language table (null: the process-wide one).
  void InitControls(const CLanguage* language = nullptr);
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

  // The device's files (lower half).
  void OnQueryDeviceFiles();
  void OnDeleteDeviceFile();
  void OnUpload();
  int UploadNextFile(int login_handle) { return m_files.UploadNextFile(login_handle); }
  void OnPlayDeviceFile();
  void OnFileKind(int id);
  // Camera settings (read, changed, written back) and the extension record.
  void OnReadAudioCapture();
  void OnReadVideoCapture();
  void OnSaveExtension();
  // Answers the main window hands on: 504 video and 507 audio capture, 1021 the device's file list.
  int OnAuxResponse(int login_handle, int command, const char* text);
  CDeviceFiles& DeviceFiles() { return m_files; }
  CReportCtrl& DeviceFileList() { return m_deviceList; }

  bool IsTalking() const { return m_talk.IsTalking(); }
  CReportCtrl& FileList() { return m_list; }
  CTalkControl& Talk() { return m_talk; }

  // Hidden instead of closed: the main window keeps it for its whole life.
  void OnCancel() override { ShowWindow(SW_HIDE); }
  void OnOK() override {}

 private:
  void SelectFileRow(int row);
  void ShowDeviceFiles();

  TalkHost& m_host;
  CSaveParam& m_settings;
  CReportCtrl m_list;
  CReportCtrl m_deviceList;
  CTalkControl m_talk;
  CDeviceFiles m_files;
  CCaptureSettings m_capture;
  int m_nFormatCode = 3;
};

}  // namespace tollan
