// Device feature commands that change one value inside a larger configuration
// block: read the block, and when the device's answer comes, change the value
// and write the whole block back. Also the day/night demonstration's requests.
// An answer is used only when it is complete (tollan/device_work/read_back.h) and its request
// is still fresh; anything else changes nothing and is logged.
#include <cstring>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/clock.h"
#include "platform/ui/common_dialogs.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/discovery/discovery_messages.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

// Turns menu commands into requests for a device's configuration block and finishes the change
// when the answer arrives. A command checks the selection and sends one read per row. A successful
// send marks the row's record as waiting, stores the wanted value and notes the start time under
// the record and the kind of request. The answer handlers find the record by login handle, claim
// the waiting request, rebuild the block and write it back. A one-second timer drops requests that
// get no answer and stops once none is left. The record's flags and m_readBackTimes describe the
// same wait, so both must change together.
constexpr int kGetVideoCapture = 504;
constexpr int kSetVideoCapture = 524;
constexpr int kGetLanConfig = 305;
constexpr int kSetLanConfig = 325;
constexpr int kGetStreamAccess = 600;
constexpr int kSetStreamAccess = 620;
constexpr int kCommandDayNight = 1046;
constexpr int kNightMode = 3;
constexpr int ID_TV_PAL = 32970;
constexpr int ID_TV_NTSC = 32971;
constexpr int ID_ONVIF_ON = 32977;
constexpr int ID_ONVIF_OFF = 32978;

// The SDK's XML text of a record, given back when this goes.
class SdkXml {
 public:
  // Takes ownership of the text. Copying is deleted because two holders would free the same
  // pointer twice.
  explicit SdkXml(char* text) : m_text(text) {}
  ~SdkXml() {
    if (m_text != nullptr) ZQ_NETSDK_IPC_XMLGET_SAFE_FREE(m_text);
  }
  SdkXml(const SdkXml&) = delete;
  SdkXml& operator=(const SdkXml&) = delete;
  const char* get() const { return m_text; }
  // Length in bytes without the closing zero, the count handed to set_config; a null text counts
  // as 0.
  int length() const { return m_text == nullptr ? 0 : static_cast<int>(std::strlen(m_text)); }

 private:
  char* m_text;
};

// A video-capture answer as a record; false (logged) when it is not complete.
bool ReadVideoCapture(const char* xml, ZQ_NETSDK_VIDEO_CAPTURE* record) {
  // Clearing first means that a field the parser leaves untouched is zero and not leftover stack
  // bytes. The text rebuilt from the record is then compared with the answer, so a successful
  // parse alone is not enough.
  std::memset(record, 0, sizeof(*record));
  if (ZQ_NETSDK_IPC_Media_getVideoCaptureByXml(record, xml) == 0) {
    SdkXml rebuilt(ZQ_NETSDK_IPC_XMLGET_VideoCaptureConfig(record));
    if (ReadBackComplete(xml, rebuilt.get())) return true;
  }
  DebugLog("video-capture answer incomplete, nothing written back: %s\n", TextForLog(xml, 200).c_str());
  return false;
}

bool ReadLanConfig(const char* xml, ZQ_NETSDK_LAN_CONFIG* record) {
  std::memset(record, 0, sizeof(*record));
  if (ZQ_NETSDK_IPC_Network_getLANCfgByXml(record, xml) == 0) {
    SdkXml rebuilt(ZQ_NETSDK_IPC_XMLGET_NetworkLANConfig(record));
    if (ReadBackComplete(xml, rebuilt.get())) return true;
  }
  DebugLog("LAN answer incomplete, nothing written back: %s\n", TextForLog(xml, 200).c_str());
  return false;
}

// Unlike the two readers above, this one does not clear the record first. The body is built only
// after a successful parse, and the temporary string lives until the comparison has returned.
bool ReadStreamAccess(const char* xml, StreamAccessStruct* record) {
  if (ParseMediaStreamConfig(record, xml) == 0 && ReadBackComplete(xml, BuildStreamConfigBody(*record).c_str()))
    return true;
  DebugLog("stream-access answer incomplete, nothing written back: %s\n", TextForLog(xml, 200).c_str());
  return false;
}

}  // namespace

