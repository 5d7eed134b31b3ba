// The main window's configuration files: upload of a configuration file to the
// checked devices, download of their configurations, the automatic upload of a
// default configuration after login, the customer device-type file and the P2P
// vendor files. UI thread only.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_work/config_files.h"
#include "tollan/device_work/fixed_bodies.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

// Ties a menu command to the filter of its open dialog and the prefix of its uploaded copy.
// RegisterConfigCommands loops over the table and OnUploadP2PVendorFile looks its row up by
// command, so a further vendor needs only another row here.
struct VendorFile {
  int command;
  const wchar_t* filter;
  // Goes in front of the chosen file's own name: a.txt picked under ID_UPLOAD_TUTK is copied as
  // tutk_a.txt.
  const char* prefix;
};
constexpr VendorFile kVendorFiles[] = {
    {ID_UPLOAD_DANALE, L"DANALE CONFIG Files(*.conf)|*.conf|All Files(*.*)|*.*", "danale_"},
    {ID_UPLOAD_GOOLINK, L"GOOLINK CONFIG Files(*.goolink)|*.goolink|All Files(*.*)|*.*", "goolink_"},
    {ID_UPLOAD_CLOSELI, L"CLOSELI CONFIG Files(*.conf)|*.conf|All Files(*.*)|*.*", "closeli_"},
    {ID_UPLOAD_TUTK, L"TUTK CONFIG Files(*.txt)|*.txt|All Files(*.*)|*.*", "tutk_"},
};

std::string PathText(const std::wstring& path) { return zq::WideToUtf8(path); }

}  // namespace

void CTollanDlg::RegisterConfigCommands() {
  OnCommandId(IDC_BTN_BROWSER_CFG, [this] { OnBrowseConfigFile(); });
  OnCommandId(IDC_BTN_UPLOAD_CFG, [this] { OnUploadConfig(); });
  OnCommandId(ID_BATCH_DOWNLOAD_CFG, [this] { OnBatchDownloadConfig(); });
  OnCommandId(IDC_BTN_BROWSER_DEFAULTCFG, [this] { OnAutoUploadDefaultConfig(); });
  // The handlers keep a reference to v, which stays valid because kVendorFiles has static storage
  // and outlives them.
  for (const VendorFile& v : kVendorFiles) OnCommandId(v.command, [this, &v] { OnUploadP2PVendorFile(v.command); });
}

void CTollanDlg::OnBrowseConfigFile() {
  std::wstring path =
      zq::ui::ChooseOpenFile(this, L"", m_param.m_strUploadCfgFileName, L"File(*.xml)|*.xml|All Files(*.*)|*.*");
  // An empty path means nothing was chosen; the edit field and the saved setting then keep their
  // old value.
  if (path.empty()) return;
  SetControlText(IDC_EDIT_FILE_CFG, path);
  m_param.m_strUploadCfgFileName = path;
  m_param.Save();
}

// 0 only when the upload is on its way: the automatic upload notes a device as
// served only then, so that its next login tries again.
int CTollanDlg::UploadConfig(DeviceRowStruct* record, const std::wstring& path) {
  if (record == nullptr) return -1;
  // An offline device is passed over without a row text, while one that is online but has no
  // usable login gets a message.
  if (record->Online == 0) return 1;
  // Zero stands for no login, or one still on its way after ReloginDevice; a negative value is the
  // result of a failed login, which OnLoginResult stores in the same field.
  if (record->LoginHandle <= 0) {
    SetRowStatusByRecord(record, LangText("MSGTIP20"_key));
    return 1;
  }
  int result = ZQ_NETSDK_IPC_SetConfigFile(record->LoginHandle, PathText(path).c_str());
  SetRowStatusByRecord(record, LangText(result != 0 ? "MSGTIP31"_key : "MSGTIP32"_key));
  return result != 0 ? 1 : 0;
}

int CTollanDlg::UploadConfigByRow(int row, const std::wstring& path) { return UploadConfig(GetRowRecord(row), path); }

