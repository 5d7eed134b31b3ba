// The main window: device list, search, logins and device events.
//
// Threads: everything here runs on the UI thread except the search thread's
// reply sink (which only merges into the locked search table) and the two SDK
// callbacks (which only copy their data and post it to this window).
#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/sync.h"
#include "platform/ui/menu.h"
#include "tollan/device_records.h"
#include "tollan/device_table.h"
#include "tollan/discovery_thread.h"
#include "tollan/live/preview_sessions.h"
#include "tollan/load_display_cfg.h"
#include "tollan/report_ctrl.h"
#include "tollan/save_param.h"
#include "tollan/talk/audio_play_dlg.h"
#include "tollan/xdlg.h"

namespace tollan {

class CLanguage;

// Private messages of the main window.
constexpr UINT WM_DEV_STATUS_EVENT = WM_USER + 101;
constexpr UINT WM_DEV_AUX_RESPONSE = WM_USER + 102;
constexpr UINT WM_SEARCH_SEND = WM_USER + 1626;  // the search thread's queue (kept for its number)

// Timers of the main window.
constexpr zq::ui::UINT_PTR kTimerMerge = 1000;
constexpr zq::ui::UINT_PTR kTimerSearch = 1001;
constexpr zq::ui::UINT_PTR kTimerUpgrade = 1002;
constexpr zq::ui::UINT_PTR kTimerSnapshot = 1003;
constexpr zq::ui::UINT_PTR kTimerDayNight = 1004;

// Device list columns.
enum DeviceColumn {
  kColIp = 0,
  kColHttpPort = 1,
  kColModel = 2,
  kColSerial = 3,
  kColMac = 4,
  kColP2pId = 5,
  kColPreview = 6,
  kColVersion = 7,
  kColState = 8,
};

// Controls of the main window that no shared header names.
constexpr int IDC_STATIC_SD_INFO = 1101;
constexpr int IDC_BTN_SYSTEM_MENU = 1990;  // opens the window menu (about, boot loader, languages)

// Window-menu commands.
constexpr int IDM_ABOUTBOX = 16;
constexpr int ID_AUTO_UPGRADE = 33008;

constexpr size_t kDeviceBlockText = 10240;

// Status event of a device as the SDK reported it, copied for the UI thread.
struct DevStatusEventBlock {
  int32_t nLoginHandle = 0;
  int32_t nEventType = 0;
  char data[kDeviceBlockText] = {};  // text, or the record of types 23, 24, 25 and 30
};

// Answer of a device to a command, copied for the UI thread.
struct DevAuxResponseBlock {
  int32_t nLoginHandle = 0;
  int32_t nResult = 0;   // 0 success
  int32_t nCommand = 0;
  char text[kDeviceBlockText] = {};
};

// The file-system version of a 1012 answer: 0, -1 (no element), -2 (other element).
int ParseFileSystemVersion(const char* xml, char* out, size_t out_size);

// The SDK callbacks: they copy what the SDK hands them into a block and post it to
// the window with this handle (0: drop everything). Safe on any thread.
void RegisterDeviceCallbacks(zq::ui::WindowHandle window);
// The user pointer the callbacks are registered with.
void* DeviceCallbackUser();
int DevStatusEventProc(int login_handle, int event_type, const char* data, void* user);
int DevAuxResponseProc(int login_handle, int code, const char* text, void* user);

class CTollanDlg : public CXDlg, public DeviceRowHost, public PreviewHost, public TalkHost {
 public:
  explicit CTollanDlg(wxWindow* parent = nullptr);
  ~CTollanDlg() override;

  BOOL OnInitDialog() override;
  void OnClose() override;
  void OnDestroy() override;
  void OnOK() override {}      // Enter does not end the main window
  void OnCancel() override {}  // nor does Escape: only closing it runs the shutdown
  void OnTimer(zq::ui::UINT_PTR id) override;

  // Search (button 3, adapter choice 1016) and the discovery senders.
  void OnSearchButton();
  void OnAdapterChanged();
  int StartSearch();
  int StartSearchThread();
  int StopSearchThread();
  int SendSearchMessage(int code, const char* body);
  int SendLanConfig(int index, const IpcSearchStruct* entry, size_t size);
  int SendRestoreDefault(int index, const IpcSearchStruct* entry, size_t size);
  int SendReboot(int index, const IpcSearchStruct* entry, size_t size);
  int SendExtensionConfig(const char* serial, const ExtensionConfigStruct& ext) override;
  void FillDefaultLan(int row);
  bool IsSearching() const { return m_bSearching != 0; }

