// The main window: device list, search, logins and device events.
//
// Threads: everything here runs on the UI thread except the search thread's
// reply sink (which only merges into the locked search table), the two SDK
// callbacks (which only copy their data and post it to this window) and the
// device logins (on CLoginWorkers, which post each result to this window).
#pragma once
#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/ui/menu.h"
#include "tollan/base/resource_ids.h"
#include "tollan/boot_server/boot_server_host.h"
#include "tollan/device_work/batch_sender.h"
#include "tollan/device_work/config_files.h"
#include "tollan/device_work/login_workers.h"
#include "tollan/device_work/read_back.h"
#include "tollan/discovery/device_records.h"
#include "tollan/discovery/device_table.h"
#include "tollan/discovery/discovery_thread.h"
#include "tollan/live/preview_sessions.h"
#include "tollan/main_window/control_panel.h"
#include "tollan/settings/lang_key.h"
#include "tollan/settings/load_display_cfg.h"
#include "tollan/settings/save_param.h"
#include "tollan/talk/audio_play_dlg.h"
#include "tollan/widgets/main_logo.h"
#include "tollan/widgets/report_ctrl.h"
#include "tollan/widgets/xdlg.h"

namespace tollan {

class CDialogPreview;
class CRemoteCfgDlg;
class CPrintDlg;
class CQR_EncodeDlg;
class CLanguage;
struct FreeAddressSearch;
struct HostSide;

// Private messages of the main window.
constexpr UINT WM_DEV_STATUS_EVENT = WM_USER + 101;
constexpr UINT WM_DEV_AUX_RESPONSE = WM_USER + 102;
constexpr UINT WM_DEV_LOGIN_RESULT = WM_USER + 103;    // a login worker's result
constexpr UINT WM_FREE_ADDRESS_FOUND = WM_USER + 104;  // the free-address search's result
constexpr UINT WM_PTZ_PRESET_DONE = WM_USER + 105;     // the batch preset's sends are done
constexpr UINT WM_SEARCH_SEND = WM_USER + 1626;        // the search thread's queue (kept for its number)

// Timers of the main window.
constexpr zq::ui::UINT_PTR kTimerMerge = 1000;
constexpr zq::ui::UINT_PTR kTimerSearch = 1001;
constexpr zq::ui::UINT_PTR kTimerUpgrade = 1002;
constexpr zq::ui::UINT_PTR kTimerSnapshot = 1003;
constexpr zq::ui::UINT_PTR kTimerDayNight = 1004;
constexpr zq::ui::UINT_PTR kTimerRelogin = 1005;   // re-login after an address change
constexpr zq::ui::UINT_PTR kTimerReadBack = 1010;  // read-backs that wait for an answer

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
constexpr int ID_DEFAULT_USER = 32963;
constexpr int ID_IMPORT_XML = 32986;
constexpr int ID_EXPORT_XML = 32987;

constexpr size_t kDeviceBlockText = 10240;

// Status event of a device as the SDK reported it, copied for the UI thread.
struct DevStatusEventBlock {
  int32_t nLoginHandle = 0;
  int32_t nEventType = 0;
  char data[kDeviceBlockText] = {};  // text, or the record of types 23, 24, 25 and 30
  bool bHasData = false;             // the SDK gave data (a zeroed record is not one)
};

// Answer of a device to a command, copied for the UI thread.
struct DevAuxResponseBlock {
  int32_t nLoginHandle = 0;
  int32_t nResult = 0;  // 0 success
  int32_t nCommand = 0;
  char text[kDeviceBlockText] = {};
};

// Single-device commands.
constexpr int ID_BATCH_SYNC_TIME = 8;
constexpr int ID_OPEN_WEB_PAGE = 32777;
constexpr int ID_REBOOT_DEVICE = 32778;
constexpr int ID_SNAPSHOT = 32790;
constexpr int ID_OPEN_SNAP_FOLDER = 32799;
constexpr int ID_COPY_SERIAL = 32965;
constexpr int ID_SET_P2P_ID = 33010;
std::string DeviceWebUrl(const IpcSearchStruct& entry);
std::wstring SnapshotFolder(const IpcSearchStruct& entry);
bool IsPlainFileName(const std::string& name);
std::string TimeSyncText(const std::tm& local_time);

// The device list's context menu (classic layout; the compact one keeps the
// remote configuration, network defaults and reboot).
constexpr int ID_REMOTE_CFG_ZH_CN = 32917;
constexpr int ID_REMOTE_CFG_ZH_TW = 32918;
constexpr int ID_REMOTE_CFG_EN_US = 32920;
constexpr int ID_REMOTE_CFG_KO_KO = 32921;
constexpr int ID_REMOTE_CFG_PL_PL = 32922;
struct DeviceListMenuState {
  bool compact = false;
  bool has_row = false;    // a row is selected
  bool logged_in = false;  // and has a login
  int grid_rows = 0;       // the preview grid, for the play-window entries
  int grid_cols = 0;
};
zq::ui::Menu BuildDeviceListMenu(const DeviceListMenuState& state);

// The file-system version of a 1012 answer: 0, -1 (no element), -2 (other element).
int ParseFileSystemVersion(const char* xml, char* out, size_t out_size);

// The SDK callbacks: they copy what the SDK hands them into a block and post it to
// the window with this handle (0: drop everything). Safe on any thread.
void RegisterDeviceCallbacks(zq::ui::WindowHandle window);
// The user pointer the callbacks are registered with.
void* DeviceCallbackUser();
int DevStatusEventProc(int login_handle, int event_type, const char* data, void* user);
int DevAuxResponseProc(int login_handle, int code, const char* text, void* user);
// ZQ_NETSDK_IPC_Login with the request's address, port and account.
int SdkLogin(const LoginRequest& request);

class CBootServerDlg;

class CTollanDlg : public CXDlg,
                   public DeviceRowHost,
                   public PreviewHost,
                   public BatchRows,
                   public ControlPanelHost,
                   public TalkHost,
                   public BootServerHost {
 public:
  explicit CTollanDlg(wxWindow* parent = nullptr);
  // With the visibility table read from display_xml_path instead of the program's.
  CTollanDlg(wxWindow* parent, const std::string& display_xml_path);
  ~CTollanDlg() override;

  // Classic or compact layout: which controls show, the logo's place.
  void UpdateLayout();
  void OnSizeChanged(int cx, int cy) override;
  bool IsCompactLayout() const { return m_nCompactLayout > 0; }
  int ShadedButtonCount() const { return m_nShadedButtons; }
  // Draws main_logo.png of the data folder into control 1080 when it is shown.
  void DrawLogo();
  const CMainLogo& Logo() const { return m_logo; }

  BOOL OnInitDialog() override;
  void OnClose() override;
  void OnDestroy() override;
  void OnOK() override {}      // Enter does not end the main window
  void OnCancel() override {}  // nor does Escape: only closing it runs the shutdown
  // Enter and Escape go nowhere in the main window (a focused button is not
  // pressed by Enter), save Enter on a focused control panel button.
  bool PreTranslateKey(int key_code) override;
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
  void SetRowStatusByRecord(const DeviceRowStruct* record, const std::wstring& text);
  void SetRowCellByHandle(int login_handle, int column, const std::wstring& text);
  void SetRowStatusByHandle(int login_handle, LangKey key) override;
  void SetRowStatusOfRow(int row, LangKey key) override;
  void SetRowCapabilities(int login_handle, const std::wstring& text);
  void SetRowEventText(int login_handle, int event_type, const void* data);
  int ShowUpgradeProgress(int login_handle);
  void OnSysCommand(int command);

  // Network address commands (discovery codes 2 and 5) and the boot-loader server.
  std::wstring GetNetworkParam(int index);
  // Empty when no address is free. Probes on the calling thread: not for the UI thread.
  std::wstring FindFreeAddress();
  // Starts the search for the row's free address on a worker (its echo probes take
  // up to a minute); the row is given the address when the result comes back.
  // False when nothing was started: no such row, or a search is under way.
  bool AssignFreeAddress(int row);
  bool IsFindingFreeAddress() const { return m_bFindingFreeAddress; }
  // The echo probe of the free-address search; empty: PintTest. For tests.
  void SetAddressProbe(std::function<int(uint32_t)> probe) { m_addressProbe = std::move(probe); }
  // Where the host's DNS servers are read (tests point it at files of their own).
  void SetDnsSources(zq::net::DnsSources sources);
  void OnModifyIp();
  void OnRestoreDefault();
  void OnBatchRestoreDefault();
  void OnBatchDhcp();
  void OnAssignFreeAddress();
  void OnBatchFreeAddress();
  void OnBatchIp();
  void OpenBootServerDialog();
  // The folder chooser: true with *folder set to the chosen folder; false with
  // *folder empty on cancel or when the choice is no existing folder.
  static bool BrowseForFolder(wxWindow* owner, const std::wstring& initial, std::wstring* folder,
                              const std::wstring& title);
  bool ChooseFolder(wxWindow* owner, const std::wstring& initial, std::wstring* folder,
                    const std::wstring& title) override {
    return BrowseForFolder(owner, initial, folder, title);
  }
  CBootServerDlg* BootServerDialog() { return m_pBootServer.get(); }

  // Firmware upgrade of the checked devices (timer 1002 ends the running state).
  void OnDropPath(const std::wstring& path);
  void OnBrowseFirmware();
  void OnBrowseFirmwareFolder();
  void OnUpgradeFile();
  void OnUpgradeFolder();
  void OnClearCustomConfig();
  int UpgradeByFile(int row, const std::wstring& path);
  int UpgradeByFolder(int row, const std::wstring& folder);
  bool IsUpgrading() const { return m_bUpgrading != 0; }
  void SetTalkButtonText(BOOL talking) override;

  // Talk (tollan_dlg_talk.cpp): the talk and broadcast dialog, the preset talk of button 1300.
  std::vector<int> CheckedLoginHandles() override;
  std::vector<CheckedRow> CheckedRows() override;
  void ShowError(LangKey language_key) override;
  void CreateTalkDialog();
  void OnTalk();
  // Button 1296: shows the talk and broadcast dialog.
  void OnBroadcast();
  int GetCheckedCount();
  int GetSingleCheckedHandle() override;
  std::wstring GetSingleCheckedSerial() override;
  CAudioPlayDlg* TalkDialog() { return m_pAudioPlay.get(); }

  // Configuration files of the checked devices and the automatic default upload.
  void OnBrowseConfigFile();
  void OnUploadConfig();
  void OnBatchDownloadConfig();
  void OnAutoUploadDefaultConfig();
  void OnUploadP2PVendorFile(int command);
  int UploadConfig(DeviceRowStruct* record, const std::wstring& path);
  int UploadConfigByRow(int row, const std::wstring& path);
  int DownloadConfig(int row);
  void CheckAutoUpload(int login_handle);
  void AutoUploadDefaultConfig(int row, DeviceRowStruct* record);
  void SendOemDeviceType(DeviceRowStruct* record);
  int AutoUploadStateOf(const std::string& serial);  // -1 when the serial has no entry

  // Fixed-body batch commands and the popups of buttons 1028 and 1030.
  void OnBatchVideoType(int command_id);
  void OnBatchRestoreReboot();
  void BatchRestoreReboot(int row);
  // The sends run on a worker (a device that stopped reading holds each for
  // seconds); the failures and the result box come when all are done.
  void OnBatchPtzPreset(int command_id);
  bool IsSettingPresets() const { return m_bSettingPresets; }
  void OnBatchIoOutput(int command_id);
  void OnBatchP2PConfig(int command_id);
  void BatchSetP2PConfig(int row, int enable);
  void OnBatchSetOemType();
  void OnBatchClearOemType();
  void OnMakeOemFirmware();
  void OnThermalMenu();
  void OnBatchIpMenu();
  void OnBatchSnapshot();

  // Export of the checked rows (button 5, command 32987) and import of an XML list (32986).
  void OnExportExcel();
  void OnExportXml();
  void OnImportXml();

  // DeviceRowHost (the merge timer's view of the list).
  int RowCount() override;
  DeviceRowStruct* RowRecord(int row) override { return GetRowRecord(row); }
  int AppendRow(DeviceRowStruct* record) override;
  void FillRowText(int row, IpcSearchStruct* entry) override;
  // Starts the row's login on a worker; the handle is stored when it answers.
  void LoginDevice(int row, DeviceRowStruct* record) override;
  void Logout(int login_handle) override;
  void ShowDeviceCount(int count) override;

  // PreviewHost (the live view's view of the window; RowCount and RowRecord above).
  zq::ui::Dialog& MainDialog() override { return *this; }
  int FirstSelectedRow() override { return m_list.GetNextSelected(-1); }
  void SetRowBkColor(int row, COLORREF color) override;
  CSaveParam& Settings() override { return m_param; }

  // Batch settings from the setting dialogs (tollan_dlg_batch.cpp).
  bool IsRowChecked(int row) override { return m_list.GetCheck(row) != 0; }
  void SetRowStatus(int row, const std::wstring& text) override;
  int CheckBatchSelection();
  void OnBatchTitle();
  void OnBatchPassword();
  void OnBatchLanguage(int command_id);
  void OnBatchPlatform();
  void OnBatchVideoEncode();
  void OnBatchTimeConfig();
  void OnBatchVideoCapture();
  void OnBatchTimeMenu();
  void OnBatchAudioEncode();
  void OnBatchAudioCapture();
  void OnBatchImageParam();
  void OnBatchMotionDetect();
  void OnBatchMaintain();
  void OnDefaultUser();
  void OnLanguageMenu();
  void OnBatchVideoMenu();

  // Device feature commands and their read-backs (tollan_dlg_feature.cpp).
  void OnBatchTvSystem(int command_id);
  void OnBatchOnvifAllNet(int command_id);
  void OnOnvifMenu();
  void OnBatchStreamSwitch(int command_id);
  void OnNightDemo();
  void RequestTvSystem(int row, int value);
  void RequestOnvifAllNet(int row, int value);
  void RequestEnableHik(int row, int value);
  void RequestEnableOnvif(int row, int value);
  void RequestNightDemo(int row);
  void OnVideoCaptureAnswer(int login_handle, const char* xml);
  void OnLanConfigAnswer(int login_handle, const char* xml);
  void OnStreamAccessAnswer(int login_handle, const char* xml);
  // Read-backs past their time (timer 1010, once a second while any waits):
  // their requests are dropped and their rows say so.
  void ExpireReadBacks(uint32_t now_ms);
  // The SDK calls of batch and feature commands (tests put fakes in).
  void SetDeviceSdkCalls(DeviceSdkCalls calls) { m_sdkCalls = std::move(calls); }
  // The login call the login workers make (tests put fakes in).
  void SetLoginCall(CLoginWorkers::LoginFn login) { StartLoginWorkers(std::move(login)); }
  // Single-device commands (the first selected row) and their batch forms.
  void OnOpenWebPage();
  void OnCopySerial();
  void OnOpenSnapshotFolder();
  int RequestSnapshot(int row);
  int DownloadSnapshot(int row, const std::string& device_file);
  int RebootDevice(int row);
  void OnRebootDevice(int row);
  void OnBatchReboot();
  int SyncDeviceTime(int row);
  void OnBatchSyncTime();
  void OpenDevicePage(const DeviceRowStruct& record);
  void OnRemoteSettings(int command);
  void OnSetP2PId();
  void ShowRemoteSettings(const std::wstring& language);
  CRemoteCfgDlg* RemoteSettingsWindow() { return m_pRemoteCfg.get(); }
  // Opens URLs and folders instead of the desktop (tests).
  void SetUrlOpener(std::function<bool(const std::string&)> opener);

  // ControlPanelHost (the single-device control panel).
  zq::ui::ControlHost& PanelControls() override { return *this; }
  DeviceRowStruct* PanelRow() override;
  bool PanelConfirm(const std::wstring& text) override;
  bool PanelCopyText(const std::wstring& text) override;
  CDialogControlPanel& ControlPanel() { return m_panel; }

  // The hover preview side panel beside the list's preview column.
  void ShowPreviewPanel(const std::wstring& serial, int x, int y, int enabled);
  void HidePreviewPanel();
  CDialogPreview* PreviewPanel() { return m_pPreviewPanel; }

  // QR code window and label printing window.
  void ShowQrPanel(const std::wstring& caption, const std::wstring& text);
  void HideQrWindow();
  CQR_EncodeDlg* QrWindow() { return m_pQrDlg.get(); }
  CPrintDlg* LabelWindow() { return m_pPrintDlg.get(); }

  CReportCtrl& DeviceList() { return m_list; }
  CDeviceTable& SearchTable() { return *m_table; }
  CPreviewSessions& Previews() { return *m_pPreview; }

 private:
  void RegisterHandlers();
  // Over the host's side of the network the device answered through (the host's
  // main network when record is null).
  FreeAddressSearch SearchFreeAddress(const HostSide& side);
  std::set<uint32_t> TakenAddresses(const HostSide& side);
  void LogFreeAddressSearch(const HostSide& side, const FreeAddressSearch& found);
  LRESULT OnFreeAddressFound(zq::ui::Message& message);
  // Gives the row the address found; false when none was (the user has been told).
  bool ApplyFreeAddress(int row, const HostSide& side, const FreeAddressSearch& found);
  // Starts the search for the next checked row of a batch; false when none is left.
  bool AssignNextQueuedFreeAddress();
  void CancelFreeAddress();
  LRESULT OnPtzPresetDone(zq::ui::Message& message);
  void CancelPtzPresets();
  HostSide HostSideOf(const DeviceRowStruct* record);
  // Reads the host's network parameters when the address or gateway is not known yet.
  void FillHostNetwork();
  void RegisterLayoutHandlers();
  void BindShadedButtons();
  void ApplyLayoutLook();
  void ShowButtonMenu(const zq::ui::Menu& menu);
  static zq::ui::Menu VideoTypeMenu();
  void RegisterBatchHandlers();
  void RegisterFeatureHandlers();
  CBatchSender Batch() { return CBatchSender(*this, m_sdkCalls); }
  template <class Dialog>
  void RunXmlBatch(const BatchCommand& command, wxWindow* parent = nullptr);
  // The row of an answer and whether its read-back of that kind is still pending.
  DeviceRowStruct* PendingAnswerRow(int login_handle, PendingRequest DeviceRowStruct::*request, ReadBackKind kind,
                                    const char* what);
  void RequestReadBack(int row, int command, PendingRequest DeviceRowStruct::*request, ReadBackKind kind, int value);
  void LoginCredentials(const DeviceRowStruct& record, std::string* user, std::string* password) const;
  void FinishLogin(int row, const DeviceRowStruct& record, int handle);
  void StartLoginWorkers(CLoginWorkers::LoginFn login);
  bool IsLoginPending(int row);
  int RowOfId(uintptr_t id);
  LRESULT OnLoginResult(zq::ui::Message& message);
  // Keeps an event of a handle no row has yet while a login is on its way.
  bool HoldForPendingLogin(const zq::ui::Message& message, int login_handle);
  void FillAdapterChoice();
  RECT VideoWindowPlace();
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
  // The status shows the rows listed, as the search found them or as it is finding them:
  // called by every change of the rows.
  void ShowRowCount();
  void RegisterCommandHandlers();
  void RegisterListHandlers();
  void OnListClick(int hit_row);
  void OnListHotTrack(int row, int column);
  void OnListContextMenu(const POINT& at);
  bool OpenExternal(const std::string& url_or_path);
  DeviceRowStruct* LoggedInRow(int row, LangKey no_login_key);
  void ForEachCheckedRow(const std::function<void(int)>& step, LangKey none_key);
  void WireControlPanel();
  void RegisterQrHandlers();
  void CreateLabelWindow();
  void ShowLabelWindow(const DeviceRowStruct* record);
  void ShowQrPanelForRecord(const DeviceRowStruct& record);
  void ShowQrPanelForSelection();
  void OnQrCheck();
  void OnPrintLabels();
  void OnListClickQr(int hit_row);
  void OnListHotTrackQr(int row);
  LRESULT OnQrPrint(zq::ui::Message& message);
  void RegisterNetworkCommands();
  void ReloginMovedDevice(int row, DeviceRowStruct* record);
  void OnReloginTimer();
  void RegisterUpgradeCommands();
  void RegisterConfigCommands();
  void RegisterFixedCommands();
  void UploadOemTypeText(const std::string& text);
  // A button's popup menu of these entries (ShowButtonMenu places it).
  void PopupAtPointer(const std::vector<std::pair<int, std::wstring>>& entries);
  void AcceptDroppedPaths();
  bool UpgradeCheckedRows(const std::function<void(int)>& step);
  // Runs step on every checked row in list order; the number of checked rows.
  int ForEachCheckedRow(const std::function<void(int)>& step);
  // The checked rows; with none checked, the selected row; with neither, the
  // selection check's error.
  void ForCheckedOrSelectedRow(const std::function<void(int)>& step);
  int InsertRowAt(int position, DeviceRowStruct* record);
  void ReplaceListWith(const std::vector<IpcSearchStruct>& entries);

  CReportCtrl m_list;
  std::map<std::string, int> m_mapAutoUpload;  // serial number -> default-configuration upload state
  CSaveParam m_param;
  std::unique_ptr<CLoadDisplayCfg> m_pDisplayCfg;
  std::unique_ptr<CPreviewSessions> m_pPreview;
  std::unique_ptr<CQR_EncodeDlg> m_pQrDlg;  // created on first use
  std::unique_ptr<CPrintDlg> m_pPrintDlg;
  CDialogControlPanel m_panel{*this};
  std::function<bool(const std::string&)> m_openUrl;
  std::unique_ptr<CAudioPlayDlg> m_pAudioPlay;  // made at start, hidden until shown
  CDialogPreview* m_pPreviewPanel = nullptr;    // a child window, created on first use
  std::unique_ptr<CRemoteCfgDlg> m_pRemoteCfg;  // at most one
  // Shared with the search thread: one left running after its stop still finds it.
  const std::shared_ptr<CDeviceTable> m_table = std::make_shared<CDeviceTable>();
  CSearchThread m_search;
  std::function<int(uint32_t)> m_addressProbe;
  zq::net::DnsSources m_dnsSources;
  DeviceSdkCalls m_sdkCalls = DeviceSdkCalls::Sdk();
  CReadBackTimes m_readBackTimes;
  CAutoStop m_autoStop;
  zq::CriticalSection m_csPreview;
  zq::CriticalSection m_csAutoUpload;
  ConfigDownloads m_configDownloads;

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
  char m_szHostNet[5][32] = {};             // address, mask, gateway, DNS1, DNS2 of the host
  std::map<std::string, int> m_mapRelogin;  // serial number -> re-login tries left
  std::unique_ptr<CLoginWorkers> m_pLogins;
  std::map<uintptr_t, uint64_t> m_mapPendingLogin;  // row id -> ticket of its latest login
  uint64_t m_nLoginTicket = 0;
  // Status events that came before their login's result (the SDK posts "connected"
  // from its own thread while the login returns on the worker).
  std::vector<zq::ui::Message> m_heldEvents;
  std::unique_ptr<CBootServerDlg> m_pBootServer;
  // The free-address search: one at a time; a batch's rows wait in list order.
  zq::WorkerThread m_freeAddressWorker;
  std::vector<uintptr_t> m_freeAddressQueue;  // row ids
  int m_nFreeAddressRun = 0;                  // the search whose result counts
  bool m_bFindingFreeAddress = false;
  // The batch preset's sends: one batch at a time.
  zq::WorkerThread m_presetWorker;
  int m_nPresetRun = 0;  // the batch whose result counts
  bool m_bSettingPresets = false;
  std::array<CButtonEx, 100> m_shadedButtons;  // compact layout only
  int m_nShadedButtons = 0;
  std::unique_ptr<wxImageList> m_pRowImages;  // compact layout: 22-pixel rows
  CMainLogo m_logo;
};

}  // namespace tollan