void CTollanDlg::OnUploadConfig() {
  const std::wstring path = GetItemText(IDC_EDIT_FILE_CFG);
  // The lambda drops the result of each upload, so this box depends only on the return value of
  // ForEachCheckedRow; a device's own failure shows in its row.
  if (ForEachCheckedRow([&](int row) { UploadConfigByRow(row, path); }) == 0)
    zq::ui::MessageBox(this, LangText("MSGTIP25"_key), LangText("CAPTION_ERROR"_key));
}

int CTollanDlg::DownloadConfig(int row) {
  DeviceRowStruct* record = GetRowRecord(row);
  if (record == nullptr || record->Online == 0) return 0;
  if (record->LoginHandle <= 0) {
    SetRowStatus(row, LangText("MSGTIP21"_key));
    return 0;
  }
  // The stem is built from serial number and IP address and may be missing; the path then stays
  // empty and takes the same error branch as a file that could not be created.
  std::optional<std::string> stem =
      DownloadedConfigStem(FieldText(record->Entry.SerialNumber), FieldText(record->Entry.LANConfig.IPAddress));
  const std::string path = stem ? CreateDownloadedConfigFile(ConfigDownloadFolder(), *stem) : "";
  if (path.empty()) {
    DebugLog("DownloadConfig(): no file name for serial %s\n", record->Entry.SerialNumber);
    SetRowStatus(row, LangText("MSGTIP33"_key));
    return 0;
  }
  // The SDK writes the download in place of the empty file made for it.
  int result = ZQ_NETSDK_IPC_GetConfigFile(record->LoginHandle, path.c_str());
  if (result != 0) {
    // The SDK refused the request, so the empty file made for the download is taken away again.
    std::remove(path.c_str());
  } else {
    // Filed under the login handle, because OnStatusEvent later reports the end or failure of the
    // download with nothing but that handle.
    m_configDownloads.Started(record->LoginHandle, path);
  }
  SetRowStatus(row, LangText(result != 0 ? "MSGTIP33"_key : "MSGTIP18"_key));
  return 0;
}

void CTollanDlg::OnBatchDownloadConfig() {
  if (ForEachCheckedRow([&](int row) { DownloadConfig(row); }) == 0)
    zq::ui::MessageBox(this, LangText("MSGTIP26"_key), LangText("CAPTION_ERROR"_key));
}

void CTollanDlg::OnAutoUploadDefaultConfig() {
  std::wstring path =
      zq::ui::ChooseOpenFile(this, L"", L"", L"Config File(config*.xml)|config*.xml|All XML Files(*.xml)|*.xml");
  if (path.empty()) return;
  // The check comes before the edit field changes, so a rejected file leaves the earlier default
  // in use.
  if (CheckConfigFile(PathText(path)) == 0) {
    zq::ui::MessageBox(this, LangText("STR_XML_ERROR"_key), LangText("CAPTION_ERROR"_key));
    return;
  }
  SetControlText(IDC_EDIT_FILE_DEFAULTCFG, path);
  {
    // The noted states belong to the previous default file. Without the clearing, a device at
    // state 2 would never get the new one. The lock ends with this block because
    // AutoUploadDefaultConfig takes it again for each row.
    zq::AutoLock lock(m_csAutoUpload);
    m_mapAutoUpload.clear();
  }
  // Reads the path back from the edit field, which therefore has to be set first. All rows are
  // tried here, without the device type test that CheckAutoUpload makes after a login.
  for (int row = 0; row < RowCount(); ++row) AutoUploadDefaultConfig(row, GetRowRecord(row));
}

void CTollanDlg::CheckAutoUpload(int login_handle) {
  int row = FindRowByHandle(login_handle);
  if (row < 0) return;
  DeviceRowStruct* record = GetRowRecord(row);
  if (std::strstr(record->Entry.DeviceType, "REZ-IRARU") != nullptr) AutoUploadDefaultConfig(row, record);
}

