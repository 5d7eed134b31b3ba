// The search table, the merge timer's row jobs and the small timer rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/tollan_discovery/captured_log.h"
#include "tollan/discovery/device_table.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {
namespace {

// Builds a merge input without going through XML. Everything not set here is zero, so the
// remaining texts are empty and the numbers 0.
IpcSearchStruct Entry(const char* serial, const char* ip, const char* version = "V1") {
  IpcSearchStruct e{};
  CopyText(e.SerialNumber, serial);
  CopyText(e.LANConfig.IPAddress, ip);
  // The same for all entries: tests that expect two devices thereby show that the serial, not the
  // MAC address, tells them apart.
  CopyText(e.LANConfig.MacAddress, "00:00:00:00:00:01");
  CopyText(e.VERSION, version);
  CopyText(e.DeviceType, "NVS");
  // The value that a reply without P2PSTATUS gives, so these entries look like ones that were
  // read.
  e.P2PSTATUS = -1;
  return e;
}

// A code-3 reply of a device that claims 10.0.0.50.
std::string BuildReplyFor(const char* serial) {
  // About the least that is accepted: a type holding NVS and the three config blocks, two of them
  // empty. The serial goes in unescaped, so it must not hold quotes or markup characters.
  return std::string("<XML_MARVEX><MESSAGE_HEADER Msg_type=\"T\" Msg_code=\"3\" Msg_flag=\"0\"/><MESSAGE_BODY>") +
         "<IPC_SERIALNUMBER SerialNumber=\"" + serial + "\"/><DEVICE_TYPE DeviceType=\"NVS\"/>" +
         "<LANConfig IPAddress=\"10.0.0.50\"/><MediaStreamConfig/><UserConfig/></MESSAGE_BODY></XML_MARVEX>";
}

// Merge returns 0 for a new serial and -1 for a known one. A dropped entry also gives -1, so the
// tests look at the count and the stored entry as well.
TEST(DeviceTable, NewSerialsAppendKnownOnesUpdateWithoutRegardToCase) {
  CDeviceTable table;
  EXPECT_EQ(table.Merge(Entry("abc", "10.0.0.2"), "10.0.0.1", 0), 0);
  EXPECT_EQ(table.Merge(Entry("xyz", "10.0.0.3"), "10.0.0.1", 0), 0);
  EXPECT_EQ(table.Merge(Entry("ABC", "10.0.0.9"), "10.0.0.1", 0), -1);
  ASSERT_EQ(table.Count(), 2);
  IpcSearchStruct e;
  ASSERT_TRUE(table.CopyEntry(0, &e));
  // An update replaces the serial too: "abc" was stored first, and the spelling of the latest
  // reply stays.
  EXPECT_STREQ(e.SerialNumber, "ABC");
  EXPECT_STREQ(e.LANConfig.IPAddress, "10.0.0.9");
  // Valid indexes run from 0 to Count() - 1, so with two entries 2 is the first one refused.
  EXPECT_FALSE(table.CopyEntry(2, &e));
  EXPECT_FALSE(table.CopyEntry(-1, &e));
}

TEST(DeviceTable, AdapterTextOfTheFirstRealAdapterIsKept) {
  struct {
    const char* first;
    const char* second;
    const char* kept;
  } cases[] = {
      {"0.0.0.0", "10.0.0.1", "10.0.0.1"},
      {"", "10.0.0.1", "10.0.0.1"},
      {"10.0.0.1", "0.0.0.0", "10.0.0.1"},
      {"10.0.0.1", "192.168.1.1", "10.0.0.1"},
  };
  for (const auto& c : cases) {
    CDeviceTable table;
    table.Merge(Entry("s", "1.1.1.1"), c.first, 0);
    // The same serial again, so this is an update of the first entry and its adapter text can be
    // kept or replaced.
    table.Merge(Entry("s", "1.1.1.1"), c.second, 0);
    IpcSearchStruct e;
    table.CopyEntry(0, &e);
    EXPECT_STREQ(e.Adapter, c.kept) << c.first << " then " << c.second;
  }
}

TEST(DeviceTable, TheThousandAndFirstSerialIsDroppedKnownOnesStillUpdate) {
  CDeviceTable table;
  // Fills the table with S0 to S999, which puts S999 at index 999, the last place.
  for (int i = 0; i < CDeviceTable::kCapacity; ++i)
    ASSERT_EQ(table.Merge(Entry(("S" + std::to_string(i)).c_str(), "10.0.0.2"), "", 0), 0);
  testlog::Clear();
  EXPECT_EQ(table.Merge(Entry("NEW", "10.0.0.2"), "", 0), -1);
  EXPECT_TRUE(testlog::Contains("found new entry, but ipc count exceed 1000"));
  EXPECT_EQ(table.Count(), CDeviceTable::kCapacity);
  // Lower case still finds S999. The return is -1 as for the dropped serial above, so the address
  // read back below is what shows that the update took place.
  EXPECT_EQ(table.Merge(Entry("s999", "10.0.0.77"), "", 0), -1);
  IpcSearchStruct e;
  table.CopyEntry(999, &e);
  EXPECT_STREQ(e.LANConfig.IPAddress, "10.0.0.77");
  table.Reset();
  EXPECT_EQ(table.Count(), 0);
}

// Each search merges into its own round: once it has stopped, or the table has
// been emptied for the next one, what its thread still hands in goes nowhere.
TEST(DeviceTable, MergesOfAClosedRoundGoNowhere) {
  CDeviceTable table;
  // A search takes its round number at the start and passes it with what it merges; the table
  // compares it with the round now open.
  const uint64_t first = table.Round();
  EXPECT_EQ(table.Merge(Entry("A", "10.0.0.2"), "", 0, first), 0);
  // Closes the round but keeps the entries, so the list can still be read after a search has
  // stopped.
  table.EndRound();
  EXPECT_EQ(table.Merge(Entry("B", "10.0.0.3"), "", 0, first), -1);
  // A known serial is refused as well: a closed round takes neither new entries nor updates.
  EXPECT_EQ(table.Merge(Entry("A", "10.0.0.9"), "", 0, first), -1);
  ASSERT_EQ(table.Count(), 1);
  IpcSearchStruct e;
  ASSERT_TRUE(table.CopyEntry(0, &e));
  EXPECT_STREQ(e.LANConfig.IPAddress, "10.0.0.2");  // the stopped search's list stays as it was

  // Empties the table and opens a round with a new number, so a late thread of the first search
  // cannot pass for the second.
  table.Reset();
  const uint64_t second = table.Round();
  EXPECT_NE(second, first);
  const std::string reply = BuildReplyFor("B");
  // The text itself is good, as the same reply is taken two lines below; the old round number
  // alone keeps it out.
  EXPECT_EQ(MergeSearchReply(table, reply.c_str(), static_cast<int>(reply.size()), "", 0, first), -1);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(MergeSearchReply(table, reply.c_str(), static_cast<int>(reply.size()), "", 0, second), 0);
  EXPECT_EQ(table.Count(), 1);
}

// A merge whose log line hangs (a log folder on a stalled disk) holds up no
// reader of the table: the UI thread reads it on every merge tick.
TEST(DeviceTable, AMergeHeldInItsLogHoldsUpNoReader) {
  CDeviceTable table;
  testlog::HoldAt("found new entry");
  std::thread merger([&] { table.Merge(Entry("A", "10.0.0.2"), "", 0); });
  // The reader must start after the merge is stuck in its log line; started earlier, it could
  // finish before there was anything to wait for.
  ASSERT_TRUE(testlog::WaitHeld(60000));
  // Asked on a thread of its own, so that a blocked reader makes the test fail after 30 seconds
  // instead of hanging it.
  auto count = std::async(std::launch::async, [&] { return table.Count(); });
  const bool answered = count.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Has to come before join(), which would otherwise wait for a thread that is still held. The
  // outcome was saved first and is checked afterwards.
  testlog::Release();
  merger.join();
  EXPECT_TRUE(answered) << "the reader waited for the log";
  // A reader that answered during the hold already sees the entry, so it is stored before its log
  // line is written.
  EXPECT_EQ(count.get(), 1);
}

TEST(DeviceTable, ClaimedAddressIsKeptApartFromTheSender) {
  CDeviceTable table;
  const std::string reply = BuildReplyFor("S");
  testlog::Clear();
  uint32_t sender = InetAddr("10.0.0.66");
  EXPECT_EQ(MergeSearchReply(table, reply.c_str(), static_cast<int>(reply.size()), "10.0.0.1", sender), 0);
  IpcSearchStruct e;
  table.CopyEntry(0, &e);
  EXPECT_STREQ(e.LANConfig.IPAddress, "10.0.0.50");
  EXPECT_EQ(table.SourceOf(0), sender);
  EXPECT_TRUE(testlog::Contains("claims address 10.0.0.50, its reply came from 10.0.0.66"));
  // No text at all gives 0, while a text that cannot be read gives -1.
  EXPECT_EQ(MergeSearchReply(table, nullptr, 0, "", 0), 0);
  EXPECT_EQ(MergeSearchReply(table, "garbage", 7, "", 0), -1);
}

// Reservations stand apart from the device entries: nothing is merged here, and 6 still counts as
// in use.
TEST(DeviceTable, AddressesInUse) {
  CDeviceTable table;
  table.ReserveAddress(5);
  table.ReserveAddress(6);
  EXPECT_TRUE(table.AddressInUse(6));
  table.ReleaseAddress(5);
  EXPECT_FALSE(table.AddressInUse(5));
  table.ReserveAddress(7);  // takes the freed slot
  EXPECT_TRUE(table.AddressInUse(7));
}

// A leading REZ-IRARU- is removed even when repeated, and the text is cut at the first _V, with or
// without a number after it: X_V1_V2 gives X. Other text is left as it is.
TEST(DeviceTable, ModelText) {
  struct {
    const char* type;
    const char* model;
  } cases[] = {
      {"REZ-IRARU-NVS-200_V3", "NVS-200"},
      {"REZ-IRARU-REZ-IRARU-DVS", "DVS"},
      {"NVR_V", "NVR"},
      {"X_V1_V2", "X"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelText(c.type), c.model) << c.type;
}

// The device list without windows: rows in list order, logins counted.
class FakeRows : public DeviceRowHost {
 public:
  // Owns the records. Sorting or swapping rows moves the pointers, while each record stays at its
  // address.
  std::vector<std::unique_ptr<DeviceRowStruct>> rows;
  std::vector<std::string> calls;
  // Starts at 100 so that a handle in the call list cannot be mistaken for a row number.
  int next_handle = 100;
  int shown = -1;

  int RowCount() override { return static_cast<int>(rows.size()); }
  DeviceRowStruct* RowRecord(int row) override { return rows[row].get(); }
  // Takes over the record it is given, which the caller must not delete, and returns the index of
  // the new last row.
  int AppendRow(DeviceRowStruct* record) override {
    rows.emplace_back(record);
    return RowCount() - 1;
  }
  void FillRowText(int row, IpcSearchStruct* entry) override {
    calls.push_back("fill " + std::to_string(row) + " " + entry->VERSION);
  }
  void LoginDevice(int row, DeviceRowStruct* record) override {
    // Uses the address in the row's record, not the table's, so it shows whether the record was
    // brought up to date before the login.
    calls.push_back("login " + std::to_string(row) + " " + record->Entry.LANConfig.IPAddress);
    // The handle is left in the record, where a later merge finds it for the logout.
    record->LoginHandle = next_handle++;
  }
  void Logout(int handle) override { calls.push_back("logout " + std::to_string(handle)); }
  void ShowDeviceCount(int count) override { shown = count; }
};

TEST(MergeTimer, NewEntriesBecomeRowsAndLogIn) {
  CDeviceTable table;
  table.Merge(Entry("A", "10.0.0.2"), "", 0);
  table.Merge(Entry("B", "10.0.0.3"), "", 0);
  FakeRows rows;
  int made = 0;
  MergeTableIntoRows(table, rows, &made);
  EXPECT_EQ(made, 2);
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[1]->TableIndex, 1);
  EXPECT_EQ(rows.rows[0]->LoginHandle, 100);
  EXPECT_EQ(rows.rows[1]->LoginHandle, 101);
  EXPECT_EQ(rows.shown, 2);
  // All cells are filled before the first login starts, and both steps go in row order.
  EXPECT_EQ(rows.calls, (std::vector<std::string>{"fill 0 V1", "fill 1 V1", "login 0 10.0.0.2", "login 1 10.0.0.3"}));

  // A second tick with nothing new refreshes the cells only.
  rows.calls.clear();
  // made still holds 2 from the first tick; with no entries beyond that, no row is added and no
  // login is made.
  MergeTableIntoRows(table, rows, &made);
  EXPECT_EQ(rows.calls, (std::vector<std::string>{"fill 0 V1", "fill 1 V1"}));
}

TEST(MergeTimer, MovedDeviceLogsOutAndInAgainInItsRow) {
  CDeviceTable table;
  table.Merge(Entry("A", "10.0.0.2"), "", 0);
  table.Merge(Entry("B", "10.0.0.3"), "", 0);
  FakeRows rows;
  int made = 0;
  MergeTableIntoRows(table, rows, &made);
  std::swap(rows.rows[0], rows.rows[1]);  // the list was sorted: rows follow their records
  // A keeps table index 0 while its record now sits in row 1, so the merge has to find the row
  // through the record and not by position.
  table.Merge(Entry("A", "10.0.0.20"), "", 0);
  rows.calls.clear();
  MergeTableIntoRows(table, rows, &made);
  // A's first login got handle 100, so that one is closed before the new login in row 1. B, with
  // handle 101, is left alone.
  EXPECT_EQ(rows.calls,
            (std::vector<std::string>{"fill 0 V1", "fill 1 V1", "logout 100", "login 1 10.0.0.20"}));
  EXPECT_EQ(rows.rows[1]->LoginHandle, 102);
  EXPECT_STREQ(rows.rows[1]->Entry.LANConfig.IPAddress, "10.0.0.20");
}

TEST(MergeTimer, ReplyWithoutVersionKeepsTheOneLearnedThroughTheSdk) {
  CDeviceTable table;
  table.Merge(Entry("A", "10.0.0.2"), "", 0);
  FakeRows rows;
  int made = 0;
  MergeTableIntoRows(table, rows, &made);
  CopyText(rows.rows[0]->DevVersion, "FS-9");
  table.Merge(Entry("A", "10.0.0.2", ""), "", 0);
  rows.calls.clear();
  MergeTableIntoRows(table, rows, &made);
  // The table's VERSION is now empty, so the row's DevVersion takes its place before the cells are
  // written. The earlier V1 does not come back.
  EXPECT_EQ(rows.calls, (std::vector<std::string>{"fill 0 FS-9"}));
}

// Counting is on from construction: six ticks return false, and the seventh returns true and
// switches it off in the same call.
TEST(MergeTimer, AutoStopOnTheSeventhTick) {
  CAutoStop stop;
  for (int tick = 1; tick <= 6; ++tick) EXPECT_FALSE(stop.Tick()) << tick;
  EXPECT_TRUE(stop.Tick());
  EXPECT_FALSE(stop.enabled());
  EXPECT_FALSE(stop.Tick());  // stays off until enabled again
  // Starts the count afresh, so another full seven ticks are needed.
  stop.Enable();
  for (int tick = 1; tick <= 6; ++tick) EXPECT_FALSE(stop.Tick());
  EXPECT_TRUE(stop.Tick());
}

// A request is cleared when it is more than 5 seconds old: 5 stays and 6 goes. A negative age, as
// after the clock is set back, counts as not yet old.
TEST(SnapshotTimer, RequestsOlderThanFiveSecondsExpire) {
  struct {
    int64_t age;
    int cleared;
  } cases[] = {{5, 0}, {6, 1}, {-3, 0}, {100, 1}};
  for (const auto& c : cases) {
    DeviceRowStruct row{};
    row.SnapPending = 1;
    row.SnapRequestTime = 1000;
    EXPECT_EQ(ExpireSnapshotRequest(&row, 1000 + c.age), c.cleared) << c.age;
    // The return value and the flag must agree: 1 means that the pending mark was taken away, 0
    // that it still stands.
    EXPECT_EQ(row.SnapPending, 1 - c.cleared);
  }
}

}  // namespace
}  // namespace tollan
