// The batch sender over a fake device list and a fake SDK: the row states and
// their status texts, list order, the ordinal of checked rows, the selection check.
#include <gtest/gtest.h>

#include <map>

#include "tests/tollan_dialogs/dialog_fixture.h"
#include "tollan/device_work/batch_sender.h"

namespace tollan {
namespace {

using dialog_test::CapturedMessages;
using dialog_test::Lang;

// The starting text "old" makes an untouched status easy to tell from one the sender wrote. A
// handle of 0 stands for a row without a login.
struct FakeRow {
  bool checked = true;
  uint8_t online = 1;
  int handle = 0;
  std::wstring status = L"old";
  DeviceRowStruct record{};
};

class FakeRows : public BatchRows {
 public:
  std::vector<FakeRow> rows;
  int RowCount() override { return static_cast<int>(rows.size()); }
  bool IsRowChecked(int row) override { return rows[row].checked; }
  // Copies the two plain fields into the record on each call, so a test can change them at any
  // time. The pointer leads into the vector and is lost if the vector grows.
  DeviceRowStruct* RowRecord(int row) override {
    rows[row].record.Online = rows[row].online;
    rows[row].record.LoginHandle = rows[row].handle;
    return &rows[row].record;
  }
  void SetRowStatus(int row, const std::wstring& text) override { rows[row].status = text; }
};

// A length of -1 marks a system control call, which passes no length.
struct Call {
  int handle, command;
  std::string text;
  int length;
};

struct FakeSdk {
  std::vector<Call> calls;
  std::map<int, int> result_of_handle;  // handle -> SDK result (0 when missing)
  // The functions capture this object, so it must outlive the sender that holds them. Each call is
  // recorded before its result is looked up, so failing calls are counted too.
  DeviceSdkCalls Calls() {
    DeviceSdkCalls c;
    c.set_config = [this](int handle, int command, const char* xml, int length) {
      calls.push_back({handle, command, xml, length});
      return result_of_handle[handle];
    };
    c.system_control = [this](int handle, int command, const char* text) {
      calls.push_back({handle, command, text, -1});
      return result_of_handle[handle];
    };
    c.get_config = [this](int handle, int command) {
      calls.push_back({handle, command, "", 0});
      return result_of_handle[handle];
    };
    return c;
  }
};

// Being offline is decided before the login: that row has a good handle, yet gets no call and no
// new text. A handle of 0 and a negative one both count as no login. A successful send leaves the
// status alone.
TEST(CBatchSender, RowStateTable) {
  struct Case {
    const char* name;
    uint8_t online;
    int handle;
    int sdk_result;
    SendOutcome outcome;
    const char* status_key;  // null: the old text stays
    bool called;
  } cases[] = {
      {"offline", 0, 5, 0, SendOutcome::kOffline, nullptr, false},
      {"no login handle", 1, 0, 0, SendOutcome::kNoLogin, "MSGTIP40", false},
      {"failed login", 1, -4, 0, SendOutcome::kNoLogin, "MSGTIP40", false},
      {"sdk failure", 1, 5, -6, SendOutcome::kFailed, "MSGTIP39", true},
      {"sent", 1, 5, 0, SendOutcome::kSent, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRows rows;
    rows.rows.resize(1);
    rows.rows[0].online = c.online;
    rows.rows[0].handle = c.handle;
    FakeSdk sdk;
    sdk.result_of_handle[c.handle] = c.sdk_result;
    CBatchSender sender(rows, sdk.Calls());
    EXPECT_EQ(sender.SendToRow(0, batch::kTitle, "<Overlay/>"), c.outcome);
    EXPECT_EQ(rows.rows[0].status, c.status_key ? Lang(c.status_key) : L"old");
    ASSERT_EQ(sdk.calls.size(), c.called ? 1u : 0u);
    if (c.called) {
      EXPECT_EQ(sdk.calls[0].command, 525);
      EXPECT_EQ(sdk.calls[0].text, "<Overlay/>");
      // The length counts the 10 characters of the text without its terminating zero.
      EXPECT_EQ(sdk.calls[0].length, 10);
    }
  }
}

// Ordinals count checked rows, not sent bodies. Row 0 takes 0, unchecked row 1 takes none, offline
// row 2 uses up 1 without a body, row 3 takes 2 and row 4 takes 3.
TEST(CBatchSender, LoopVisitsCheckedRowsInOrderAndGoesOnAfterFailures) {
  FakeRows rows;
  rows.rows.resize(6);
  for (int i = 0; i < 6; ++i) rows.rows[i].handle = 10 + i;
  rows.rows[1].checked = false;
  rows.rows[2].online = 0;  // checked, offline: skipped but numbered
  rows.rows[3].handle = 0;  // no login
  FakeSdk sdk;
  sdk.result_of_handle[14] = -7;  // the SDK call fails for row 4
  CBatchSender sender(rows, sdk.Calls());
  std::vector<std::pair<int, int>> bodies;  // (handle, ordinal)
  sender.SendToCheckedRows(5, batch::kPlatform, [&](const DeviceRowStruct& r, int ordinal) {
    bodies.emplace_back(r.LoginHandle, ordinal);
    return "body" + std::to_string(ordinal);
  });
  // Row 5 was added after the count was taken: not visited.
  std::vector<std::pair<int, int>> want_bodies = {{10, 0}, {0, 2}, {14, 3}};
  EXPECT_EQ(bodies, want_bodies);
  // Row 3's body was built but not sent, because the missing login is found after the text is
  // made.
  ASSERT_EQ(sdk.calls.size(), 2u);
  EXPECT_EQ(sdk.calls[0].handle, 10);
  EXPECT_EQ(sdk.calls[0].text, "body0");
  EXPECT_EQ(sdk.calls[1].handle, 14);
  EXPECT_EQ(sdk.calls[1].text, "body3");
  EXPECT_EQ(rows.rows[0].status, L"old");
  EXPECT_EQ(rows.rows[1].status, L"old");
  EXPECT_EQ(rows.rows[2].status, L"old");
  EXPECT_EQ(rows.rows[3].status, Lang("MSGTIP40"));
  // The failure text depends on the command: platform settings give MSGTIP43, a title gives
  // MSGTIP39.
  EXPECT_EQ(rows.rows[4].status, Lang("MSGTIP43"));
  EXPECT_EQ(rows.rows[5].status, L"old");
}

// The image command goes through the system control function and the password through the
// configuration one. The configuration length is in bytes, so a single two-byte character counts
// as 2.
TEST(CBatchSender, SystemControlCommandsAndNonAsciiLengths) {
  FakeRows rows;
  rows.rows.resize(1);
  rows.rows[0].handle = 3;
  FakeSdk sdk;
  CBatchSender sender(rows, sdk.Calls());
  sender.SendToRow(0, batch::kImageParam, "<REQUEST_PARAM />");
  sender.SendToRow(0, batch::kPassword, "\xd6\xd0");  // two ANSI bytes of one character
  ASSERT_EQ(sdk.calls.size(), 2u);
  EXPECT_EQ(sdk.calls[0].command, 1081);
  EXPECT_EQ(sdk.calls[0].length, -1);
  EXPECT_EQ(sdk.calls[1].length, 2);
}

TEST(CBatchSender, SelectionCheckTellsTheUserWhenNothingIsChecked) {
  CapturedMessages messages;
  FakeRows rows;
  rows.rows.resize(3);
  // Fake rows start out checked, so the boxes are cleared first.
  for (FakeRow& r : rows.rows) r.checked = false;
  FakeSdk sdk;
  CBatchSender sender(rows, sdk.Calls());
  EXPECT_EQ(sender.CheckBatchSelection(nullptr), 0);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], Lang("MSGTIP13"));
  rows.rows[1].checked = rows.rows[2].checked = true;
  // With rows checked the call returns their number and raises no further message.
  EXPECT_EQ(sender.CheckBatchSelection(nullptr), 2);
  EXPECT_EQ(messages.texts.size(), 1u);
}

}  // namespace
}  // namespace tollan
