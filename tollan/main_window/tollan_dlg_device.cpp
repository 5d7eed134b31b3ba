// Logins of device rows, the device events and answers the SDK posts to the main
// window, and the operations every device command uses to write into a row.
#include <algorithm>
#include <memory>
#include <utility>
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

// These numbers are used both ways: OnStatusEvent sends the version and capability requests with
// them, and OnAuxResponse recognises the answers by them.
constexpr int kCommandFileSystemVersion = 1012;
constexpr int kCommandCapabilities = 1020;
constexpr int kCommandSdCard = 1014;
constexpr int kCommandSdFormat = 1017;
constexpr int kCommandVideoCapture = 504;
constexpr int kCommandLanConfig = 305;
constexpr int kCommandStreamAccess = 600;
// Counted in bytes of the ANSI text, without the terminating zero.
constexpr int kMaxCapabilityChars = 1023;
constexpr size_t kParallelLogins = 32;
// When the queue is full, HoldForPendingLogin drops the oldest event to make room for the new one.
constexpr size_t kMaxHeldEvents = 256;

// A login's result on its way to the UI thread; a handle nobody takes (the
// window is gone, the row too, or a later login replaced it) is logged out.
struct DevLoginResultBlock {
  uint64_t ticket = 0;
  int handle = 0;
  DevLoginResultBlock() = default;
  // Copying is ruled out because two blocks with the same handle would log it out twice.
  DevLoginResultBlock(const DevLoginResultBlock&) = delete;
  DevLoginResultBlock& operator=(const DevLoginResultBlock&) = delete;
  ~DevLoginResultBlock() {
    if (handle > 0) ZQ_NETSDK_IPC_Logout(handle);
  }
  // Hands the handle over and leaves 0 behind, so the destructor no longer logs it out. The result
  // of a failed login passes through unchanged.
  int Take() { return std::exchange(handle, 0); }
};

// Tells whether a command number belongs to the setting commands, whose answers show only success
// or failure in the row. Both ends of a range count: 249 is a setting answer, 250 is not, and 680
// falls into the gap between two ranges.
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

// The same six numbers stand as case labels in OnStatusEvent, so a change here has to be made
// there too.
bool IsTalkEvent(int type) {
  for (int talk : {6, 7, 8, 35, 36, 37})
    if (type == talk) return true;
  return false;
}

// Row text and flag changes of each status event.
struct EventText {
  int type;
  LangKey key;  // none: the text is cleared
  int online;       // -1: unchanged
  bool stops_upgrade;
};
// SetRowEventText takes the first row whose type matches and ignores events not listed. Type 4 is
// the only one that marks a device online; 2, 3, 5 and 34 mark it offline and also end a running
// upgrade.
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
  // The default account steps in only when both fields are empty. A user name with an empty
  // password is a valid account and is kept.
  if (user->empty() && password->empty()) {
    *user = zq::WideToAnsi(m_param.m_strDefaultUser);
    *password = zq::WideToAnsi(m_param.m_strDefaultPassword);
  }
}

// Runs on the UI thread once OnLoginResult has stored the handle in the record. A handle above 0
// turns on reconnecting and tells the preview; otherwise handle is an error code for the log and
// the row gets a text.
void CTollanDlg::FinishLogin(int row, const DeviceRowStruct& record, int handle) {
  if (handle > 0) {
    ZQ_NETSDK_IPC_SetAutoReconnect(handle, 1);
    if (m_pPreview) m_pPreview->OnRowLogin(record);
    return;
  }
  DebugLog("login %s:%u failed, result=%d\n", record.Entry.LANConfig.IPAddress,
           static_cast<unsigned>(static_cast<uint16_t>(record.Entry.StreamAccess.PTZPort)), handle);
  // In the window's language, as every other row text, not the SDK call's name.
  SetRowStatus(row, LangText("SDK_LOGIN_FAILED"_key));
}

// Logins run on workers (a device that does not answer holds its login for
// seconds); their results come back as a message, like the device's other answers.
int SdkLogin(const LoginRequest& r) {
  return ZQ_NETSDK_IPC_Login(r.ip.c_str(), r.port, r.user.c_str(), r.password.c_str(), 0);
}