// Sends the default configuration to one device unless its serial number is already at state 2.
// The lock covers only the two map accesses, so file work and the SDK call run without it. A
// missing or invalid default file ends the method silently.
void CTollanDlg::AutoUploadDefaultConfig(int row, DeviceRowStruct* record) {
  if (record == nullptr || row < 0) return;
  const std::string serial = FieldText(record->Entry.SerialNumber);
  {
    zq::AutoLock lock(m_csAutoUpload);
    auto it = m_mapAutoUpload.find(serial);
    // Only state 2, set by OnStatusEvent when an upload has ended, stops a further upload. A
    // device left at 0, say because the connection dropped midway, is sent the file again at its
    // next login.
    if (it != m_mapAutoUpload.end() && it->second == 2) return;
  }
  const std::string path = PathText(GetItemText(IDC_EDIT_FILE_DEFAULTCFG));
  std::string oem_path;
  // What gets uploaded is the file MakeOemDefaultConfig derives from the default, not the chosen
  // file itself.
  if (path.empty() || CheckConfigFile(path) == 0 || MakeOemDefaultConfig(path, &oem_path) == 0) return;
  if (UploadConfigByRow(row, zq::Utf8ToWideLenient(oem_path)) != 0) return;
  zq::AutoLock lock(m_csAutoUpload);
  // State 0 means sent but not yet ended. emplace leaves an existing entry as it is.
  m_mapAutoUpload.emplace(serial, 0);
}

void CTollanDlg::SendOemDeviceType(DeviceRowStruct* record) {
  const std::string model = zq::WideToAnsi(CEditExEx::TrimBlanks(GetItemText(IDC_EDIT_DEV_CUST_TYPE)));
  if (model.empty() || record == nullptr) return;
  IpcSearchStruct entry;
  // Works on a copy of the search table's entry, found by TableIndex, rather than on the record's
  // own Entry.
  if (!m_table->CopyEntry(record->TableIndex, &entry)) return;
  // A device whose type already contains the model is left alone: with model AB, a device of type
  // X-AB-2 gets no upload. This keeps repeated video info events from sending the file each time.
  if (record->Online == 0 || std::strstr(entry.DeviceType, model.c_str()) != nullptr) return;
  std::string path;
  if (WriteOemDeviceTypeFile(OemTypeSetText(model), &path)) UploadConfig(record, zq::Utf8ToWideLenient(path));
}

// Gives -1 for a serial number with no automatic upload noted, 0 for one sent and 2 for one ended.
int CTollanDlg::AutoUploadStateOf(const std::string& serial) {
  zq::AutoLock lock(m_csAutoUpload);
  auto it = m_mapAutoUpload.find(serial);
  return it == m_mapAutoUpload.end() ? -1 : it->second;
}

void CTollanDlg::OnUploadP2PVendorFile(int command) {
  // Acts on the first selected row, unlike the configuration upload and download, which go through
  // the checked rows.
  int row = m_list.GetNextSelected(-1);
  DeviceRowStruct* record = row < 0 ? nullptr : GetRowRecord(row);
  auto vendor = std::find_if(std::begin(kVendorFiles), std::end(kVendorFiles),
                             [command](const VendorFile& v) { return v.command == command; });
  if (record == nullptr || vendor == std::end(kVendorFiles)) return;
  std::wstring chosen = zq::ui::ChooseOpenFile(this, L"", L"", vendor->filter);
  if (chosen.empty()) return;
  std::string data, target;
  const std::string name = std::filesystem::path(PathText(chosen)).filename().string();
  // The SDK is given the prefixed copy, so the chosen file stays untouched under its own name.
  if (!zq::ReadWholeFile(PathText(chosen), &data) || !WriteUploadFile(vendor->prefix + name, data, &target)) {
    DebugLog("OnUploadP2PVendorFile(): cannot copy %s\n", PathText(chosen).c_str());
    return;
  }
  if (record->LoginHandle > 0) ZQ_NETSDK_IPC_UploadOEMAppFile(record->LoginHandle, target.c_str());
}

}  // namespace tollan
