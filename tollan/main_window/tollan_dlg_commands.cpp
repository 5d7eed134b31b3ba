// Commands on one device (the first selected row) and their batch forms: the
// web page, copying the serial number, snapshots taken by the device and
// fetched into the documents folder, reboot, the clock, PTZ of a preview cell.
#include <ctime>
#include <cwchar>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/common_dialogs.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/base/utils.h"
#include "tollan/dialogs/dialog_set_p2p.h"
#include "tollan/dialogs/remote_cfg_dlg.h"
#include "tollan/dialogs/setting_dialog.h"
#include "tollan/live/live_messages.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

constexpr int kCommandSyncTime = 1005;
constexpr int kCommandSnapshot = 1043;

}  // namespace

bool CTollanDlg::BrowseForFolder(wxWindow* owner, const std::wstring& initial, std::wstring* folder,
                                 const std::wstring& title) {
  folder->clear();
  std::wstring chosen = zq::ui::ChooseFolder(owner, title, initial);
  if (chosen.empty() || !zq::FolderExists(zq::WideToUtf8(chosen))) return false;
  *folder = chosen;
  return true;
}

// The address of the device's web page, or empty when the entry holds no valid
// IPv4 address: a device's text never goes to the browser as a URL of its choosing.
std::string DeviceWebUrl(const IpcSearchStruct& entry) {
  std::optional<uint32_t> ip = ParseIPv4(zq::AnsiToWide(entry.LANConfig.IPAddress));
  if (!ip) return {};
  return "http://" + zq::net::IpToString(*ip) + ":" + std::to_string(entry.StreamAccess.WEBPort);
}

// The folder a device's snapshots go into: documents\snap\<address>, the address
// written again from its parsed value; empty for an entry without a valid address.
std::wstring SnapshotFolder(const IpcSearchStruct& entry) {
  std::optional<uint32_t> ip = ParseIPv4(zq::AnsiToWide(entry.LANConfig.IPAddress));
  if (!ip) return {};
  return GetSpecialFolderPath(kCsidlPersonal) + L"\\snap\\" + zq::AnsiToWide(zq::net::IpToString(*ip));
}

// A device-side file name that can only name a file inside the target folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name.size() < 128 && name.find_first_of("/\\:") == std::string::npos &&
         name.find("..") == std::string::npos;
}

