// The device list's export (spreadsheet and XML, the checked rows in list order)
// and the import of an XML list, which replaces the search table and the rows.
// UI thread only.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/ui/common_dialogs.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_list/device_list_file.h"
#include "tollan/device_list/device_list_xlsx.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

constexpr wchar_t kXmlFilter[] = L" (*.xml)|*.xml";
constexpr wchar_t kSpreadsheetFilter[] = L" (*.xlsx)|*.xlsx";

std::vector<ExportedDevice> CheckedDevices(CTollanDlg& dlg) {
  std::vector<ExportedDevice> devices;
  CReportCtrl& list = dlg.DeviceList();
  for (int row = 0; row < dlg.RowCount(); ++row) {
    const DeviceRowStruct* record = list.GetCheck(row) ? dlg.GetRowRecord(row) : nullptr;
    if (record != nullptr) devices.push_back({record->Entry, list.GetItemText(row, kColVersion)});
  }
  return devices;
}

std::wstring LocalTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  wchar_t text[32];
  std::swprintf(text, 32, L"%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
  return text;
}

void ShowExportResult(CTollanDlg& dlg, bool ok, const std::string& reason) {
  std::wstring text = LangText(ok ? "EXPORT_OK"_key : "EXPORT_FAILED"_key);
  if (!ok) {
    DebugLog("device list export failed: %s\n", reason.c_str());
    text += L"\r\n" + zq::Utf8ToWideLenient(reason);
  }
  zq::ui::MessageBox(&dlg, text, L"", zq::ui::MB_OK);
}

LangKey RefusalKey(DeviceListError error) {
  switch (error) {
    case DeviceListError::kUnreadable:
      return "IMPORT_UNREADABLE"_key;
    case DeviceListError::kTooLarge:
      return "IMPORT_TOO_LARGE"_key;
    case DeviceListError::kDamaged:
      return "IMPORT_DAMAGED"_key;
    case DeviceListError::kEncoding:
      return "IMPORT_ENCODING"_key;
    case DeviceListError::kNotDeviceList:
    case DeviceListError::kNone:
      break;
  }
  return "IMPORT_NOT_DEVICE_LIST"_key;
}

}  // namespace

void CTollanDlg::OnExportExcel() {
  if (CheckBatchSelection() == 0) return;
  std::wstring path = zq::ui::ChooseSaveFile(this, L"", L"IPC EXPORT.xlsx", kSpreadsheetFilter);
  if (path.empty()) return;
  std::string reason;
  bool ok = WriteDeviceListSpreadsheet(zq::WideToUtf8(path), CheckedDevices(*this), &reason);
  ShowExportResult(*this, ok, reason);
}

void CTollanDlg::OnExportXml() {
  if (CheckBatchSelection() == 0) return;
  std::wstring path = zq::ui::ChooseSaveFile(this, L"", L"IPC EXPORT " + LocalTimeStamp() + L".xml", kXmlFilter);
  if (path.empty()) return;
  bool ok = zq::WriteFileAtomically(zq::WideToUtf8(path), BuildDeviceListXml(CheckedDevices(*this)));
  ShowExportResult(*this, ok, ok ? "" : std::strerror(errno));
}

// The file is read and checked first: a file that is refused changes nothing.
void CTollanDlg::OnImportXml() {
  std::wstring path = zq::ui::ChooseOpenFile(this, L"", L"IPC EXPORT .xml", kXmlFilter);
  if (path.empty()) return;
  DeviceListImport list = ReadDeviceListFile(zq::WideToUtf8(path));
  if (list.error != DeviceListError::kNone) {
    DebugLog("device list import refused (%d) at %d:%d: %s\n", static_cast<int>(list.error), list.line, list.column,
             list.detail.c_str());
    std::wstring text = LangText(RefusalKey(list.error));
    // The detail is the system's or the parser's own text, or an encoding's name.
    const std::wstring detail = zq::Utf8ToWideLenient(list.detail);
    if (list.line > 0) {
      text += L"\r\n" + LangFormat("IMPORT_WHERE"_key, {std::to_wstring(list.line), std::to_wstring(list.column), detail});
    } else if (!detail.empty()) {
      text += L"\r\n" + detail;
    }
    zq::ui::MessageBox(this, text + L"\r\n" + LangText("IMPORT_LIST_KEPT"_key), LangText("CAPTION_ERROR"_key),
                       zq::ui::MB_OK | zq::ui::MB_ICONERROR);
    return;
  }

  m_pPreview->StopAllPreview();
  ZQ_NETSDK_IPC_LogoutAll();
  // A running search ends as by its button: the rows it found point into the
  // table the import refills, so they go with the others.
  if (m_bSearching) OnSearchButton();
  DeleteAllRows();
  m_nRowCount = 0;
  SetItemCheck(IDC_CHECK_ALL, 0);
  ReplaceListWith(list.entries);
  if (list.passed_over > 0) {
    DebugLog("device list import: %d devices past the first %d passed over\n", list.passed_over, kMaxImportedDevices);
    zq::ui::MessageBox(this, LangText("IMPORT_TOO_MANY"_key) + L" " + std::to_wstring(list.passed_over), L"",
                       zq::ui::MB_OK | zq::ui::MB_ICONWARNING);
  }
}

void CTollanDlg::ReplaceListWith(const std::vector<IpcSearchStruct>& entries) {
  m_table->Reset();
  std::vector<std::pair<int, DeviceRowStruct*>> added;
  for (const IpcSearchStruct& entry : entries) {
    int index = m_table->Append(entry);
    if (index < 0) break;
    auto* record = new DeviceRowStruct();
    std::memset(record, 0, sizeof(*record));
    record->TableIndex = index;
    record->Entry = entry;
    int row = InsertRowAt(index, record);
    FillRowText(row, &record->Entry);
    added.emplace_back(row, record);
  }
  m_nRowCount = m_table->Count();
  // The imported entries carry no account: the settings' default one is used.
  LoginDevices(added);
}

}  // namespace tollan
