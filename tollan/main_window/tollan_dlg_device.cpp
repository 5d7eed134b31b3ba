// Logins of device rows, the device events and answers the SDK posts to the main
// window, and the operations every device command uses to write into a row.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "tollan/base/debug_log.h"
#include "tollan/device_work/sd_card_answer.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

constexpr int kCommandFileSystemVersion = 1012;
constexpr int kCommandCapabilities = 1020;
constexpr int kCommandSdCard = 1014;
constexpr int kCommandSdFormat = 1017;
constexpr int kCommandVideoCapture = 504;
constexpr int kCommandLanConfig = 305;
constexpr int kCommandStreamAccess = 600;
constexpr int kMaxCapabilityChars = 1023;
constexpr size_t kParallelLogins = 32;

bool IsSettingAnswer(int command) {
  struct Range {
    int first, last;
  };
  static constexpr Range kRanges[] = {{220, 249}, {320, 349}, {420, 449}, {520, 549},
                                      {670, 679}, {681, 682}, {820, 849}};
  for (const Range& r : kRanges)
    if (command >= r.first && command <= r.last) return true;
  return false;
}

// Row text and flag changes of each status event.
struct EventText {
  int type;
  LangKey key;  // none: the text is cleared
  int online;       // -1: unchanged
  bool stops_upgrade;
};
constexpr EventText kEventTexts[] = {
    {2, "MSGTIP10"_key, 0, true},
    {3, "MSGTIP4"_key, 0, true},
    {4, "MSGTIP1"_key, 1, false},
    {5, "MSGTIP3"_key, 0, true},
    {6, "STRING_STARTTALK_OK"_key, -1, false},
    {7, LangKey(), -1, false},
    {8, "STRING_STOPTALK_OK"_key, -1, false},
    {14, "MSGTIP6"_key, -1, true},
    {15, "MSGTIP7"_key, -1, true},
    {16, "MSGTIP9"_key, -1, false},
    {17, "MSGTIP8"_key, -1, false},
    {32, "MSGTIP5"_key, -1, true},  // a refused image ends the upgrade
    {34, "MSGTIP2"_key, 0, true},
    {35, "STRING_STARTTALK_DEVBUSY"_key, -1, false},
    {36, "STRING_STARTTALK_PARAMERROR"_key, -1, false},
    {37, "STRING_STARTTALK_NOTSUPPORT"_key, -1, false},
};

}  // namespace

// ---- logins ----

void CTollanDlg::LoginCredentials(const DeviceRowStruct& record, std::string* user, std::string* password) const {
  *user = FieldText(record.Entry.UserConfig.Account[0].Username);
  *password = FieldText(record.Entry.UserConfig.Account[0].Password);
  if (user->empty() && password->empty()) {
    *user = zq::WideToAnsi(m_param.m_strDefaultUser);
    *password = zq::WideToAnsi(m_param.m_strDefaultPassword);
  }
}

void CTollanDlg::FinishLogin(int row, const DeviceRowStruct& record, int handle) {
  if (handle > 0) {
    ZQ_NETSDK_IPC_SetAutoReconnect(handle, 1);
    return;
  }
  DebugLog("login %s:%u failed, result=%d\n", record.Entry.LANConfig.IPAddress,
           static_cast<unsigned>(static_cast<uint16_t>(record.Entry.StreamAccess.PTZPort)), handle);
  SetRowStatus(row, LangText("SDK_LOGIN_FAILED"_key));
}

int CTollanDlg::LoginDevice(int row, DeviceRowStruct* record) {
  std::string user, password;
  LoginCredentials(*record, &user, &password);
  int handle = ZQ_NETSDK_IPC_Login(record->Entry.LANConfig.IPAddress,
                                   static_cast<uint16_t>(record->Entry.StreamAccess.PTZPort), user.c_str(),
                                   password.c_str(), 0);
  FinishLogin(row, *record, handle);
  return handle;
}

// A login waits for the device's answers, so many new rows are logged in side by
// side on short-lived workers; the results are applied here, on the UI thread.
void CTollanDlg::LoginDevices(const std::vector<std::pair<int, DeviceRowStruct*>>& rows) {
  struct Job {
    std::string ip, user, password;
    uint16_t port = 0;
    int handle = 0;
  };
  std::vector<Job> jobs(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const IpcSearchStruct& entry = rows[i].second->Entry;
    jobs[i].ip = FieldText(entry.LANConfig.IPAddress);
    jobs[i].port = static_cast<uint16_t>(entry.StreamAccess.PTZPort);
    LoginCredentials(*rows[i].second, &jobs[i].user, &jobs[i].password);
  }
  std::atomic<size_t> next{0};
  auto work = [&jobs, &next] {
    for (size_t i = next++; i < jobs.size(); i = next++)
      jobs[i].handle = ZQ_NETSDK_IPC_Login(jobs[i].ip.c_str(), jobs[i].port, jobs[i].user.c_str(),
                                           jobs[i].password.c_str(), 0);
  };
  size_t workers = std::min(rows.size(), kParallelLogins);
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].second->LoginHandle = jobs[i].handle;
    FinishLogin(rows[i].first, *rows[i].second, jobs[i].handle);
  }
}