  // Device list.
  // Headings from the language table (null: the process-wide one).
  void InitDeviceColumns(const CLanguage* language = nullptr);
  void SetCellText(int row, int column, const std::wstring& text);
  DeviceRowStruct* GetRowRecord(int row);
  int FindRowByHandle(int login_handle);
  void DeleteAllRows();

  // Logins and device events.
  int ReloginDevice(int row, DeviceRowStruct* record);
  void SetRowStatus(int row, const std::wstring& text);
  void SetRowStatusByRecord(const DeviceRowStruct* record, const std::wstring& text);
  void SetRowCellByHandle(int login_handle, int column, const std::wstring& text);
  void SetRowStatusByHandle(int login_handle, const char* key) override;
  void SetRowCapabilities(int login_handle, const std::wstring& text);
  void SetRowEventText(int login_handle, int event_type, const void* data);
  int ShowUpgradeProgress(int login_handle);
  void OnSysCommand(int command);
  void SetTalkButtonText(BOOL talking) override;

  // Talk (tollan_dlg_talk.cpp): the talk and broadcast dialog, the preset talk of button 1300.
  std::vector<int> CheckedLoginHandles() override;
  void ShowError(const char* language_key) override;
  void CreateTalkDialog();
  void OnTalk();
  int GetCheckedCount();
  int GetSingleCheckedHandle() override;
  std::wstring GetSingleCheckedSerial() override;
  CAudioPlayDlg* TalkDialog() { return m_pAudioPlay.get(); }

  // DeviceRowHost (the merge timer's view of the list).
  int RowCount() override;
  DeviceRowStruct* RowRecord(int row) override { return GetRowRecord(row); }
  int AppendRow(DeviceRowStruct* record) override;
  void FillRowText(int row, IpcSearchStruct* entry) override;
  int LoginDevice(int row, DeviceRowStruct* record) override;
  void LoginDevices(const std::vector<std::pair<int, DeviceRowStruct*>>& rows) override;
  void Logout(int login_handle) override;
  void ShowDeviceCount(int count) override;

  // PreviewHost (the live view's view of the window; RowCount and RowRecord above).
  zq::ui::Dialog& MainDialog() override { return *this; }
  int FirstSelectedRow() override { return m_list.GetNextSelected(-1); }
  void SetRowBkColor(int row, COLORREF color) override;
  CSaveParam& Settings() override { return m_param; }

  CReportCtrl& DeviceList() { return m_list; }
  CDeviceTable& SearchTable() { return m_table; }
  CPreviewSessions& Previews() { return *m_pPreview; }

 private:
  void RegisterHandlers();
  void LoginCredentials(const DeviceRowStruct& record, std::string* user, std::string* password) const;
  void FinishLogin(int row, const DeviceRowStruct& record, int handle);
  void FillAdapterChoice();
  void PlaceVideoWindowRect();
  void ShowSystemMenu();
  zq::ui::Menu BuildSystemMenu() const;
  int SendToTableEntry(int index, const IpcSearchStruct* entry, size_t size, int code, int repeat);
  LRESULT OnStatusEvent(zq::ui::Message& message);
  LRESULT OnAuxResponse(zq::ui::Message& message);
  void OnTalkEvent(const DevStatusEventBlock& block);
  void OnSdCardAnswer(int login_handle, const char* xml);
  void OnMergeTimer();
  void OnUpgradeTimer();
  void OnSnapshotTimer();
  void OnDayNightTimer();
  void ShowSearchStatus(const char* key, int count);

  CReportCtrl m_list;
  std::map<std::string, int> m_mapAutoUpload;  // serial number -> default-configuration upload state
  CSaveParam m_param;
  std::unique_ptr<CLoadDisplayCfg> m_pDisplayCfg;
  std::unique_ptr<CPreviewSessions> m_pPreview;
  std::unique_ptr<CAudioPlayDlg> m_pAudioPlay;  // made at start, hidden until shown
  CDeviceTable m_table;
  CSearchThread m_search;
  CAutoStop m_autoStop;
  zq::CriticalSection m_csPreview;
  zq::CriticalSection m_csAutoUpload;

  // Row records by the id kept as each row's item data.
  std::map<uintptr_t, std::unique_ptr<DeviceRowStruct>> m_rows;
  uintptr_t m_nNextRowId = 1;
  int m_nRowCount = 0;  // table entries already turned into rows

  uint8_t m_bSearching = 0;
  uint8_t m_bUpgrading = 0;
  int m_bQJ = 0;
  int m_bQuickSearch = 0;
  int m_nCompactLayout = 0;
  int m_nQrHover = 0;
  COLORREF m_clrNormal = 0;
  char m_szHostNet[5][32] = {};  // address, mask, gateway, DNS1, DNS2 of the host
};

}  // namespace tollan
