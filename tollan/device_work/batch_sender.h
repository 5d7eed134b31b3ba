// The batch setting sender: the selection check and the per-device send step
// that every batch command of the main window shares, over a view of the device
// list and the device SDK's calls (both replaceable, so tests drive it without a
// window or a device).
//
// A batch command: count the rows (N) before its dialog opens, check the
// selection, run the dialog, then SendToCheckedRows with the command and a body
// per row. Rows are visited in list order; a row whose device is offline is
// skipped without a word, a row without a login handle gets "MSGTIP40", a failed
// SDK call the command's failure key; a failure never stops the loop. The
// device's own answer later writes "SET_OK" or "SET_FAILED" into the row.
//
// UI thread only.
#pragma once
#include <functional>
#include <string>

#include "tollan/discovery/device_records.h"
#include "tollan/settings/lang_key.h"

class wxWindow;

namespace tollan {

// The device list as a batch command sees it.
class BatchRows {
 public:
  virtual ~BatchRows() = default;
  virtual int RowCount() = 0;
  virtual bool IsRowChecked(int row) = 0;
  virtual DeviceRowStruct* RowRecord(int row) = 0;  // null for a row without one
  virtual void SetRowStatus(int row, const std::wstring& text) = 0;
};

// The device SDK calls that batch and feature commands make (defaults: the SDK).
struct DeviceSdkCalls {
  std::function<int(int handle, int command, const char* xml, int length)> set_config;
  std::function<int(int handle, int command, const char* text)> system_control;
  std::function<int(int handle, int command)> get_config;
  std::function<int(int handle, int action, int preset)> ptz_preset;  // may run on a worker
  static DeviceSdkCalls Sdk();
};

// How one batch command reaches a device.
struct BatchCommand {
  enum class Call { kSetConfig, kSystemControl };
  Call call;
  int command;
  LangKey failure_key;  // language key written when the SDK call fails
};

// The commands of the batch setting dialogs.
namespace batch {
constexpr BatchCommand kTitle{BatchCommand::Call::kSetConfig, 525, "MSGTIP39"_key};
constexpr BatchCommand kPassword{BatchCommand::Call::kSetConfig, 223, "MSGTIP41"_key};
constexpr BatchCommand kLanguage{BatchCommand::Call::kSetConfig, 227, "MSGTIP42"_key};
constexpr BatchCommand kPlatform{BatchCommand::Call::kSetConfig, 670, "MSGTIP43"_key};
constexpr BatchCommand kVideoEncode{BatchCommand::Call::kSetConfig, 523, "IDS_STR_ZH_CN_SET_FAILED"_key};
constexpr BatchCommand kAudioEncode{BatchCommand::Call::kSetConfig, 528, "IDS_STR_ZH_CN_SET_FAILED"_key};
constexpr BatchCommand kAudioCapture{BatchCommand::Call::kSetConfig, 527, "IDS_STR_ZH_CN_SET_FAILED"_key};
constexpr BatchCommand kImageParam{BatchCommand::Call::kSystemControl, 1081, "SET_FAILED"_key};
constexpr BatchCommand kMotionDetect{BatchCommand::Call::kSetConfig, 822, "MSGTIP45"_key};
constexpr BatchCommand kVideoCapture{BatchCommand::Call::kSetConfig, 524, "SET_FAILED"_key};
constexpr BatchCommand kMaintain{BatchCommand::Call::kSetConfig, 228, "SET_TIMINGMAINTANCE_FAILED"_key};
constexpr BatchCommand kTimeConfig{BatchCommand::Call::kSetConfig, 222, "SET_TIMECONFIG_FAILED"_key};
}  // namespace batch

// What the send step did with one row.
enum class SendOutcome { kOffline, kNoLogin, kFailed, kSent };

// The body of one row (ANSI bytes); ordinal counts the checked rows from 0 in list
// order, offline ones included.
using BatchBody = std::function<std::string(const DeviceRowStruct& record, int ordinal)>;

class CBatchSender {
 public:
  CBatchSender(BatchRows& rows, DeviceSdkCalls sdk) : m_rows(rows), m_sdk(std::move(sdk)) {}

  // The number of checked rows; 0 after telling the user ("MSGTIP13", caption "ERROR").
  int CheckBatchSelection(wxWindow* parent);
  // The per-device step for one row.
  SendOutcome SendToRow(int row, const BatchCommand& command, const std::string& body);
  // The send step for every checked row among the first row_count rows.
  void SendToCheckedRows(int row_count, const BatchCommand& command, const BatchBody& body);
  // The request step of a read-back: online and login checks as SendToRow, then the read.
  SendOutcome RequestFromRow(int row, int command);

  const DeviceSdkCalls& Sdk() const { return m_sdk; }

 private:
  // Offline and no-login checks; the record to send to, or null.
  DeviceRowStruct* SendableRecord(int row, SendOutcome* outcome);

  BatchRows& m_rows;
  DeviceSdkCalls m_sdk;
};

}  // namespace tollan