void CTollanDlg::StartLoginWorkers(CLoginWorkers::LoginFn login) {
  // Captures the window handle and not this: deliver runs on a worker, which must not touch the
  // dialog, and only posts a message that OnLoginResult handles on the UI thread.
  auto deliver = [window = Handle()](uint64_t ticket, int handle) {
    auto block = std::make_unique<DevLoginResultBlock>();
    block->ticket = ticket;
    block->handle = handle;
    zq::ui::PostMessage(window, WM_DEV_LOGIN_RESULT, 0, 0, zq::ui::Payload::Own(std::move(block)));
  };
  m_pLogins = std::make_unique<CLoginWorkers>(login, deliver, kParallelLogins);
}

// Starts a login and returns at once; the result arrives in OnLoginResult. The request carries
// copies of address and account, so the worker never reads the record, which may change or go away
// meanwhile.
void CTollanDlg::LoginDevice(int row, DeviceRowStruct* record) {
  LoginRequest request;
  // A fresh number for each attempt, by which OnLoginResult tells the row's current login from a
  // superseded one.
  request.ticket = ++m_nLoginTicket;
  // The item data identifies the row for as long as the login takes, while its index may shift
  // when other rows come or go.
  request.row = m_list.GetItemData(row);
  request.ip = FieldText(record->Entry.LANConfig.IPAddress);
  // The cast reads the port as unsigned: a field holding -15536 yields port 50000.
  request.port = static_cast<uint16_t>(record->Entry.StreamAccess.PTZPort);
  LoginCredentials(*record, &request.user, &request.password);
  // A later login of the row supersedes one still on its way.
  m_mapPendingLogin[m_list.GetItemData(row)] = request.ticket;
  m_pLogins->Start(std::move(request));
}

bool CTollanDlg::IsLoginPending(int row) { return m_mapPendingLogin.count(m_list.GetItemData(row)) > 0; }

int CTollanDlg::RowOfId(uintptr_t id) {
  for (int row = 0; row < RowCount(); ++row)
    if (m_list.GetItemData(row) == id) return row;
  return -1;
}

// A device can report events before its login result has reached this thread, when no row has the
// handle yet. Such events are kept while any login is pending and replayed by OnLoginResult. False
// means the caller should handle the event as usual.
bool CTollanDlg::HoldForPendingLogin(const zq::ui::Message& message, int login_handle) {
  if (m_mapPendingLogin.empty() || login_handle <= 0) return false;
  if (m_heldEvents.size() >= kMaxHeldEvents) m_heldEvents.erase(m_heldEvents.begin());
  m_heldEvents.push_back(message);
  return true;
}

LRESULT CTollanDlg::OnLoginResult(zq::ui::Message& message) {
  DevLoginResultBlock* result = message.payload.Get<DevLoginResultBlock>();
  if (result == nullptr) return 0;
  // Searched by ticket, not by row. If a row was started with ticket 5 and again with 6, the map
  // holds only 6, so result 5 finds nothing, id stays 0 and the newer login remains pending.
  auto pending = std::find_if(m_mapPendingLogin.begin(), m_mapPendingLogin.end(),
                              [&](const auto& p) { return p.second == result->ticket; });
  uintptr_t id = 0;
  if (pending != m_mapPendingLogin.end()) {
    id = pending->first;
    m_mapPendingLogin.erase(pending);
  }
  // Events for this handle are taken out of the queue now but replayed only at the end, after the
  // record has the handle; before that FindRowByHandle could not find their row.
  std::vector<zq::ui::Message> held;
  for (auto it = m_heldEvents.begin(); it != m_heldEvents.end();) {
    const DevStatusEventBlock* block = it->payload.Get<DevStatusEventBlock>();
    if (block != nullptr && block->nLoginHandle == result->handle && result->handle > 0) {
      held.push_back(std::move(*it));
      it = m_heldEvents.erase(it);
    } else {
      ++it;
    }
  }
  // With no login pending, no result can come to claim what is left in the queue.
  if (m_mapPendingLogin.empty()) m_heldEvents.clear();
  // A superseded login, or one whose row is gone: the block logs it out.
  auto record = m_rows.find(id);
  const int row = RowOfId(id);
  if (id == 0 || record == m_rows.end() || row < 0) return 0;
  // Take passes ownership of the handle to the record; from here on the block's destructor leaves
  // it alone. A failed login stores its result here too.
  record->second->LoginHandle = result->Take();
  FinishLogin(row, *record->second, record->second->LoginHandle);
  // Replayed in order of arrival, so the row ends up with the text of the latest event.
  for (zq::ui::Message& m : held) OnStatusEvent(m);
  return 0;
}