// ---- commands ----

void CTollanDlg::OnBatchTvSystem(int command_id) {
  // The count is taken before the question box opens. If 8 rows become 10 meanwhile, the loop
  // still stops at 8; if they shrink to 5, the second bound stops it at 5.
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  if (zq::ui::MessageBox(this, LangText("MSG_BATCH_SET_TVSYSTEM"_key), LangText("TEXT21"_key), zq::ui::MB_YESNO) !=
      zq::ui::IDYES)
    return;
  // PAL is sent as 1 and NTSC as 0; the number later goes into byTVSystem as it is.
  for (int row = 0; row < rows && row < RowCount(); ++row)
    if (IsRowChecked(row)) RequestTvSystem(row, command_id == ID_TV_PAL ? 1 : 0);
}

void CTollanDlg::OnBatchOnvifAllNet(int command_id) {
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  if (zq::ui::MessageBox(this, LangText("MSG_BATCH_SET_ONVIFALLNET"_key), LangText("TEXT21"_key), zq::ui::MB_YESNO) !=
      zq::ui::IDYES)
    return;
  for (int row = 0; row < rows && row < RowCount(); ++row)
    if (IsRowChecked(row)) RequestOnvifAllNet(row, command_id == ID_ONVIF_ON ? 1 : 0);
}

// Commands 33004 to 33007: enable_hik on/off, enable_onvif on/off on every checked
// row; with nothing checked the selected row is served.
void CTollanDlg::OnBatchStreamSwitch(int command_id) {
  // Relies on the four ids being consecutive with on before off in each pair: offsets 0, 1, 2 and
  // 3 from ID_HIK_ON give 1, 0, 1 and 0.
  const int value = (command_id - ID_HIK_ON) % 2 == 0 ? 1 : 0;
  ForCheckedOrSelectedRow([&](int row) {
    if (command_id < ID_ONVIF_SWITCH_ON) {
      RequestEnableHik(row, value);
    } else {
      RequestEnableOnvif(row, value);
    }
  });
}

void CTollanDlg::RegisterFeatureHandlers() {
  OnCommandRange(ID_TV_PAL, ID_TV_NTSC, [this](int id) { OnBatchTvSystem(id); });
  OnCommandRange(ID_ONVIF_ON, ID_ONVIF_OFF, [this](int id) { OnBatchOnvifAllNet(id); });
  // One range covers both pairs, so OnBatchStreamSwitch has to tell them apart by comparing with
  // ID_ONVIF_SWITCH_ON.
  OnCommandRange(ID_HIK_ON, ID_ONVIF_SWITCH_OFF, [this](int id) { OnBatchStreamSwitch(id); });
  OnCommandId(IDC_BATCH_ONVIF_ALLNET, [this] { OnOnvifMenu(); });
  OnCommandId(IDC_BTN_PREVIEW_IRCUT_NIGHT, [this] { OnNightDemo(); });
  OnTimerId(kTimerReadBack, [this] { ExpireReadBacks(zq::GetTickCount()); });
}

void CTollanDlg::OnOnvifMenu() {
  PopupAtPointer({{ID_ONVIF_ON, LangText("ENABLE"_key)}, {ID_ONVIF_OFF, LangText("DISABLE"_key)}});
}

// The selection check comes before the button is disabled and the timer set, so a command with
// nothing checked leaves both alone. One five-second timer serves the whole batch, not one per
// row.
void CTollanDlg::OnNightDemo() {
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  EnableControl(IDC_BTN_PREVIEW_IRCUT_NIGHT, 0);
  SetTimer(kTimerDayNight, 5000);
  for (int row = 0; row < rows && row < RowCount(); ++row)
    if (IsRowChecked(row)) RequestNightDemo(row);
}

