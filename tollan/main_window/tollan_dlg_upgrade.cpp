// The main window's firmware upgrade: the firmware file and folder fields (browse
// buttons and dropped paths), the upgrade of the checked devices by one file or by
// the file of each device's model in a folder, the clear-configuration firmware,
// and the upgrade-running state that timer 1002 ends. UI thread only.
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/ui/file_drop.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_work/firmware_files.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

// Looked for in the program's own folder, so it has to lie there under exactly this name.
constexpr char kClearConfigFirmware[] = "firmware_clean_all_cust.bin";

// The controls hold wide text while the path helpers and the SDK's upgrade call take narrow
// strings, so paths go through this one conversion to UTF-8.
std::string PathText(const std::wstring& path) { return zq::WideToUtf8(path); }

}  // namespace

void CTollanDlg::RegisterUpgradeCommands() {
  OnCommandId(IDC_BTN_BROWSER, [this] { OnBrowseFirmware(); });
  OnCommandId(IDC_BTN_BROWSER2, [this] { OnBrowseFirmwareFolder(); });
  OnCommandId(IDC_BTN_UPGRADE, [this] { OnUpgradeFile(); });
  OnCommandId(IDC_BTN_UPGRADE_DIR, [this] { OnUpgradeFolder(); });
  OnCommandId(IDC_BTN_CLEAR_ALL_CUST, [this] { OnClearCustomConfig(); });
}

// Paths dropped on the main window, its path boxes included, go to the firmware and configuration fields.
void CTollanDlg::AcceptDroppedPaths() {
  zq::ui::AcceptDroppedFiles(this, [this](const std::wstring& path) { OnDropPath(path); });
}

void CTollanDlg::OnDropPath(const std::wstring& dropped) {
  // Cut to 260 characters before it is classified, so that the folder test and the file type are
  // judged on the same text the field will show.
  std::wstring path = dropped.substr(0, 260);
  switch (ClassifyDroppedPath(PathText(path), zq::FolderExists(PathText(path)))) {
    case DroppedPath::kFirmwareFolder:
      SetControlText(IDC_EDIT_FILE_DIR, path);
      break;
    case DroppedPath::kFirmwareFile:
      SetControlText(IDC_EDIT_FILE, path);
      break;
    case DroppedPath::kConfigFile:
      SetControlText(IDC_EDIT_FILE_CFG, path);
      break;
    case DroppedPath::kIgnored:
      break;
  }
}

void CTollanDlg::OnBrowseFirmware() {
  std::wstring path =
      zq::ui::ChooseOpenFile(this, L"", m_param.m_strUpgradeFileName, L"File(*.bin)|*.bin|All Files(*.*)|*.*");
  if (path.empty()) return;
  SetControlText(IDC_EDIT_FILE, path);
  m_param.m_strUpgradeFileName = path;
  m_param.Save();
}

void CTollanDlg::OnBrowseFirmwareFolder() {
  std::wstring folder;
  if (!BrowseForFolder(this, m_param.m_strUpgradePath, &folder, LangText("TEXT22"_key))) return;
  SetControlText(IDC_EDIT_FILE_DIR, folder);
  m_param.m_strUpgradePath = folder;
  m_param.Save();
}

// Asks one device to start its upgrade. The return value is 0 on every path, so the outcome shows
// only in the row's status and in Upgrading, which OnUpgradeTimer polls. A row with no record, or
// marked offline, is passed over without a status.
int CTollanDlg::UpgradeByFile(int row, const std::wstring& path) {
  DeviceRowStruct* record = GetRowRecord(row);
  if (record == nullptr || record->Online == 0) return 0;
  if (record->LoginHandle <= 0) {
    SetRowStatus(row, LangText("MSGTIP19"_key));
    return 0;
  }
  // Zero from the SDK counts as started. Upgrading is set only then, since a row marked without a
  // running upgrade would hold the whole window in the upgrading state.
  if (ZQ_NETSDK_IPC_Upgrade(record->LoginHandle, PathText(path).c_str()) == 0) {
    record->Upgrading = 1;
    SetRowStatus(row, LangText("MSGTIP29"_key));
  } else {
    SetRowStatus(row, LangText("MSGTIP30"_key));
  }
  return 0;
}

