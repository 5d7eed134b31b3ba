// The main window's batch commands with fixed texts: video coding type, restore
// and reboot, thermal-camera presets, alarm output, the P2P
// switch, the customer device type, the snapshot of every checked device, and
// the popups of buttons 1028 and 1030.
// Row rules as every batch command (tollan/device_work/batch_sender.h). UI thread
// only, but the presets' sends (on a worker).
#include <cstdio>
#include <utility>
#include <vector>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_work/config_files.h"
#include "tollan/device_work/fixed_bodies.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

constexpr BatchCommand kEncodeType{BatchCommand::Call::kSetConfig, 523, "MSGTIP39"_key};
constexpr BatchCommand kIoOutput{BatchCommand::Call::kSystemControl, 1042, "SET_IOOUTPUT_FAILED"_key};
constexpr BatchCommand kP2PConfig{BatchCommand::Call::kSetConfig, 335, "SET_FAILED"_key};
constexpr int kCommandRestoreDefaults = 1002;
constexpr int kPtzSetPreset = 8;

}  // namespace

void CTollanDlg::RegisterFixedCommands() {
  OnCommandRange(ID_VIDEO_TYPE_H264, ID_VIDEO_TYPE_H265_PLUS, [this](int id) { OnBatchVideoType(id); });
  OnCommandId(ID_BATCH_RESTORE_REBOOT, [this] { OnBatchRestoreReboot(); });
  OnCommandRange(ID_PTZ_SCAN_BADCCD, ID_PTZ_SAVE_BADCCD, [this](int id) { OnBatchPtzPreset(id); });
  OnMessage(WM_PTZ_PRESET_DONE, [this](zq::ui::Message& m) { return OnPtzPresetDone(m); });
  OnCommandRange(ID_IO_OUTPUT_OFF, ID_IO_OUTPUT_ON, [this](int id) { OnBatchIoOutput(id); });
  OnCommandRange(ID_P2P_ON, ID_P2P_OFF, [this](int id) { OnBatchP2PConfig(id); });
  OnCommandId(IDC_BTN_BATCH_MODIFY_CUSTDEVTYPE, [this] { OnBatchSetOemType(); });
  OnCommandId(IDC_BTN_BATCH_CLEAR_CUSTDEVTYPE, [this] { OnBatchClearOemType(); });
  OnCommandId(IDC_BTN_MAKE_OEM_FIRMWARE, [this] { OnMakeOemFirmware(); });
  OnCommandId(ID_BATCH_CCD, [this] { OnThermalMenu(); });
  OnCommandId(ID_BATCH_IP, [this] { OnBatchIpMenu(); });
  OnCommandId(ID_BATCH_SNAP_JPEG, [this] { OnBatchSnapshot(); });
}

void CTollanDlg::OnBatchVideoType(int command_id) {
  const std::string format = VideoTypeOfCommand(command_id);
  if (format.empty()) return;
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  if (zq::ui::MessageBox(this, LangText("ID_BATCH_SET_VIDEOTYPE_TIPS"_key), LangText("TEXT21"_key), zq::ui::MB_YESNO) !=
      zq::ui::IDYES)
    return;
  const std::string body = BuildEncodeTypeBody(format);
  Batch().SendToCheckedRows(rows, kEncodeType, [&](const DeviceRowStruct&, int) { return body; });
}

void CTollanDlg::OnBatchRestoreReboot() {
  if (zq::ui::MessageBox(this, LangText("MSGTIP11"_key), LangText("TEXT21"_key), zq::ui::MB_YESNO) != zq::ui::IDYES)
    return;
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  for (int row = 0; row < rows; ++row)
    if (m_list.GetCheck(row)) BatchRestoreReboot(row);
}

void CTollanDlg::BatchRestoreReboot(int row) {
  DeviceRowStruct* record = GetRowRecord(row);
  if (record == nullptr || record->Online == 0) return;
  if (record->LoginHandle <= 0) {
    SetRowStatus(row, LangText("MSGTIP40"_key));
    return;
  }
  if (ZQ_NETSDK_IPC_SystemControl(record->LoginHandle, kCommandRestoreDefaults, 0, "") != 0)
    SetRowStatus(row, LangText("MSGTIP44"_key));
  // A failed restore still reboots.
  if (ZQ_NETSDK_IPC_RebootDVR(record->LoginHandle) != 0) SetRowStatus(row, LangText("MSGTIP35"_key));
}

