/*
 * Carries batch commands to devices through a set of replaceable SDK functions. SendToCheckedRows
 * picks the rows and has a body built for each, SendToRow makes the call, and RequestFromRow asks
 * for a read; both of these first pass the row through SendableRecord. Results return as a
 * SendOutcome, and some refusals also leave a text in the row.
 */
#include "tollan/device_work/batch_sender.h"

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/ui/common_dialogs.h"
#include "tollan/base/debug_log.h"
#include "tollan/settings/language.h"

namespace tollan {

// The lambdas fix the SDK arguments that batch commands do not vary, and hand back just its int
// result.
DeviceSdkCalls DeviceSdkCalls::Sdk() {
  DeviceSdkCalls calls;
  calls.set_config = [](int handle, int command, const char* xml, int length) {
    return ZQ_NETSDK_IPC_SetDVRConfig(handle, command, 0, xml, length);
  };
  calls.system_control = [](int handle, int command, const char* text) {
    return ZQ_NETSDK_IPC_SystemControl(handle, command, 0, text);
  };
  calls.get_config = [](int handle, int command) { return ZQ_NETSDK_IPC_GetDVRConfig(handle, command, 0, "", 0, 0); };
  calls.ptz_preset = [](int handle, int action, int preset) { return ZQ_NETSDK_IPC_PTZPreset(handle, action, preset); };
  return calls;
}

int CBatchSender::CheckBatchSelection(wxWindow* parent) {
  int checked = 0;
  for (int row = 0, n = m_rows.RowCount(); row < n; ++row)
    if (m_rows.IsRowChecked(row)) ++checked;
  if (checked > 0) return checked;
  // Error boxes take their caption from the language table (CAPTION_ERROR), as
  // every other text: a fixed "ERROR" would be the one untranslated word.
  zq::ui::MessageBox(parent, LangText("MSGTIP13"_key), LangText("CAPTION_ERROR"_key), zq::ui::MB_OK);
  return 0;
}

// Writes *outcome only when it returns null, so callers preset it. Online is tested before the
// handle, so an offline row gets no login message.
DeviceRowStruct* CBatchSender::SendableRecord(int row, SendOutcome* outcome) {
  DeviceRowStruct* record = m_rows.RowRecord(row);
  if (record == nullptr || record->Online == 0) {
    *outcome = SendOutcome::kOffline;
    return nullptr;
  }
  if (record->LoginHandle <= 0) {
    m_rows.SetRowStatus(row, LangText("MSGTIP40"_key));
    *outcome = SendOutcome::kNoLogin;
    return nullptr;
  }
  return record;
}

SendOutcome CBatchSender::SendToRow(int row, const BatchCommand& command, const std::string& body) {
  SendOutcome outcome = SendOutcome::kSent;
  DeviceRowStruct* record = SendableRecord(row, &outcome);
  if (record == nullptr) return outcome;
  // set_config gets the body's length; system_control gets only null-terminated text.
  int result = command.call == BatchCommand::Call::kSetConfig
                   ? m_sdk.set_config(record->LoginHandle, command.command, body.c_str(), static_cast<int>(body.size()))
                   : m_sdk.system_control(record->LoginHandle, command.command, body.c_str());
  if (result == 0) return SendOutcome::kSent;
  DebugLog("batch command %d to %s failed: %d\n", command.command, record->Entry.LANConfig.IPAddress, result);
  m_rows.SetRowStatus(row, LangText(command.failure_key));
  return SendOutcome::kFailed;
}

void CBatchSender::SendToCheckedRows(int row_count, const BatchCommand& command, const BatchBody& body) {
  int ordinal = 0;
  // The list may have changed since row_count was taken, so the current count is asked on each
  // pass too.
  for (int row = 0; row < row_count && row < m_rows.RowCount(); ++row) {
    if (!m_rows.IsRowChecked(row)) continue;
    // Taken before the online test, so numbering does not depend on who is online: if the second
    // of three is offline, the third still gets 2.
    const int this_ordinal = ordinal++;
    const DeviceRowStruct* record = m_rows.RowRecord(row);
    // The body function takes a reference, so a null record must be dropped before SendToRow's own
    // check.
    if (record == nullptr || record->Online == 0) continue;
    SendToRow(row, command, body(*record, this_ordinal));
  }
}

SendOutcome CBatchSender::RequestFromRow(int row, int command) {
  SendOutcome outcome = SendOutcome::kSent;
  DeviceRowStruct* record = SendableRecord(row, &outcome);
  if (record == nullptr) return outcome;
  // Unlike SendToRow, a failed call writes no row text; the caller learns of it from the outcome
  // alone.
  return m_sdk.get_config(record->LoginHandle, command) == 0 ? SendOutcome::kSent : SendOutcome::kFailed;
}

}  // namespace tollan