// The row is marked only after the request was really sent, so a failed send leaves nothing
// waiting. A null request member stands for the night demonstration, which keeps its state in
// DayNightStep and has no value to store.
void CTollanDlg::RequestReadBack(int row, int command, PendingRequest DeviceRowStruct::*request, ReadBackKind kind,
                                 int value) {
  if (Batch().RequestFromRow(row, command) != SendOutcome::kSent) return;
  DeviceRowStruct* record = GetRowRecord(row);
  if (request != nullptr) {
    (record->*request).Pending = 1;
    (record->*request).Value = value;
  } else {
    record->DayNightStep = 1;
  }
  // The kind is part of the key, so two different requests to the same device each have their own
  // start time.
  m_readBackTimes.Started(record, kind, zq::GetTickCount());
  SetTimer(kTimerReadBack, 1000);
}

namespace {

// Clears a pending read-back; whether it was still pending.
bool DropPending(DeviceRowStruct* record, ReadBackKind kind) {
  PendingRequest* request = nullptr;
  switch (kind) {
    case ReadBackKind::kTvSystem:
      request = &record->TvSystem;
      break;
    case ReadBackKind::kAllNet:
      request = &record->AllNet;
      break;
    case ReadBackKind::kEnableHik:
      request = &record->EnableHik;
      break;
    case ReadBackKind::kEnableOnvif:
      request = &record->EnableOnvif;
      break;
    case ReadBackKind::kNightDemo:
      break;
  }
  // Only step 1 is a wait for an answer. From step 2 on the record holds a saved configuration, so
  // a late expiry must not reset it.
  if (request == nullptr) {
    if (record->DayNightStep != 1) return false;
    record->DayNightStep = 0;
    return true;
  }
  // The old state is returned so that the caller reports an expiry only for a request that was
  // still waiting. Value is left as it was.
  const bool pending = request->Pending != 0;
  request->Pending = 0;
  return pending;
}

}  // namespace

void CTollanDlg::ExpireReadBacks(uint32_t now_ms) {
  // A key holds a bare record pointer. It is only compared with the records now in the list, and
  // the list's own record is used after a match, so a key whose row has gone is passed over
  // without being followed.
  for (const CReadBackTimes::Key& key : m_readBackTimes.TakeExpired(now_ms)) {
    for (int row = 0; row < RowCount(); ++row) {
      DeviceRowStruct* record = GetRowRecord(row);
      if (record != key.first) continue;
      if (DropPending(record, key.second)) {
        DebugLog("read-back of %s got no answer in time\n", record->Entry.LANConfig.IPAddress);
        SetRowStatus(row, LangText("READBACK_EXPIRED"_key));
      }
      break;
    }
  }
  if (m_readBackTimes.Empty()) KillTimer(kTimerReadBack);
}

void CTollanDlg::RequestTvSystem(int row, int value) {
  RequestReadBack(row, kGetVideoCapture, &DeviceRowStruct::TvSystem, ReadBackKind::kTvSystem, value);
}
void CTollanDlg::RequestOnvifAllNet(int row, int value) {
  RequestReadBack(row, kGetLanConfig, &DeviceRowStruct::AllNet, ReadBackKind::kAllNet, value);
}
void CTollanDlg::RequestEnableHik(int row, int value) {
  RequestReadBack(row, kGetStreamAccess, &DeviceRowStruct::EnableHik, ReadBackKind::kEnableHik, value);
}
// Uses the same read command as RequestEnableHik, so one answer may settle both switches.
void CTollanDlg::RequestEnableOnvif(int row, int value) {
  RequestReadBack(row, kGetStreamAccess, &DeviceRowStruct::EnableOnvif, ReadBackKind::kEnableOnvif, value);
}
// Shares its read command with the TV-system request, which is why OnVideoCaptureAnswer looks for
// both kinds.
void CTollanDlg::RequestNightDemo(int row) {
  RequestReadBack(row, kGetVideoCapture, nullptr, ReadBackKind::kNightDemo, 0);
}

// ---- answers ----