void CTollanDlg::Logout(int login_handle) { ZQ_NETSDK_IPC_Logout(login_handle); }

// Used when a device must be reached anew. A row with neither a login nor one on its way is left
// as it is; otherwise the old handle is given up and LoginDevice reads the record's present
// address and account.
int CTollanDlg::ReloginDevice(int row, DeviceRowStruct* record) {
  // A login still on its way counts as a login: it went to the old address.
  if (record->LoginHandle == 0 && !IsLoginPending(row)) return 0;
  if (record->LoginHandle != 0) ZQ_NETSDK_IPC_Logout(record->LoginHandle);
  // Cleared before the new login starts, so late events of the old handle no longer find this row.
  record->LoginHandle = 0;
  LoginDevice(row, record);
  return 0;
}

// ---- row texts ----

void CTollanDlg::SetRowStatus(int row, const std::wstring& text) { SetCellText(row, kColState, text); }

// By the record, not its login handle: rows without a login (handle 0 or a failed
// login's result) are the ones most in need of a text.
void CTollanDlg::SetRowStatusByRecord(const DeviceRowStruct* record, const std::wstring& text) {
  // Compares pointers, so a record that is no longer in the list changes nothing.
  for (int row = 0; row < RowCount(); ++row) {
    if (GetRowRecord(row) == record) {
      SetRowStatus(row, text);
      return;
    }
  }
}

void CTollanDlg::SetRowStatusOfRow(int row, LangKey key) { SetRowStatus(row, LangText(key)); }

void CTollanDlg::SetRowCellByHandle(int login_handle, int column, const std::wstring& text) {
  int row = FindRowByHandle(login_handle);
  if (row < 0) return;
  SetCellText(row, column, text);
  // The version is kept in the record as well as in the cell; other columns exist only as cell
  // text.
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

// Turns an event into the row's status text and flags. A notification builds its text from the
// data, while the other types take theirs from kEventTexts and ignore data.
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
    // Copied into a local record, which avoids any alignment demand on the event's bytes and lets
    // the text be terminated without changing the event.
    std::memcpy(&notify, data, sizeof(notify));
    // Alarm notifications leave the row text as it was.
    if (notify.nKind == ZQ_NETSDK_NOTIFY_ALARM) return;
    notify.szText[sizeof(notify.szText) - 1] = '\0';
    wchar_t time[16];
    // Two digits for each part: 9, 5 and 7 give 09:05:07.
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
  // Capped at 100. A value below 1, whether no progress yet or an error result, leaves the row
  // text alone; 7 is shown as 07%.
  int percent = std::min(ZQ_NETSDK_IPC_GetUpgradeProgress(login_handle), 100);
  if (percent < 1) return 0;
  wchar_t text[16];
  std::swprintf(text, 16, L": %02d%%", percent);
  SetRowStatus(row, LangText("UPLOAD"_key) + text);
  return 0;
}

// ---- events ----

void CTollanDlg::OnTalkEvent(const DevStatusEventBlock& block) {
  // The row lookup may fail here without harm to the talk dialog, which is told of the event
  // either way.
  SetRowEventText(block.nLoginHandle, block.nEventType, nullptr);
  if (m_pAudioPlay) m_pAudioPlay->TalkStatusEvent(block.nLoginHandle, block.nEventType);
}

