// Preview sessions: one RTSP pull per playing grid cell, its frames handed to
// the cell's player. Started from the device list (double click, context
// menu, hover panel, preview of all), stopped one by one or all at once;
// sound, play mode, stream switch on full screen, PTZ from the cells.
//
// Threads: every method runs on the UI thread except PreviewDataCallBack,
// which runs on the RTSP session thread of its session. The two sides meet
// only in a session's own lock: the callback takes nothing else, the UI
// thread never holds it while it waits for a session thread to end.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <wx/weakref.h>

#include "common/media_info.h"
#include "platform/sync.h"
#include "platform/ui/message.h"
#include "player/ZqPlayer.h"
#include "tollan/discovery/device_records.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/record_clock.h"
#include "tollan/live/wnd_manager.h"

namespace zq::ui {
class Dialog;
}

namespace tollan {

class CSaveParam;

// What the sessions need of the main dialog.
class PreviewHost {
 public:
  virtual ~PreviewHost() = default;
  // Parent of the grid and the video window, receiver of their messages;
  // its check box 1005 is the sound switch.
  virtual zq::ui::Dialog& MainDialog() = 0;
  virtual int RowCount() = 0;
  virtual DeviceRowStruct* RowRecord(int row) = 0;  // null when none
  virtual int FirstSelectedRow() = 0;               // -1 when none
  virtual void SetRowBkColor(int row, COLORREF color) = 0;
  virtual CSaveParam& Settings() = 0;
};

// One session: the device object and the lock its callback shares with the UI
// thread. The frame callback reaches it by key, never by pointer (see Pull).
struct PreviewSession {
  CDevInfo info;
  std::mutex lock;
  bool live = false;  // under lock: the callback acts only while set
  uintptr_t key = 0;  // its entry among the sessions the callback may reach
};

class CPreviewSessions : public CellStateSource {
 public:
  explicit CPreviewSessions(PreviewHost& host);
  ~CPreviewSessions() override;
  CPreviewSessions(const CPreviewSessions&) = delete;
  CPreviewSessions& operator=(const CPreviewSessions&) = delete;

  // Creates the grid (saved size, 1 x 1 when it holds a 0) inside a new video
  // window placed at place, and registers the live view's messages and commands
  // with the main dialog. A place other than the saved rectangle (that one lies
  // on a screen not connected now) is not saved: the window reports it back when
  // shown, and only a move of the window away from it replaces the saved one.
  void Create(const RECT& place);
  // The same at the saved rectangle.
  void Create();
  void RegisterHandlers(zq::ui::Dialog& dialog);

  CWndManager* Grid() const { return m_pWndManager; }
  CDialogVideo* VideoWindow() const { return m_pVideoWnd; }

  int StartPreview(int row, int stream, int cell, BOOL audioOnly);
  int RealPlayAudioOnly(const DeviceRowStruct& row, PreviewSession* session);
  int SwitchCellStream(int cell, BOOL mainStream);
  int StopPreview(int cell);
  int StopAllPreview();
  int StartPreviewOfRow(int row);

  int GetCellStream(int cell) override;
  int IsCellRecording(int cell) override;
  int IsCellTimeLapse(int cell) override;
  int IsCellYuvRecording(int cell) override;
  int PlayModeSetting() override;

  int PtzControlByCell(int cell, int command, int speed1, int speed2);
  // The device-list row of the device playing in the cell; -1 when none. A
  // session knows its device by serial number and asks the row for the login
  // each time it needs one: the login may come after the preview started, and
  // a re-login (an address change) replaces it.
  int RowOfCell(int cell);
  // A row's login has arrived: its device's session asks for a key frame and
  // shows the login in its cell.
  void OnRowLogin(const DeviceRowStruct& row);

  // Handlers (UI thread).
  void OnStopPlay() { StopAllPreview(); }
  void OnSound();
  void OnVideoSelect(int cell);
  void OnVideoPtz(int cell, int code);
  void OnVideoPlayMode(int cell, int mode);
  void OnVideoFullScreenOrStream(int cell, int main_stream);
  void OnListDblClk();
  void OnPreviewSelected();
  void OnPreviewAudioOnly();
  void OnPreviewAll();
  void OnPreviewPlay(const std::string& serial);
  void OnWindowSplit(int id);
  void OnPlayMenu();
  void OnVideoWndClosed() { OnWindowSplit(32929); }
  void OnVideoWndRect(const RECT& rect);

  static int PreviewDataCallBack(LONG handle, int kind, unsigned char* data, int length, RTSP_FRAME_INFO* info);

  // Recording and snapshots (preview_recording.cpp).
  void OnVideoRecord(int cell, LPARAM request);
  void OnVideoYuvRecord(int cell, LPARAM request);
  void OnRecordEnded(int cell);
  static int PreviewDecCallBack(LONG id, char* data, LONG length, FRAME_INFO* frame, void* user, LONG reserved);

  // For tests and the status view: sessions in the map, and a cell's session.
  int SessionCount();
  PreviewSession* SessionOfCell(int cell);
  // For tests: the clocks of the recorders the record requests make from now on.
  void SetRecordClock(RecordClock clock) { m_recordClock = std::move(clock); }

 private:
  // Cleared by the destructor; handlers registered on the main dialog test it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void StartFromRow(int row, BOOL audioOnly);
  // The current list record of the session's device; null when none is listed.
  DeviceRowStruct* CurrentRow(const PreviewSession& session, int* row = nullptr);
  void ShowLogin(int cell, int login_handle);
  void EnsureGrid();
  int Pull(const std::shared_ptr<PreviewSession>& session, int stream, BOOL audioOnly);
  void EnterSession(int cell, std::shared_ptr<PreviewSession> session);
  void StopSession(PreviewSession* session, bool audio_off);
  void ApplySound(PreviewSession* session, bool on);
  void SaveSettings();
  static void RecordFrame(CDevInfo& info, int media, const uint8_t* data, int length, const RTSP_FRAME_INFO& frame);
  static void StartWaitingRecorder(CDevInfo& info, const STREAM_MEDIA_INFO& media);
  static void ForgetYuvSession(PreviewSession* s, int player);
  void UpdateRecordIcon(PreviewSession* s);
  void TakeSnapshot(PreviewSession* s, int kind);

  PreviewHost& m_host;
  std::optional<RECT> m_unsavedPlace;    // where the video window was put instead of its saved place
  wxWeakRef<CWndManager> m_pWndManager;  // child of the video window
  wxWeakRef<CDialogVideo> m_pVideoWnd;   // owned by the main dialog's window
  zq::CriticalSection m_csPreview;
  std::map<int, std::shared_ptr<PreviewSession>> m_mapPreview;  // cell -> session
  RecordClock m_recordClock = RecordClock::System();
};

}  // namespace tollan