// The first row with that handle whose request of that kind waits, or null. A
// request older than the time-out is dropped here (its flag cleared, logged).
DeviceRowStruct* CTollanDlg::PendingAnswerRow(int login_handle, PendingRequest DeviceRowStruct::*request,
                                              ReadBackKind kind, const char* what) {
  // Only the row that FindRowByHandle returns is examined. If its request of this kind is not
  // waiting, the answer is ignored without a message.
  int row = FindRowByHandle(login_handle);
  DeviceRowStruct* record = row < 0 ? nullptr : GetRowRecord(row);
  if (record == nullptr) return nullptr;
  bool pending = request != nullptr ? (record->*request).Pending != 0 : record->DayNightStep == 1;
  if (!pending) return nullptr;
  // A fresh request loses its time entry here but keeps its flag. The caller must therefore clear
  // Pending, or move DayNightStep on, itself.
  if (m_readBackTimes.TakeFresh(record, kind, zq::GetTickCount())) return record;
  DebugLog("%s read-back of %s expired; the answer is not applied\n", what, record->Entry.LANConfig.IPAddress);
  DropPending(record, kind);
  SetRowStatusByRecord(record, LangText("READBACK_EXPIRED"_key));
  return nullptr;
}

// One answer can serve a TV-system change and a night demonstration on the same device. The TV
// change is handled first, and its result is carried into the second part through tv_applied and
// tv_value.
void CTollanDlg::OnVideoCaptureAnswer(int login_handle, const char* xml) {
  bool tv_applied = false;
  int tv_value = 0;
  if (DeviceRowStruct* record = PendingAnswerRow(login_handle, &DeviceRowStruct::TvSystem, ReadBackKind::kTvSystem,
                                                 "TV-system")) {
    record->TvSystem.Pending = 0;
    ZQ_NETSDK_VIDEO_CAPTURE capture;
    if (!ReadVideoCapture(xml, &capture)) {
      SetRowStatusByRecord(record, LangText("READBACK_INCOMPLETE"_key));
    } else {
      tv_value = static_cast<uint8_t>(record->TvSystem.Value);
      // When the device already has the wanted value nothing is written. tv_applied then stays
      // false, which is harmless because the answer itself holds that value.
      if (capture.byTVSystem == tv_value) {
        SetRowStatusByHandle(login_handle, "MSG_SET_TVSYSTEM_NOTCHANGE"_key);
      } else {
        capture.byTVSystem = static_cast<uint8_t>(tv_value);
        SdkXml text(ZQ_NETSDK_IPC_XMLGET_VideoCaptureConfig(&capture));
        bool ok = text.get() != nullptr &&
                  m_sdkCalls.set_config(login_handle, kSetVideoCapture, text.get(), text.length()) == 0;
        SetRowStatusByHandle(login_handle, ok ? "MSG_SET_TVSYSTEM_OK"_key : "MSG_SET_TVSYSTEM_FAILED"_key);
        tv_applied = ok;
        // A demonstration under way restores its saved record later: keep the new TV system in it.
        if (ok && record->DayNightStep >= 2) record->SavedVideoCapture[16] = static_cast<uint8_t>(tv_value);
      }
    }
  }
  DeviceRowStruct* record = PendingAnswerRow(login_handle, nullptr, ReadBackKind::kNightDemo, "night-demonstration");
  if (record == nullptr) return;
  ZQ_NETSDK_VIDEO_CAPTURE capture;
  if (!ReadVideoCapture(xml, &capture)) {
    record->DayNightStep = 0;
    SetRowStatusByRecord(record, LangText("READBACK_INCOMPLETE"_key));
    return;
  }
  // The answer was read before the TV write above. With 0 in the answer and 1 just written,
  // leaving out this line would make the night write set 0 again and also save 0 for later.
  if (tv_applied) capture.byTVSystem = static_cast<uint8_t>(tv_value);  // what the device holds now
  static_assert(sizeof(capture) == sizeof(record->SavedVideoCapture));
  // Saved before nIrcutMode is changed, so the copy keeps the device's own mode and not the night
  // mode.
  std::memcpy(record->SavedVideoCapture, &capture, sizeof(capture));
  // Step 2 means that the saved record is filled. It stays at 2 if one of the calls below fails;
  // step 3 is reached only when both the write and the night-mode command succeed.
  record->DayNightStep = 2;
  capture.nIrcutMode = kNightMode;
  SdkXml text(ZQ_NETSDK_IPC_XMLGET_VideoCaptureConfig(&capture));
  if (text.get() == nullptr || m_sdkCalls.set_config(login_handle, kSetVideoCapture, text.get(), text.length()) != 0) {
    SetRowStatusByHandle(login_handle, "MSG_SET_IRCUT_FAILED"_key);
    return;
  }
  SetRowStatusByHandle(login_handle, "MSG_SET_IRCUT_OK"_key);
  if (m_sdkCalls.system_control(login_handle, kCommandDayNight, "<REQUEST_PARAM Mode=\"NightMode\" />\n") == 0) {
    record->DayNightStep = 3;
  } else {
    SetRowStatusByHandle(login_handle, "MSG_SET_IRCUT_FAILED"_key);
  }
}