namespace {

struct PtzPresetDone {
  int preset = 0;
  int succeeded = 0;
  std::vector<uintptr_t> failed;  // row ids, in list order
};

}  // namespace

void CTollanDlg::OnBatchPtzPreset(int command_id) {
  const int preset = command_id == ID_PTZ_SCAN_BADCCD ? 200 : 201;
  const int rows = RowCount();
  if (m_bSettingPresets) {
    DebugLog("OnBatchPtzPreset(): the presets of a batch are still being set\n");
    zq::ui::MessageBox(this, LangText("PTZ_PRESET_RUNNING"_key), LangText("CAPTION_ERROR"_key));
    return;
  }
  if (CheckBatchSelection() == 0) return;
  std::vector<std::pair<uintptr_t, int>> targets;  // row id, login handle
  for (int row = 0; row < rows; ++row) {
    DeviceRowStruct* record = GetRowRecord(row);
    if (record == nullptr || !m_list.GetCheck(row) || record->Online == 0) continue;
    if (record->LoginHandle <= 0)
      SetRowStatus(row, LangText("MSGTIP40"_key));
    else
      targets.emplace_back(m_list.GetItemData(row), record->LoginHandle);
  }
  m_bSettingPresets = true;
  const int run = ++m_nPresetRun;
  m_presetWorker.Stop(0);
  // The worker owns what it uses: it may outlive the window by one send.
  m_presetWorker.Start("ptz-preset",
                       [window = Handle(), run, preset, targets = std::move(targets),
                        call = m_sdkCalls.ptz_preset ? m_sdkCalls.ptz_preset
                                                     : DeviceSdkCalls::Sdk().ptz_preset](const zq::StopToken& stop) {
                         auto done = std::make_unique<PtzPresetDone>();
                         done->preset = preset;
                         for (const auto& [id, handle] : targets) {
                           if (stop.StopRequested()) return;
                           if (call(handle, kPtzSetPreset, preset) == 0)
                             ++done->succeeded;
                           else
                             done->failed.push_back(id);
                         }
                         zq::ui::PostMessage(window, WM_PTZ_PRESET_DONE, run, 0, zq::ui::Payload::Own(std::move(done)));
                       });
}

LRESULT CTollanDlg::OnPtzPresetDone(zq::ui::Message& message) {
  const PtzPresetDone* done = message.payload.Get<PtzPresetDone>();
  if (done == nullptr || static_cast<int>(message.wParam) != m_nPresetRun || !m_bSettingPresets) return 0;
  m_bSettingPresets = false;
  for (uintptr_t id : done->failed) {
    const int row = RowOfId(id);
    if (row >= 0) SetRowStatus(row, LangText("SET_PRESET_FAILED"_key));
  }
  zq::ui::MessageBox(this, LangFormat("PTZ_PRESET_RESULT"_key, {std::to_wstring(done->preset)}) + L" " +
                               LangFormat("SUCCEED_SET_NUM"_key, {std::to_wstring(done->succeeded)}));
  return 0;
}

void CTollanDlg::CancelPtzPresets() {
  ++m_nPresetRun;
  m_bSettingPresets = false;
  m_presetWorker.Stop(0);  // a send under way ends on its own; nothing waits for it
}

void CTollanDlg::OnBatchIoOutput(int command_id) {
  const int output = command_id == ID_IO_OUTPUT_ON ? 1 : 0;
  const int rows = RowCount();
  if (CheckBatchSelection() == 0 || rows == 0) return;
  const std::string body = BuildIoOutputBody(output);
  Batch().SendToCheckedRows(rows, kIoOutput, [&](const DeviceRowStruct&, int) { return body; });
}

void CTollanDlg::BatchSetP2PConfig(int row, int enable) {
  Batch().SendToRow(row, kP2PConfig, BuildP2PConfigBody(enable != 0));
}

// 33001 switches on, 33002 off; with nothing checked the selected row is served.
void CTollanDlg::OnBatchP2PConfig(int command_id) {
  const int value = command_id == ID_P2P_ON ? 1 : 0;
  ForCheckedOrSelectedRow([&](int row) { BatchSetP2PConfig(row, value); });
}