void CTollanDlg::Logout(int login_handle) { ZQ_NETSDK_IPC_Logout(login_handle); }

int CTollanDlg::ReloginDevice(int row, DeviceRowStruct* record) {
  if (record->LoginHandle == 0) return 0;
  ZQ_NETSDK_IPC_Logout(record->LoginHandle);
  record->LoginHandle = 0;
  record->LoginHandle = LoginDevice(row, record);
  return 0;
}

// ---- row texts ----

void CTollanDlg::SetRowStatus(int row, const std::wstring& text) { SetCellText(row, kColState, text); }

void CTollanDlg::SetRowStatusByRecord(const DeviceRowStruct* record, const std::wstring& text) {
  int row = FindRowByHandle(record->LoginHandle);
  if (row >= 0) SetRowStatus(row, text);
}

void CTollanDlg::SetRowCellByHandle(int login_handle, int column, const std::wstring& text) {
  int row = FindRowByHandle(login_handle);
  if (row < 0) return;
  SetCellText(row, column, text);
  if (column == kColVersion) CopyText(GetRowRecord(row)->DevVersion, zq::WideToAnsi(text).c_str());
}

void CTollanDlg::SetRowStatusByHandle(int login_handle, LangKey key) {
  int row = FindRowByHandle(login_handle);
  if (row >= 0) SetRowStatus(row, LangText(key));
}

void CTollanDlg::SetRowCapabilities(int login_handle, const std::wstring& text) {
  int row = FindRowByHandle(login_handle);
  if (row < 0) return;
  std::string ansi = zq::WideToAnsi(text);
  if (ansi.size() > kMaxCapabilityChars) ansi.resize(kMaxCapabilityChars);
  CopyText(GetRowRecord(row)->Capability, ansi.c_str());
}

void CTollanDlg::SetRowEventText(int login_handle, int event_type, const void* data) {
  int row = FindRowByHandle(login_handle);
  if (row < 0) return;
  DeviceRowStruct* record = GetRowRecord(row);
  if (event_type == ZQ_NETSDK_EVENT_NOTIFY) {
    if (data == nullptr) {
      SetRowStatus(row, L"");
      return;
    }
    ZQ_NETSDK_NOTIFY_RECORD notify;
    std::memcpy(&notify, data, sizeof(notify));
    if (notify.nKind == ZQ_NETSDK_NOTIFY_ALARM) return;
    notify.szText[sizeof(notify.szText) - 1] = '\0';
    wchar_t time[16];
    std::swprintf(time, 16, L"%02d:%02d:%02d", notify.nHour, notify.nMinute, notify.nSecond);
    SetRowStatus(row, std::wstring(time) + L" " + LangText("IDS_ALARM"_key) + L":" + zq::AnsiToWide(notify.szText));
    return;
  }
  for (const EventText& e : kEventTexts) {
    if (e.type != event_type) continue;
    if (e.online >= 0) record->Online = static_cast<uint8_t>(e.online);
    if (e.stops_upgrade) record->Upgrading = 0;
    SetRowStatus(row, LangText(e.key));
    return;
  }
}

int CTollanDlg::ShowUpgradeProgress(int login_handle) {
  int row = FindRowByHandle(login_handle);
  if (row < 0) return -1;
  int percent = std::min(ZQ_NETSDK_IPC_GetUpgradeProgress(login_handle), 100);
  if (percent < 1) return 0;
  wchar_t text[16];
  std::swprintf(text, 16, L": %02d%%", percent);
  SetRowStatus(row, LangText("UPLOAD"_key) + text);
  return 0;
}

// ---- events ----

void CTollanDlg::OnTalkEvent(const DevStatusEventBlock& block) {
  SetRowEventText(block.nLoginHandle, block.nEventType, nullptr);
  if (m_pAudioPlay) m_pAudioPlay->TalkStatusEvent(block.nLoginHandle, block.nEventType);
}