// Picks the file by the row's model and leaves the online and login checks to UpgradeByFile. The
// model comes from the search entry's DeviceType, yet a row whose DevVersion is still empty is
// turned away first, with a status of its own.
int CTollanDlg::UpgradeByFolder(int row, const std::wstring& folder) {
  DeviceRowStruct* record = GetRowRecord(row);
  if (record == nullptr) return 0;
  if (record->DevVersion[0] == '\0') {
    SetRowStatus(row, LangText("MSGTIP28"_key));
    return 0;
  }
  const std::string model = FirmwareModelName(FieldText(record->Entry.DeviceType));
  FirmwareChoice choice = ChooseFirmwareFile(PathText(folder), model);
  if (choice.matches.size() > 1)
    DebugLog("UpgradeByFolder(): %zu firmware files fit model %s, %s taken\n", choice.matches.size(), model.c_str(),
             choice.matches.back().c_str());
  if (choice.kind == FirmwareChoice::kNone) {
    SetRowStatus(row, LangText("MSGTIP27"_key));
    return 0;
  }
  return UpgradeByFile(row, zq::Utf8ToWideLenient(choice.path));
}

// The result counts the rows visited, not the upgrades started, so callers can tell an empty
// selection (0) from devices that refused. step must not add or delete rows, as that would shift
// the indexes still to come.
int CTollanDlg::ForEachCheckedRow(const std::function<void(int)>& step) {
  int checked = 0;
  for (int row = 0; row < RowCount(); ++row) {
    if (!m_list.GetCheck(row)) continue;
    step(row);
    ++checked;
  }
  return checked;
}

// Starts the upgrade of every checked row with step; false when no row is checked.
bool CTollanDlg::UpgradeCheckedRows(const std::function<void(int)>& step) {
  if (ForEachCheckedRow(step) == 0) return false;
  // Set even when no checked device started its upgrade; the first tick, about a second later,
  // then finds no row upgrading and clears the state again.
  m_bUpgrading = 1;
  SetTimer(kTimerUpgrade, 1000);
  return true;
}

void CTollanDlg::OnUpgradeFile() {
  if (m_bUpgrading) {
    zq::ui::MessageBox(this, LangText("MSGTIP37"_key), LangText("CAPTION_ERROR"_key));
    return;
  }
  const std::wstring path = GetItemText(IDC_EDIT_FILE);
  if (path.empty() || !zq::PathExists(PathText(path)) || zq::FolderExists(PathText(path))) {
    zq::ui::MessageBox(this, LangText("MSGTIP27"_key), LangText("CAPTION_ERROR"_key));
    return;
  }
  if (!UpgradeCheckedRows([&](int row) { UpgradeByFile(row, path); }))
    zq::ui::MessageBox(this, LangText("MSGTIP24"_key), LangText("CAPTION_ERROR"_key));
}

void CTollanDlg::OnUpgradeFolder() {
  if (m_bUpgrading) {
    zq::ui::MessageBox(this, LangText("MSGTIP37"_key), LangText("CAPTION_ERROR"_key));
    return;
  }
  const std::wstring folder = GetItemText(IDC_EDIT_FILE_DIR);
  if (folder.empty()) {
    zq::ui::MessageBox(this, LangText("TEXT20"_key), LangText("CAPTION_ERROR"_key));
    return;
  }
  // The folder is read from the field once, but the file is chosen anew for each row, so one run
  // can serve devices of several models.
  if (!UpgradeCheckedRows([&](int row) { UpgradeByFolder(row, folder); }))
    zq::ui::MessageBox(this, LangText("MSGTIP24"_key), LangText("CAPTION_ERROR"_key));
}

void CTollanDlg::OnClearCustomConfig() {
  const std::wstring path = zq::Utf8ToWideLenient(zq::ProgramFolder() + "/" + kClearConfigFirmware);
  if (ForEachCheckedRow([&](int row) { UpgradeByFile(row, path); }) == 0)
    zq::ui::MessageBox(this, LangText("MSGTIP13"_key), LangText("CAPTION_ERROR"_key));
}

}  // namespace tollan