// With no row checked the selected row is served, without the selection check's
// error: an error box followed by the command anyway would leave a person unsure
// whether anything was done. Only with nothing to serve does the error show.
void CTollanDlg::ForCheckedOrSelectedRow(const std::function<void(int)>& step) {
  if (m_list.GetItemCount(RC_ITEM_CHECKED) > 0) {
    ForEachCheckedRow(step);
    return;
  }
  const int row = m_list.GetNextSelected(-1);
  if (row >= 0) {
    step(row);
  } else {
    CheckBatchSelection();
  }
}

void CTollanDlg::UploadOemTypeText(const std::string& text) {
  std::string path;
  if (!WriteOemDeviceTypeFile(text, &path)) return;
  const std::wstring wide = zq::Utf8ToWideLenient(path);
  if (ForEachCheckedRow([&](int row) { UploadConfigByRow(row, wide); }) == 0)
    zq::ui::MessageBox(this, LangText("MSGTIP13"_key), LangText("CAPTION_ERROR"_key));
}

void CTollanDlg::OnBatchSetOemType() {
  const std::wstring type = CEditExEx::TrimBlanks(GetItemText(IDC_EDIT_DEV_CUST_TYPE));
  if (type.empty()) {
    zq::ui::MessageBox(this, LangText("BATCH_EMPTY_DEVICETYPE"_key), LangText("CAPTION_ERROR"_key));
    return;
  }
  UploadOemTypeText(OemTypeSetText(zq::WideToAnsi(type)));
}

void CTollanDlg::OnBatchClearOemType() { UploadOemTypeText(OemTypeClearText()); }

void CTollanDlg::OnMakeOemFirmware() {
  if (CEditExEx::TrimBlanks(GetItemText(IDC_EDIT_DEV_CUST_TYPE)).empty())
    zq::ui::MessageBox(this, LangText("BATCH_EMPTY_DEVICETYPE"_key), LangText("CAPTION_ERROR"_key));
}

// Popups at the pointer: the chosen entry arrives as an ordinary command.
void CTollanDlg::PopupAtPointer(const std::vector<std::pair<int, std::wstring>>& entries) {
  zq::ui::Menu menu;
  for (const auto& [id, text] : entries) menu.Append(id, text);
  ShowButtonMenu(menu);
}

void CTollanDlg::OnBatchSnapshot() {
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  for (int row = 0; row < rows; ++row)
    if (m_list.GetCheck(row)) RequestSnapshot(row);
}

void CTollanDlg::OnThermalMenu() {
  PopupAtPointer({{ID_PTZ_SCAN_BADCCD, LangText("BATCH_SCAN_BADCCD"_key)},
                  {ID_PTZ_SAVE_BADCCD, LangText("BATCH_SAVE_BADCCD"_key)}});
}

// The address entries of menu 137, then the commands no button of either layout
// carries: the P2P and stream-access switches, restore-and-reboot and the
// custom-model firmware.
void CTollanDlg::OnBatchIpMenu() {
  auto on_off = [](int on, int off) {
    zq::ui::Menu sub;
    sub.Append(on, LangText("ENABLE"_key)).Append(off, LangText("DISABLE"_key));
    return sub;
  };
  zq::ui::Menu menu;
  menu.Append(ID_BATCH_DHCP, L"DHCP")
      .Append(ID_BATCH_IP_RANGE, LangText("BTNTEXT3"_key))
      .AppendSeparator()
      .AppendSub(L"P2P", on_off(ID_P2P_ON, ID_P2P_OFF))
      .AppendSub(L"ONVIF", on_off(ID_ONVIF_SWITCH_ON, ID_ONVIF_SWITCH_OFF))
      .AppendSub(LangText("STREAM_ACCESS_HIK"_key), on_off(ID_HIK_ON, ID_HIK_OFF))
      .AppendSeparator()
      .Append(ID_BATCH_RESTORE_REBOOT, LangText("BATCH_RESTORE_REBOOT"_key));
  // The custom-model firmware reads the custom-model edit box: offered only where
  // that box is shown (custom-type builds, classic layout), never as an entry that
  // can only say the box is empty.
  if (IsItemVisible(IDC_EDIT_DEV_CUST_TYPE))
    menu.Append(IDC_BTN_MAKE_OEM_FIRMWARE, LangText("BATCH_MAKE_OEM_FIRMWARE"_key));
  ShowButtonMenu(menu);
}

}  // namespace tollan
