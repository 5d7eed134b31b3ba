// The main window's search: starting and stopping it, the discovery senders,
// the device list's columns and rows, and the timer jobs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/dialogs/print_dlg.h"
#include "tollan/discovery/discovery_messages.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/column_fit.h"

namespace tollan {
namespace {

struct ColumnSpec {
  LangKey key;
  int width;
  const wchar_t* usual;  // content the column shows whole
};
constexpr ColumnSpec kColumns[] = {
    {"IP"_key, 120, L"255.255.255.255"},     {"HTTP_PORT"_key, 40, L"65535"},
    {"MODEL"_key, 80, L"NVS-IPC-S200"},      {"SN"_key, 130, L"ABCDEF0123456789"},
    {"MAC"_key, 120, L"AA:BB:CC:DD:EE:FF"},  {"P2PID"_key, 200, L"ABCD-123456-ABCDE"},
    {"PREVIEW"_key, 0, L""},                 {"VERSIONNUMBER"_key, 360, L""},
    {"STATE"_key, 200, L""},
};

constexpr int kCommandDayMode = 1046;
constexpr int kCommandSetVideoCapture = 524;

void UpperCase(char* text, size_t capacity) {
  for (size_t i = 0; i < capacity && text[i] != '\0'; ++i)
    text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

}  // namespace

// ---- rows ----

DeviceRowStruct* CTollanDlg::GetRowRecord(int row) {
  auto it = m_rows.find(m_list.GetItemData(row));
  return it == m_rows.end() ? nullptr : it->second.get();
}

int CTollanDlg::RowCount() { return m_list.GetItemCount(RC_ITEM_ALL); }

int CTollanDlg::AppendRow(DeviceRowStruct* record) { return InsertRowAt(m_list.GetItemCount(RC_ITEM_ALL), record); }

int CTollanDlg::InsertRowAt(int position, DeviceRowStruct* record) {
  uintptr_t id = m_nNextRowId++;
  m_rows[id].reset(record);
  int row = m_list.InsertItem(position, L"");
  m_list.SetItemData(row, id);
  ShowRowCount();
  return row;
}

void CTollanDlg::DeleteAllRows() {
  // The label and the QR window follow their row, and go with it.
  if (m_pPrintDlg) m_pPrintDlg->SetDevice(nullptr);
  HideQrWindow();
  m_list.DeleteItems(RC_ITEM_ALL);
  m_rows.clear();
  m_readBackTimes.ForgetAll();  // its keys are the records just deleted
  // Logins not started yet are dropped: a new search's logins would queue behind
  // them. Those running find no row and are logged out when they answer.
  if (m_pLogins) {
    const size_t dropped = m_pLogins->DropQueued();
    if (dropped > 0) DebugLog("DeleteAllRows: %zu queued logins dropped\n", dropped);
  }
  m_mapPendingLogin.clear();
  m_heldEvents.clear();
  ShowRowCount();
}

int CTollanDlg::FindRowByHandle(int login_handle) {
  if (login_handle <= 0) return -1;  // failed logins keep their (non-positive) result
  for (int row = 0; row < RowCount(); ++row) {
    DeviceRowStruct* record = GetRowRecord(row);
    if (record != nullptr && record->LoginHandle == login_handle) return row;
  }
  return -1;
}

void CTollanDlg::InitDeviceColumns(const CLanguage* language) {
  if (language == nullptr) language = CLanguage::GetInstance();
  std::wstring header;
  for (const ColumnSpec& c : kColumns) {
    int width = c.width;
    if (c.key == "PREVIEW"_key) width = m_nCompactLayout ? 60 : 0;
    width = FitColumnWidth(m_list.Window(), width, language->GetText(c.key), c.usual, &c == &kColumns[0]);
    header += language->GetText(c.key) + L"," + std::to_wstring(width) + L";";
  }
  m_list.SetColumnHeader(header);
  m_list.SetCheckboxMode(1);
  m_list.SetEditable(TRUE);
  m_list.SetGridLines(TRUE);
  m_list.m_mapEditableColumns[kColSerial] = 0;
  m_list.m_mapEditableColumns[kColP2pId] = 0;
  m_list.m_bSortable = 1;
}

void CTollanDlg::SetCellText(int row, int column, const std::wstring& text) {
  if (m_list.GetItemText(row, column) == text) return;
  m_list.SetItemText(row, column, text);
  // A row shows what its record now holds (a new address): so does its label.
  if (m_pPrintDlg && m_pPrintDlg->Device() != nullptr && m_pPrintDlg->Device() == GetRowRecord(row))
    m_pPrintDlg->Repaint();
}

void CTollanDlg::FillRowText(int row, IpcSearchStruct* entry) {
  SetCellText(row, kColIp, zq::AnsiToWide(FieldText(entry->LANConfig.IPAddress)));
  SetCellText(row, kColHttpPort, std::to_wstring(static_cast<uint32_t>(entry->StreamAccess.WEBPort)));
  UpperCase(entry->SerialNumber, sizeof(entry->SerialNumber));
  SetCellText(row, kColSerial, zq::AnsiToWide(FieldText(entry->SerialNumber)));
  SetCellText(row, kColMac, zq::AnsiToWide(FieldText(entry->LANConfig.MacAddress)));
  SetCellText(row, kColP2pId, zq::AnsiToWide(FieldText(entry->P2PID)));
  SetCellText(row, kColModel, zq::AnsiToWide(ModelText(FieldText(entry->DeviceType).c_str())));
  UpperCase(entry->Adapter, sizeof(entry->Adapter));
}

// The rows are counted, not the table's entries: an entry that got no row is not shown.
void CTollanDlg::ShowDeviceCount(int) { ShowRowCount(); }

void CTollanDlg::ShowRowCount() {
  const LangKey key = m_bSearching ? "TEXT35"_key : "TEXT34"_key;
  SetControlText(IDC_STATIC_SEARCH, LangText(key) + L" " + std::to_wstring(RowCount()));
}

// ---- search ----

void CTollanDlg::OnSearchButton() {
  if (m_bSearching) {
    KillTimer(kTimerMerge);
    // The search is off even when its thread did not end in time.
    StopSearchThread();
    KillTimer(kTimerSearch);
    // What the thread found since the last merge tick is listed too: a search
    // stopped before its first tick would leave the list empty under a count.
    MergeTableIntoRows(*m_table, *this, &m_nRowCount);
    SetControlText(IDC_BTN_SEARCH, LangText("STARTSEARCH"_key));
    m_bSearching = 0;
    ShowRowCount();
    return;
  }
  DeleteAllRows();
  ZQ_NETSDK_IPC_LogoutAll();
  m_nRowCount = 0;
  SetItemCheck(IDC_CHECK_ALL, 0);
  m_pPreview->StopAllPreview();
  StartSearch();
  SetTimer(kTimerMerge, 1000);
  m_bSearching = 1;
  SetControlText(IDC_BTN_SEARCH, LangText("STOPSEARCH"_key));
  ShowRowCount();
}

void CTollanDlg::OnAdapterChanged() {
  if (m_bSearching) OnSearchButton();
  m_autoStop.Enable();
  OnSearchButton();
}

int CTollanDlg::StartSearch() {
  DebugLog("CTollanDlg::StartSearch()\n");
  std::memset(m_szHostNet, 0, sizeof(m_szHostNet));
  int result = -1;
  if (StartSearchThread() == 1) {
    if (m_bQuickSearch) DebugLog("QUICKSERARCH VERSION. send broardcast message in each 100 ms\n");
    SetTimer(kTimerSearch, m_bQuickSearch ? 100 : 1000);
    result = 0;
  }
  HideQrWindow();
  return result;
}

int CTollanDlg::StartSearchThread() {
  if (m_search.IsRunning()) {
    DebugLog("CTollanDlg::StartSearchThread: SearchIPCThread has run.\n");
    return 0;
  }
  m_table->Reset();
  // The adapter choice is read here, on the UI thread, and handed to the thread.
  auto choice = static_cast<uint32_t>(ComboGetCurSelData(IDC_COMBO_NETCARD));
  // The thread shares the table, so that one left running after its stop never
  // writes into freed memory, and merges into this search's round only.
  std::shared_ptr<CDeviceTable> table = m_table;
  const uint64_t round = table->Round();
  bool started =
      m_search.Start(choice, [table, round](const char* text, int length, const std::string& adapter, uint32_t source) {
        MergeSearchReply(*table, text, length, adapter.c_str(), source, round);
      });
  return started ? 1 : 0;
}

int CTollanDlg::StopSearchThread() {
  if (!m_search.IsRunning()) {
    DebugLog("CTollanDlg::StopSearchThread: SearchIPCThread hasn't run.\n");
    return 0;
  }
  const bool ended = m_search.Stop();
  // A thread that did not end hands what it still hears to nobody.
  m_table->EndRound();
  return ended ? 1 : 0;
}

int CTollanDlg::SendSearchMessage(int code, const char* body) {
  std::string text = BuildSearchMessage(code, body);
  if (!m_search.Post(text)) BroadcastOnAllAdapters(text);
  return 0;
}

int CTollanDlg::SendToTableEntry(int index, const IpcSearchStruct* entry, size_t size, int code, int repeat) {
  if (index < 0 || index >= m_table->Count()) return -1;
  if (entry == nullptr || size < sizeof(IpcSearchStruct)) return -2;
  IpcSearchStruct current;
  if (!m_table->CopyEntry(index, &current)) return -1;
  m_table->ReleaseAddress(InetAddr(current.LANConfig.IPAddress));
  m_table->ReplaceEntry(index, *entry);
  m_table->ReserveAddress(InetAddr(entry->LANConfig.IPAddress));
  std::string body = code == kSearchCodeSet ? BuildLanConfigBody(entry->SerialNumber, entry->LANConfig)
                                            : BuildSerialBody(entry->SerialNumber);
  for (int i = 0; i < repeat; ++i) SendSearchMessage(code, body.c_str());
  return 0;
}

int CTollanDlg::SendLanConfig(int index, const IpcSearchStruct* entry, size_t size) {
  return SendToTableEntry(index, entry, size, kSearchCodeSet, 1);
}

int CTollanDlg::SendRestoreDefault(int index, const IpcSearchStruct* entry, size_t size) {
  return SendToTableEntry(index, entry, size, kSearchCodeRestore, 3);
}

int CTollanDlg::SendReboot(int index, const IpcSearchStruct* entry, size_t size) {
  return SendToTableEntry(index, entry, size, kSearchCodeReboot, 1);
}

int CTollanDlg::SendExtensionConfig(const char* serial, const ExtensionConfigStruct& ext) {
  return SendSearchMessage(kSearchCodeSet, BuildExtensionBody(serial, ext).c_str());
}

void CTollanDlg::FillDefaultLan(int row) {
  DeviceRowStruct* record = GetRowRecord(row);
  if (record == nullptr) return;
  LanConfigStruct& lan = record->Entry.LANConfig;
  lan.DHCP = 1;
  if (std::strcmp(lan.IPAddress, "0.0.0.0") == 0) {
    CopyText(lan.IPAddress, "192.168.0.123");
    CopyText(lan.Netmask, "255.255.255.0");
    CopyText(lan.Gateway, "192.168.0.1");
  }
  int result = SendLanConfig(record->TableIndex, &record->Entry, sizeof(record->Entry));
  if (result != 0) DebugLog("set IPC %s failed. error = %ld\n", record->Entry.SerialNumber, static_cast<long>(result));
}

// ---- timers ----

void CTollanDlg::OnMergeTimer() {
  MergeTableIntoRows(*m_table, *this, &m_nRowCount);
  if (m_autoStop.Tick()) {
    KillTimer(kTimerMerge);
    OnSearchButton();
  }
}

void CTollanDlg::OnUpgradeTimer() {
  for (int row = 0; row < RowCount(); ++row) {
    DeviceRowStruct* record = GetRowRecord(row);
    if (record != nullptr && record->Upgrading) return;
  }
  KillTimer(kTimerUpgrade);
  m_bUpgrading = 0;
}

// A request the device never answered is dropped, and its row says so.
void CTollanDlg::OnSnapshotTimer() {
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (int row = 0; row < RowCount(); ++row) {
    DeviceRowStruct* record = GetRowRecord(row);
    if (record != nullptr && ExpireSnapshotRequest(record, now)) SetRowStatus(row, LangText("SNAPPING_TIMEOUT"_key));
  }
}

void CTollanDlg::OnDayNightTimer() {
  for (int row = 0; row < RowCount(); ++row) {
    DeviceRowStruct* record = GetRowRecord(row);
    if (record == nullptr || record->DayNightStep < 2) continue;
    int handle = record->LoginHandle;
    if (ZQ_NETSDK_IPC_SystemControl(handle, kCommandDayMode, 0, "<REQUEST_PARAM Mode=\"DayMode\" />\n") != 0)
      SetRowStatusByHandle(handle, "MSG_SET_IRCUT_FAILED"_key);
    ZQ_NETSDK_VIDEO_CAPTURE capture;
    static_assert(sizeof(capture) == sizeof(record->SavedVideoCapture));
    std::memcpy(&capture, record->SavedVideoCapture, sizeof(capture));
    char* xml = ZQ_NETSDK_IPC_XMLGET_VideoCaptureConfig(&capture);
    int result = xml == nullptr ? -1
                                : ZQ_NETSDK_IPC_SetDVRConfig(handle, kCommandSetVideoCapture, 0, xml,
                                                             static_cast<int>(std::strlen(xml)));
    SetRowStatusByHandle(handle, result == 0 ? "MSG_SET_IRCUT_OK"_key : "MSG_SET_IRCUT_FAILED"_key);
    if (xml != nullptr) ZQ_NETSDK_IPC_XMLGET_SAFE_FREE(xml);
  }
  for (int row = 0; row < RowCount(); ++row) {
    if (DeviceRowStruct* record = GetRowRecord(row)) record->DayNightStep = 0;
  }
  KillTimer(kTimerDayNight);
  EnableControl(IDC_BTN_PREVIEW_IRCUT_NIGHT, 1);
}

}  // namespace tollan