LRESULT CTollanDlg::OnStatusEvent(zq::ui::Message& message) {
  const DevStatusEventBlock* block = message.payload.Get<DevStatusEventBlock>();
  if (block == nullptr) return 0;
  const int handle = block->nLoginHandle;
  switch (block->nEventType) {
    case 2: case 3: case 5: case 14: case 15: case 16: case 17: case 32: case 34:
      SetRowEventText(handle, block->nEventType, block->data);
      break;
    case ZQ_NETSDK_EVENT_CONNECTED:
      SetRowEventText(handle, block->nEventType, block->data);
      if (ZQ_NETSDK_IPC_SystemControl(handle, kCommandFileSystemVersion, 0, "RESPONSE_PARAM") != 0)
        SetRowCellByHandle(handle, kColVersion, LangText("MSGTIP34"_key));
      ZQ_NETSDK_IPC_SystemControl(handle, kCommandCapabilities, 0, "RESPONSE_PARAM");
      CheckAutoUpload(handle);
      break;
    case ZQ_NETSDK_EVENT_VIDEO_INFO:
      if (m_bQJ) {
        int row = FindRowByHandle(handle);
        if (row >= 0) SendOemDeviceType(GetRowRecord(row));
      }
      break;
    case 6: case 7: case 8: case 35: case 36: case 37:
      OnTalkEvent(*block);
      break;
    case ZQ_NETSDK_EVENT_NOTIFY: {
      SetRowEventText(handle, block->nEventType, block->data);
      ZQ_NETSDK_NOTIFY_RECORD notify;
      std::memcpy(&notify, block->data, sizeof(notify));
      if (notify.nKind != ZQ_NETSDK_NOTIFY_SNAPSHOT_READY) break;
      for (int row = 0; row < RowCount(); ++row) {
        DeviceRowStruct* record = GetRowRecord(row);
        if (record == nullptr || record->LoginHandle != handle || !record->SnapPending) continue;
        record->SnapPending = 0;
        record->SnapRequestTime = 0;
        notify.szText[sizeof(notify.szText) - 1] = '\0';
        DownloadSnapshot(row, notify.szText);
        break;
      }
      break;
    }
    case ZQ_NETSDK_EVENT_UPLOAD_PROGRESS:
    case ZQ_NETSDK_EVENT_UPGRADE_PROGRESS:
      ShowUpgradeProgress(handle);
      break;
    default:
      break;
  }
  if (block->nEventType == ZQ_NETSDK_EVENT_UPLOAD_ENDED) {
    if (m_pAudioPlay) m_pAudioPlay->UploadNextFile(handle);
    int row = FindRowByHandle(handle);
    if (row >= 0) {
      zq::AutoLock lock(m_csAutoUpload);
      auto it = m_mapAutoUpload.find(FieldText(GetRowRecord(row)->Entry.SerialNumber));
      if (it != m_mapAutoUpload.end()) it->second = 2;
    }
  }
  return 0;
}

LRESULT CTollanDlg::OnAuxResponse(zq::ui::Message& message) {
  const DevAuxResponseBlock* block = message.payload.Get<DevAuxResponseBlock>();
  if (block == nullptr) return 0;
  const int handle = block->nLoginHandle;
  const int command = block->nCommand;
  // The talk dialog's share first: a video-capture read-back of the same answer then writes last, so
  // a TV-system change is not overwritten by the talk dialog's write of the old record.
  if (m_pAudioPlay && (command == 504 || command == 507 || command == 1021 || command == 1022))
    m_pAudioPlay->OnAuxResponse(handle, command, block->text);
  if (command == kCommandFileSystemVersion) SetRowCellByHandle(handle, kColVersion, zq::AnsiToWide(block->text));
  if (command == kCommandCapabilities) SetRowCapabilities(handle, zq::AnsiToWide(block->text));
  if (IsSettingAnswer(command)) SetRowStatusByHandle(handle, block->nResult == 0 ? "SET_OK"_key : "SET_FAILED"_key);
  if (command == kCommandVideoCapture) OnVideoCaptureAnswer(handle, block->text);
  if (command == kCommandLanConfig) OnLanConfigAnswer(handle, block->text);
  if (command == kCommandStreamAccess) OnStreamAccessAnswer(handle, block->text);
  if (command == kCommandSdFormat) SetControlText(IDC_STATIC_SD_INFO, LangText("SD_FORMAT_DONE"_key));
  if (command == kCommandSdCard) OnSdCardAnswer(handle, block->text);
  return 0;
}

// The answer belongs to the device that sent it, whichever row is selected now.
void CTollanDlg::OnSdCardAnswer(int login_handle, const char* xml) {
  SdCardAnswer answer = ReadSdCardAnswer(xml);
  if (answer.kind == SdCardAnswer::Kind::kUnreadable) return;
  if (answer.kind == SdCardAnswer::Kind::kNoCard) {
    SetControlText(IDC_STATIC_SD_INFO, LangText("SD_NONE"_key));
    return;
  }
  SetControlText(IDC_STATIC_SD_INFO,
                 LangFormat("SD_CAPACITY"_key, {std::to_wstring(answer.total_mb), std::to_wstring(answer.free_mb)}));
  int row = FindRowByHandle(login_handle);
  if (row >= 0) {
    GetRowRecord(row)->SdCard[0] = answer.total_mb;
    GetRowRecord(row)->SdCard[1] = answer.free_mb;
  }
}

}  // namespace tollan