void CTollanDlg::OnLanConfigAnswer(int login_handle, const char* xml) {
  DeviceRowStruct* record = PendingAnswerRow(login_handle, &DeviceRowStruct::AllNet, ReadBackKind::kAllNet, "ALLNET");
  if (record == nullptr) return;
  record->AllNet.Pending = 0;
  ZQ_NETSDK_LAN_CONFIG lan;
  if (!ReadLanConfig(xml, &lan)) {
    SetRowStatusByRecord(record, LangText("READBACK_INCOMPLETE"_key));
    return;
  }
  // An equal value ends the request without a write, and the row is told that nothing changed.
  if (lan.ALLNET == record->AllNet.Value) {
    SetRowStatusByHandle(login_handle, "MSG_SET_ONVIFALLNET_NOTCHANGE"_key);
    return;
  }
  lan.ALLNET = static_cast<int16_t>(record->AllNet.Value);
  SdkXml text(ZQ_NETSDK_IPC_XMLGET_NetworkLANConfig(&lan));
  bool ok = text.get() != nullptr && m_sdkCalls.set_config(login_handle, kSetLanConfig, text.get(), text.length()) == 0;
  SetRowStatusByHandle(login_handle, ok ? "MSG_SET_ONVIFALLNET_OK"_key : "MSG_SET_ONVIFALLNET_FAILED"_key);
}

// Both switches come from one answer: the second change is made on the record
// that already holds the first, so that the second write does not undo it.
void CTollanDlg::OnStreamAccessAnswer(int login_handle, const char* xml) {
  struct Switch {
    PendingRequest DeviceRowStruct::*request;
    int32_t StreamAccessStruct::*field;
    ReadBackKind kind;
    const char* what;
  };
  // The order matters for the result: with both switches waiting for 1 and an answer holding 0 and
  // 0, the first write carries 1 and 0, the second 1 and 1.
  static constexpr Switch kSwitches[] = {
      {&DeviceRowStruct::EnableHik, &StreamAccessStruct::enable_hik, ReadBackKind::kEnableHik, "enable_hik"},
      {&DeviceRowStruct::EnableOnvif, &StreamAccessStruct::enable_onvif, ReadBackKind::kEnableOnvif, "enable_onvif"},
  };
  StreamAccessStruct stream;
  // Keeps the answer from being parsed twice; a second parse would bring back the old enable_hik.
  // It also guards stream, which has no usable content until this is 1.
  int read = -1;  // -1 not yet, 0 incomplete, 1 read
  for (const Switch& s : kSwitches) {
    DeviceRowStruct* record = PendingAnswerRow(login_handle, s.request, s.kind, s.what);
    if (record == nullptr) continue;
    (record->*s.request).Pending = 0;
    if (read < 0) {
      read = ReadStreamAccess(xml, &stream) ? 1 : 0;
      if (read == 0) SetRowStatusByRecord(record, LangText("READBACK_INCOMPLETE"_key));
    }
    // After an incomplete answer the loop still goes on, so the other switch's waiting flag is
    // cleared too, but nothing is written for either.
    if (read == 0) continue;
    if (stream.*s.field == (record->*s.request).Value) {
      SetRowStatusByHandle(login_handle, "SET_OK"_key);
      continue;
    }
    stream.*s.field = (record->*s.request).Value;
    std::string text = BuildStreamConfigBody(stream);
    bool ok = m_sdkCalls.set_config(login_handle, kSetStreamAccess, text.c_str(), static_cast<int>(text.size())) == 0;
    SetRowStatusByHandle(login_handle, ok ? "SET_OK"_key : "SET_FAILED"_key);
  }
}

}  // namespace tollan