// Handles one event of the SDK on the UI thread, and is also called by OnLoginResult for held
// events. The switch updates the row and starts follow-up requests; the end of an upload is dealt
// with after it, in addition to whatever case applied.
LRESULT CTollanDlg::OnStatusEvent(zq::ui::Message& message) {
  const DevStatusEventBlock* block = message.payload.Get<DevStatusEventBlock>();
  if (block == nullptr) return 0;
  const int handle = block->nLoginHandle;
  // A talk event goes to the talk dialog whichever row has the handle.
  if (!IsTalkEvent(block->nEventType) && FindRowByHandle(handle) < 0 && HoldForPendingLogin(message, handle)) return 0;
  switch (block->nEventType) {
    case 2: case 3: case 5: case 14: case 15: case 16: case 17: case 32: case 34:
      SetRowEventText(handle, block->nEventType, block->data);
      if (block->nEventType == ZQ_NETSDK_EVENT_DOWNLOAD_ENDED) m_configDownloads.Ended(handle, FieldText(block->data));
      // The failure event names the file concerned, and only the configuration's name counts here,
      // so a failed download of another file does not end a configuration download.
      if (block->nEventType == ZQ_NETSDK_EVENT_DOWNLOAD_FAILED && FieldText(block->data) == kConfigDownloadName)
        m_configDownloads.Failed(handle);
      break;
    case ZQ_NETSDK_EVENT_CONNECTED:
      SetRowEventText(handle, block->nEventType, block->data);
      // Only sends the request; the version arrives later in OnAuxResponse under the same command
      // number. If sending fails, the version column says so at once.
      if (ZQ_NETSDK_IPC_SystemControl(handle, kCommandFileSystemVersion, 0, "RESPONSE_PARAM") != 0)
        SetRowCellByHandle(handle, kColVersion, LangText("MSGTIP34"_key));
      ZQ_NETSDK_IPC_SystemControl(handle, kCommandCapabilities, 0, "RESPONSE_PARAM");
      // Comes after the status change above because UploadConfig turns away a record that is not
      // marked online.
      CheckAutoUpload(handle);
      break;
    case ZQ_NETSDK_EVENT_VIDEO_INFO:
      if (m_bQJ) {
        int row = FindRowByHandle(handle);
        if (row >= 0) SendOemDeviceType(GetRowRecord(row));
      }
      break;
    case 6: case 7: case 8: case 35: case 36: case 37:  // IsTalkEvent
      OnTalkEvent(*block);
      break;
    case ZQ_NETSDK_EVENT_NOTIFY: {
      SetRowEventText(handle, block->nEventType, block->bHasData ? block->data : nullptr);
      ZQ_NETSDK_NOTIFY_RECORD notify;
      std::memcpy(&notify, block->data, sizeof(notify));
      if (notify.nKind != ZQ_NETSDK_NOTIFY_SNAPSHOT_READY) break;
      for (int row = 0; row < RowCount(); ++row) {
        DeviceRowStruct* record = GetRowRecord(row);
        // Only a row that asked for a snapshot downloads it, so an unrequested notification has no
        // effect here.
        if (record == nullptr || record->LoginHandle != handle || !record->SnapPending) continue;
        // Cleared before the download starts, so a second notification does not fetch the same
        // picture again.
        record->SnapPending = 0;
        record->SnapRequestTime = 0;
        notify.szText[sizeof(notify.szText) - 1] = '\0';
        DownloadSnapshot(row, notify.szText);
        // Leaves only the row loop; the next break leaves the switch.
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
      // Marks the automatic upload as done, which stops AutoUploadDefaultConfig from sending it
      // again. A serial number without an entry is not added.
      if (it != m_mapAutoUpload.end()) it->second = 2;
    }
  }
  return 0;
}

// Spreads a device's answer by command number. The tests are separate ifs, not a chain, so one
// answer can serve several receivers, as 504 does for the talk dialog and OnVideoCaptureAnswer.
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
  // For setting commands the result code alone decides the text, with 0 meaning success.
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
  // An answer that cannot be read keeps the text shown before.
  if (answer.kind == SdCardAnswer::Kind::kUnreadable) return;
  if (answer.kind == SdCardAnswer::Kind::kNoCard) {
    SetControlText(IDC_STATIC_SD_INFO, LangText("SD_NONE"_key));
    return;
  }
  SetControlText(IDC_STATIC_SD_INFO,
                 LangFormat("SD_CAPACITY"_key, {std::to_wstring(answer.total_mb), std::to_wstring(answer.free_mb)}));
  int row = FindRowByHandle(login_handle);
  if (row >= 0) {
    // Index 0 holds the total and index 1 the free space, both in megabytes; an answer without a
    // card leaves the earlier values in the record.
    GetRowRecord(row)->SdCard[0] = answer.total_mb;
    GetRowRecord(row)->SdCard[1] = answer.free_mb;
  }
}

}  // namespace tollan