std::string TimeSyncText(const std::tm& t) {
  char text[128];
  std::snprintf(text, sizeof(text), "<REQUEST_PARAM\r\nTime=\"%04d%02d%02d %02d:%02d:%02d\"\r\nTimeZone=\"1200\"\n/>",
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

void CTollanDlg::RegisterCommandHandlers() {
  OnCommandId(ID_OPEN_WEB_PAGE, [this] { OnOpenWebPage(); });
  OnCommandId(ID_COPY_SERIAL, [this] { OnCopySerial(); });
  OnCommandId(ID_SNAPSHOT, [this] { RequestSnapshot(FirstSelectedRow()); });
  OnCommandId(ID_REBOOT_DEVICE, [this] { OnRebootDevice(FirstSelectedRow()); });
  OnCommandId(ID_BATCH_REBOOT_DEV, [this] { OnBatchReboot(); });
  OnCommandId(ID_BATCH_SYNC_TIME, [this] { OnBatchSyncTime(); });
  OnCommandId(ID_OPEN_SNAP_FOLDER, [this] { OnOpenSnapshotFolder(); });
  OnCommandId(ID_SET_P2P_ID, [this] { OnSetP2PId(); });
  OnCommandRange(ID_REMOTE_CFG_ZH_CN, ID_REMOTE_CFG_PL_PL, [this](int id) { OnRemoteSettings(id); });
  OnMessage(WM_PREVIEW_OPEN_WEB, [this](zq::ui::Message& m) {
    const std::string* serial = m.payload.Get<std::string>();
    for (int row = 0; serial != nullptr && row < RowCount(); ++row) {
      DeviceRowStruct* record = GetRowRecord(row);
      if (record && *serial == record->Entry.SerialNumber) {
        OpenDevicePage(*record);
        break;
      }
    }
    return LRESULT{0};
  });
}

void CTollanDlg::SetUrlOpener(std::function<bool(const std::string&)> opener) { m_openUrl = std::move(opener); }

void CTollanDlg::OpenDevicePage(const DeviceRowStruct& record) {
  std::string url = DeviceWebUrl(record.Entry);
  if (url.empty()) {
    DebugLog("CTollanDlg::OpenDevicePage: %s has no valid address\n", record.Entry.SerialNumber);
    return;
  }
  OpenExternal(url);
}

bool CTollanDlg::OpenExternal(const std::string& url_or_path) {
  return m_openUrl ? m_openUrl(url_or_path) : zq::OpenWithDesktop(url_or_path);
}

void CTollanDlg::OnRemoteSettings(int command) {
  switch (command) {
    case ID_REMOTE_CFG_ZH_CN:
      ShowRemoteSettings(L"zh-cn");
      break;
    case ID_REMOTE_CFG_ZH_TW:
      ShowRemoteSettings(L"zh-tw");
      break;
    case ID_REMOTE_CFG_EN_US:
      ShowRemoteSettings(L"en-us");
      break;
    case ID_REMOTE_CFG_KO_KO:
      ShowRemoteSettings(L"ko-ko");
      break;
    case ID_REMOTE_CFG_PL_PL:
      ShowRemoteSettings(L"pl-pl");
      break;
    default:
      break;
  }
}

void CTollanDlg::ShowRemoteSettings(const std::wstring& language) {
  int row = FirstSelectedRow();
  DeviceRowStruct* record = row >= 0 ? GetRowRecord(row) : nullptr;
  if (record == nullptr) return;
  if (std::string(record->Entry.DeviceType).find("NVS-") == std::string::npos) {
    zq::ui::MessageBox(this, LangFormat("REMOTE_CFG_UNSUPPORTED"_key, {zq::AnsiToWide(record->Entry.DeviceType)}),
                       LangText("CAPTION_ERROR"_key));
    return;
  }
  CDevInfo device;
  device.m_row = *record;
  m_pRemoteCfg.reset();  // the previous window goes, and releases its pages
  UserAccountStruct& account = device.m_row.Entry.UserConfig.Account[0];
  if (account.Username[0] == '\0' && account.Password[0] == '\0') {
    std::snprintf(account.Username, sizeof(account.Username), "%s", zq::WideToAnsi(m_param.m_strDefaultUser).c_str());
    std::snprintf(account.Password, sizeof(account.Password), "%s",
                  zq::WideToAnsi(m_param.m_strDefaultPassword).c_str());
    device.m_row.Entry.UserConfig.Reserved = 1;
  }
  m_pRemoteCfg = std::make_unique<CRemoteCfgDlg>(&device, language, this);
  m_pRemoteCfg->CreateModeless(this);
  m_pRemoteCfg->ShowWindow(SW_SHOW);
}

// The identifier is set on the device's page (the dialog opens it); afterwards the
// device gets its network settings again and is logged in anew.
void CTollanDlg::OnSetP2PId() {
  int row = FirstSelectedRow();
  DeviceRowStruct* record = row >= 0 ? GetRowRecord(row) : nullptr;
  if (record == nullptr) return;
  CSettingWindow window(CDialogSetP2P::kTemplate, this);
  CDialogSetP2P dlg(window);
  std::snprintf(dlg.m_szIp, sizeof(dlg.m_szIp), "%s", record->Entry.LANConfig.IPAddress);
  dlg.m_fnOpen = [this](const std::string& url) { return OpenExternal(url); };
  window.Run(dlg);
  // Cancel leaves the device alone: resending unchanged settings and logging in anew only interrupts it.
  if (dlg.m_bCancel != 0) return;
  int result = SendLanConfig(record->TableIndex, &record->Entry, sizeof(record->Entry));
  if (result != 0) {
    DebugLog("set IPC %s failed. error = %ld\n", record->Entry.SerialNumber, static_cast<long>(result));
    return;
  }
  SetCellText(row, kColIp, zq::AnsiToWide(record->Entry.LANConfig.IPAddress));
  ReloginDevice(row, record);
}

void CTollanDlg::OnOpenWebPage() {
  int row = FirstSelectedRow();
  if (DeviceRowStruct* record = row >= 0 ? GetRowRecord(row) : nullptr) OpenDevicePage(*record);
}

void CTollanDlg::OnCopySerial() {
  int row = FirstSelectedRow();
  if (DeviceRowStruct* record = row >= 0 ? GetRowRecord(row) : nullptr) {
    zq::ui::SetClipboardText(zq::AnsiToWide(record->Entry.SerialNumber));
  }
}

void CTollanDlg::OnOpenSnapshotFolder() {
  std::wstring folder = GetSpecialFolderPath(kCsidlPersonal) + L"\\snap";
  CreateDirectoryPath(folder);
  OpenExternal(zq::MapWindowsPath(zq::WideToUtf8(folder)));
}

// The row's record when its device is online and logged in. An offline row is
// passed over silently; a row without a login gets the command's text.
DeviceRowStruct* CTollanDlg::LoggedInRow(int row, LangKey no_login_key) {
  DeviceRowStruct* record = row >= 0 ? GetRowRecord(row) : nullptr;
  if (record == nullptr || !record->Online) return nullptr;
  if (record->LoginHandle <= 0) {
    SetRowStatus(row, LangText(no_login_key));
    return nullptr;
  }
  return record;
}

int CTollanDlg::RequestSnapshot(int row) {
  DeviceRowStruct* record = row >= 0 ? GetRowRecord(row) : nullptr;
  if (record == nullptr) return 0;
  if (record->SnapPending) {
    zq::ui::MessageBox(this, LangText("SNAPPING_WAIT"_key), LangText("CAPTION_INFO"_key));
    return 0;
  }
  if (LoggedInRow(row, "MSGTIP23"_key) == nullptr) return 0;
  if (ZQ_NETSDK_IPC_SystemControl(record->LoginHandle, kCommandSnapshot, 0,
                                  "<REQUEST_PARAM Stream=\"0\"Quality=\"100\"/>\n") != 0) {
    SetRowStatus(row, LangText("SNAPPIC_REQFAIL"_key));
    return 0;
  }
  SetRowStatus(row, LangText("SNAPPIC"_key));
  record->SnapPending = 1;
  record->SnapRequestTime = static_cast<int64_t>(std::time(nullptr));
  return 0;
}

int CTollanDlg::DownloadSnapshot(int row, const std::string& device_file) {
  DeviceRowStruct* record = LoggedInRow(row, "MSGTIP21"_key);
  if (record == nullptr) return 0;
  std::wstring folder = SnapshotFolder(record->Entry);
  // Nothing the device names may leave the device's snapshot folder.
  if (folder.empty() || !IsPlainFileName(device_file)) {
    DebugLog("CTollanDlg::DownloadSnapshot: refused file \"%s\" of %s\n", device_file.c_str(),
             record->Entry.SerialNumber);
    SetRowStatus(row, LangText("FILEDOWN_REQFAIL"_key));
    return 0;
  }
  CreateDirectoryPath(folder);
  // The device's name stays as the device sent it; the folder is a file-system path (UTF-8).
  int result = ZQ_NETSDK_IPC_GetFileByName(record->LoginHandle, 1, device_file.c_str(), zq::WideToUtf8(folder).c_str());
  SetRowStatus(row, LangText(result != 0 ? "FILEDOWN_REQFAIL"_key : "FILEDOWNLOADDING"_key));
  return 0;
}

int CTollanDlg::RebootDevice(int row) {
  DeviceRowStruct* record = LoggedInRow(row, "MSGTIP23"_key);
  if (record == nullptr) return 0;
  SetRowStatus(row, LangText(ZQ_NETSDK_IPC_RebootDVR(record->LoginHandle) != 0 ? "MSGTIP35"_key : "RESTARTING"_key));
  return 0;
}

void CTollanDlg::OnRebootDevice(int row) {
  DeviceRowStruct* record = row >= 0 ? GetRowRecord(row) : nullptr;
  if (record == nullptr) return;
  RebootDevice(row);
  int result = SendReboot(record->TableIndex, &record->Entry, sizeof(record->Entry));
  if (result != 0)
    DebugLog("RebootIPC %s failed. error = %ld\n", record->Entry.SerialNumber, static_cast<long>(result));
}

// Runs the step for every checked row in list order; with none checked, the message of that key.
void CTollanDlg::ForEachCheckedRow(const std::function<void(int)>& step, LangKey none_key) {
  int checked = 0;
  for (int row = 0; row < RowCount(); ++row) {
    if (!m_list.GetCheck(row)) continue;
    ++checked;
    step(row);
  }
  if (checked == 0) zq::ui::MessageBox(this, LangText(none_key), LangText("CAPTION_ERROR"_key));
}

void CTollanDlg::OnBatchReboot() {
  if (zq::ui::MessageBox(this, LangText("MSGTIP38"_key), LangText("TEXT21"_key), zq::ui::MB_YESNO) != zq::ui::IDYES) return;
  ForEachCheckedRow([this](int row) { OnRebootDevice(row); }, "MSGTIP16"_key);
}

int CTollanDlg::SyncDeviceTime(int row) {
  DeviceRowStruct* record = LoggedInRow(row, "MSGTIP22"_key);
  if (record == nullptr) return 0;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (ZQ_NETSDK_IPC_SystemControl(record->LoginHandle, kCommandSyncTime, 0, TimeSyncText(local).c_str()) != 0) {
    SetRowStatus(row, LangText("MSGTIP36"_key));
  }
  return 0;
}

void CTollanDlg::OnBatchSyncTime() {
  ForEachCheckedRow([this](int row) { SyncDeviceTime(row); }, "MSGTIP17"_key);
}

}  // namespace tollan
