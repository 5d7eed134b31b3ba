// The main window's handling of device events and answers, driven through the
// SDK callbacks with rows made by hand (Xvfb; no devices needed).
#include <gtest/gtest.h>

#include <wx/app.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/ui/common_dialogs.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

constexpr int kHandleA = 11;
constexpr int kHandleB = 22;

class MainWindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    dlg_ = e2e::OpenMainWindow();
    dlg_->OnSearchButton();  // stop the search of the start-up: rows are made here
    ASSERT_FALSE(dlg_->IsSearching());
    for (int handle : {kHandleA, kHandleB}) {
      auto* record = new DeviceRowStruct();
      std::memset(record, 0, sizeof(*record));
      record->LoginHandle = handle;
      CopyText(record->Entry.SerialNumber, ("SN" + std::to_string(handle)).c_str());
      dlg_->AppendRow(record);
    }
  }
  void TearDown() override {
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
  }

  std::wstring Cell(int row, int column) { return dlg_->DeviceList().GetItemText(row, column); }
  DeviceRowStruct& Record(int row) { return *dlg_->GetRowRecord(row); }
  void Status(int handle, int type, const char* data) {
    DevStatusEventProc(handle, type, data, DeviceCallbackUser());
    e2e::PumpFor(30);
  }
  void Answer(int handle, int result, int command, const char* text) {
    DevAuxResponseProc(handle, (result << 24) | command, text, DeviceCallbackUser());
    e2e::PumpFor(30);
  }

  std::unique_ptr<CTollanDlg> dlg_;
};

TEST_F(MainWindowEvents, StatusEventsWriteTheRowOfTheirDevice) {
  struct Case {
    int type;
    const char* key;  // null: the text is cleared; "=" the text stays
    int online;       // after the event, starting from 1 (0 for type 4)
    int upgrading;    // after the event, starting from 1
  } cases[] = {
      {2, "MSGTIP10", 0, 0},  {3, "MSGTIP4", 0, 0}, {4, "MSGTIP1", 1, 1},  {5, "MSGTIP3", 0, 0},
      {7, nullptr, 1, 1},     {14, "MSGTIP6", 1, 0}, {15, "MSGTIP7", 1, 0}, {16, "MSGTIP9", 1, 1},
      {17, "MSGTIP8", 1, 1},  {32, "MSGTIP5", 1, 0}, {34, "MSGTIP2", 0, 0}, {9, "=", 1, 1},
      {40, "=", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    dlg_->SetRowStatus(1, L"before");
    Record(1).Online = c.type == 4 ? 0 : 1;
    Record(1).Upgrading = 1;
    Status(kHandleB, c.type, "text");
    std::wstring expected = c.key == nullptr ? L"" : std::strcmp(c.key, "=") == 0 ? L"before" : LangText(LangKey::Named(c.key));
    EXPECT_EQ(Cell(1, kColState), expected);
    EXPECT_EQ(Record(1).Online, c.online);
    EXPECT_EQ(Record(1).Upgrading, c.upgrading);
    EXPECT_EQ(Cell(0, kColState), L"");  // the other device's row is left alone
  }
  // Event 4 asks the device for its version; the SDK refuses for this made-up login.
  EXPECT_EQ(Cell(1, kColVersion), LangText("MSGTIP34"_key));
}

TEST_F(MainWindowEvents, AlarmNotificationsAreTimedAndAlarmsOfKindTwoIgnored) {
  ZQ_NETSDK_NOTIFY_RECORD notify{};
  notify.nHour = 7;
  notify.nMinute = 5;
  notify.nSecond = 9;
  notify.nKind = 5;
  std::strcpy(notify.szText, "door");
  Status(kHandleA, ZQ_NETSDK_EVENT_NOTIFY, reinterpret_cast<const char*>(&notify));
  EXPECT_EQ(Cell(0, kColState), L"07:05:09 " + LangText("IDS_ALARM"_key) + L":door");
  notify.nKind = ZQ_NETSDK_NOTIFY_ALARM;
  std::strcpy(notify.szText, "ignored");
  Status(kHandleA, ZQ_NETSDK_EVENT_NOTIFY, reinterpret_cast<const char*>(&notify));
  EXPECT_EQ(Cell(0, kColState), L"07:05:09 " + LangText("IDS_ALARM"_key) + L":door");
  Status(kHandleA, ZQ_NETSDK_EVENT_NOTIFY, nullptr);  // no record: the column is cleared
  EXPECT_EQ(Cell(0, kColState), L"");
}

TEST_F(MainWindowEvents, SettingAnswersShowTheirResult) {
  struct Case {
    int command;
    int result;
    const char* key;  // null: no change
  } cases[] = {
      {230, 0, "SET_OK"}, {230, 3, "SET_FAILED"}, {250, 0, nullptr}, {849, 0, "SET_OK"},
      {850, 0, nullptr},  {681, 1, "SET_FAILED"}, {680, 0, nullptr}, {220, 0, "SET_OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    dlg_->SetRowStatus(0, L"before");
    Answer(kHandleA, c.result, c.command, "<RESPONSE_PARAM/>");
    EXPECT_EQ(Cell(0, kColState), c.key ? LangText(LangKey::Named(c.key)) : L"before");
  }
  dlg_->SetRowStatus(0, L"before");
  Answer(999, 0, 230, "");  // no row has that login
  EXPECT_EQ(Cell(0, kColState), L"before");
}

// Rows without a login (none yet, or a failed one) still get the texts of the
// commands that could not reach their devices.
TEST_F(MainWindowEvents, RowsWithoutALoginShowWhyNothingWasSent) {
  const std::string config = zq::PrivateTempFolder() + "/config_rows.xml";
  ASSERT_TRUE(zq::WriteFileAtomically(config,
                                      "<MARVEXConfig><RecordConfig/><ServerConfig/><SystemConfig/><NetworkConfig/>"
                                      "<MediaConfig/><MediaStreamConfig/><AlarmConfig/></MARVEXConfig>",
                                      0600));
  const int logins[] = {0, -3};  // not answered yet, refused
  for (int row : {0, 1}) {
    Record(row).LoginHandle = logins[row];
    Record(row).Online = 1;
    dlg_->DeviceList().SetCheck(row, TRUE);
  }
  zq::ui::DialogHooks hooks;
  hooks.message_box = [](const std::wstring&, const std::wstring&, UINT) { return zq::ui::IDOK; };
  hooks.chooser = [&](int, const std::wstring&, const std::wstring&) { return zq::Utf8ToWideLenient(config); };
  zq::ui::SetDialogHooks(hooks);
  struct Step {
    const char* what;
    std::function<void()> run;
    const char* key;
  } steps[] = {
      {"upload",
       [&] {
         dlg_->SetControlText(IDC_EDIT_FILE_CFG, zq::Utf8ToWideLenient(config));
         dlg_->OnUploadConfig();
       },
       "MSGTIP20"},
      {"default configuration", [&] { dlg_->OnAutoUploadDefaultConfig(); }, "MSGTIP20"},
      {"audio capture read", [&] { dlg_->TalkDialog()->OnReadAudioCapture(); }, "IDS_STR_ZH_CN_SET_FAILED"},
      {"picture flip read", [&] { dlg_->TalkDialog()->OnReadVideoCapture(); }, "IDS_STR_ZH_CN_SET_FAILED"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (int row : {0, 1}) dlg_->SetRowStatus(row, L"before");
    step.run();
    for (int row : {0, 1}) EXPECT_EQ(Cell(row, kColState), LangText(LangKey::Named(step.key))) << row;
  }
  zq::ui::SetDialogHooks({});
  // Nothing was uploaded: their next login tries again.
  for (int row : {0, 1}) EXPECT_EQ(dlg_->AutoUploadStateOf(FieldText(Record(row).Entry.SerialNumber)), -1) << row;
}

TEST_F(MainWindowEvents, FileSystemVersionAndCapabilities) {
  Answer(kHandleA, 0, 1012, "<RESPONSE_PARAM FileSystemVersion=\"FS-2.4\" />");
  EXPECT_EQ(Cell(0, kColVersion), L"FS-2.4");
  EXPECT_STREQ(Record(0).DevVersion, "FS-2.4");
  Answer(kHandleA, 0, 1012, "<OTHER FileSystemVersion=\"x\" />");
  EXPECT_EQ(Cell(0, kColVersion), L"");
  Answer(kHandleB, 0, 1020, "ptz_control,only_audio");
  EXPECT_STREQ(Record(1).Capability, "ptz_control,only_audio");

  char out[128];
  EXPECT_EQ(ParseFileSystemVersion("<RESPONSE_PARAM FileSystemVersion=\"A\"/>", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "A");
  EXPECT_EQ(ParseFileSystemVersion("<RESPONSE_PARAM/>", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ParseFileSystemVersion("", out, sizeof(out)), -1);
  EXPECT_EQ(ParseFileSystemVersion("<X/>", out, sizeof(out)), -2);
  std::string long_version = "<RESPONSE_PARAM FileSystemVersion=\"" + std::string(300, 'v') + "\"/>";
  EXPECT_EQ(ParseFileSystemVersion(long_version.c_str(), out, sizeof(out)), 0);
  EXPECT_EQ(std::strlen(out), 127u);
}

TEST_F(MainWindowEvents, SdCardAnswerGoesToTheAnsweringDevice) {
  dlg_->DeviceList().SetItemStates(0, RC_ITEM_SELECTED);  // another row is selected
  Answer(kHandleB, 0, 1014,
         "<RESPONSE_PARAM><Disk DevName=\"a\" Mounted=\"0\" Total=\"9\" Free=\"9\"/>"
         "<Disk DevName=\"b\" Mounted=\"1\" Total=\"15000\" Used=\"1000\" Free=\"14000\"/></RESPONSE_PARAM>");
  EXPECT_EQ(dlg_->GetItemText(IDC_STATIC_SD_INFO), L"总容量15000MB 剩余空间14000MB");
  EXPECT_EQ(Record(1).SdCard[0], 15000);
  EXPECT_EQ(Record(1).SdCard[1], 14000);
  EXPECT_EQ(Record(0).SdCard[0], 0);
  Answer(kHandleB, 0, 1014, "<RESPONSE_PARAM><Disk Mounted=\"0\" Total=\"100\"/></RESPONSE_PARAM>");
  EXPECT_EQ(dlg_->GetItemText(IDC_STATIC_SD_INFO), LangText("SD_NONE"_key));
  dlg_->SetItemText(IDC_STATIC_SD_INFO, L"kept");
  Answer(kHandleB, 0, 1014, "not xml <");
  EXPECT_EQ(dlg_->GetItemText(IDC_STATIC_SD_INFO), L"kept");
}

TEST_F(MainWindowEvents, FailedLoginIsShownInTheRow) {
  DeviceRowStruct* record = dlg_->GetRowRecord(0);
  CopyText(record->Entry.LANConfig.IPAddress, "127.0.0.1");
  record->Entry.StreamAccess.PTZPort = 1;  // nothing listens there
  record->LoginHandle = 0;
  dlg_->LoginDevice(0, record);
  EXPECT_TRUE(e2e::PumpUntil([&] { return Cell(0, kColState) == LangText("SDK_LOGIN_FAILED"_key); }, 10000));
  EXPECT_LE(record->LoginHandle, 0);
}

// The SDK posts "connected" from its own thread while the login returns on its
// worker: an event that comes first waits for its login, then reaches the row.
TEST_F(MainWindowEvents, EventBeforeItsLoginResultReachesTheRow) {
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  dlg_->SetLoginCall([answered](const LoginRequest&) {
    answered.wait();
    return 77;
  });
  Record(0).LoginHandle = 0;
  Record(0).Online = 0;
  dlg_->LoginDevice(0, &Record(0));
  Status(77, ZQ_NETSDK_EVENT_CONNECTED, "10.1.1.1");
  EXPECT_EQ(Record(0).Online, 0);
  answer.set_value();
  ASSERT_TRUE(e2e::PumpUntil([&] { return Record(0).LoginHandle == 77; }, 5000));
  EXPECT_EQ(Record(0).Online, 1);
  EXPECT_EQ(Cell(0, kColState), LangText("MSGTIP1"_key));
}

// A second login of a row replaces one still on its way: the row keeps the second's handle.
TEST_F(MainWindowEvents, LaterLoginOfARowWins) {
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  dlg_->SetLoginCall([answered](const LoginRequest& r) {
    if (r.ip == "10.1.1.1") answered.wait();
    return r.ip == "10.1.1.1" ? 71 : 72;
  });
  DeviceRowStruct& record = Record(0);
  record.LoginHandle = 0;
  CopyText(record.Entry.LANConfig.IPAddress, "10.1.1.1");
  dlg_->LoginDevice(0, &record);
  CopyText(record.Entry.LANConfig.IPAddress, "10.1.1.2");
  dlg_->LoginDevice(0, &record);
  ASSERT_TRUE(e2e::PumpUntil([&] { return record.LoginHandle == 72; }, 5000));
  answer.set_value();
  e2e::PumpFor(300);
  EXPECT_EQ(record.LoginHandle, 72);
}

// Rows whose devices keep changing between two addresses where nobody answers,
// merged by the search timer as the main window merges them: each row holds one
// waiting login, not one for every change, and every row ends logged in at the
// address it has last.
TEST_F(MainWindowEvents, FlappingAddressesQueueOneLoginARow) {
  struct Devices {
    std::mutex m;
    std::condition_variable cv;
    bool answering = false;
    std::map<std::string, int> logins;  // address -> logins asked for
  };
  auto devices = std::make_shared<Devices>();
  auto handle_of = [](const std::string& ip) {  // 10.77.<side>.<n> -> a handle of its own
    unsigned a, b, c, d;
    std::sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return static_cast<int>(1000 + c * 100 + d);
  };
  dlg_->SetLoginCall([devices, handle_of](const LoginRequest& r) {
    std::unique_lock<std::mutex> lock(devices->m);
    ++devices->logins[r.ip];
    devices->cv.wait(lock, [&] { return devices->answering; });  // silent until the test lets them answer
    return handle_of(r.ip);
  });
  for (int row = 0; row < 2; ++row) Record(row).TableIndex = row;  // the hand-made rows are the first two devices
  constexpr int kSerials = 60, kChanges = 20;
  CDeviceTable& table = dlg_->SearchTable();
  auto address = [](int serial, int change) {
    return "10.77." + std::to_string(change % 2) + "." + std::to_string(serial + 1);
  };
  for (int change = 0; change < kChanges; ++change) {
    for (int serial = 0; serial < kSerials; ++serial) {
      IpcSearchStruct entry{};
      CopyText(entry.SerialNumber, ("SNFLAP" + std::to_string(serial)).c_str());
      CopyText(entry.DeviceType, "NVS-IPC");
      CopyText(entry.LANConfig.IPAddress, address(serial, change).c_str());
      entry.StreamAccess.PTZPort = 8091;
      table.Merge(entry, "", 0);
    }
    dlg_->OnTimer(kTimerMerge);
  }
  ASSERT_EQ(dlg_->RowCount(), kSerials);
  {
    std::lock_guard<std::mutex> lock(devices->m);
    devices->answering = true;
  }
  devices->cv.notify_all();
  const int last = kChanges - 1;
  auto settled = [&] {
    for (int row = 0; row < kSerials; ++row) {
      if (Record(row).LoginHandle != handle_of(address(row, last))) return false;
    }
    return true;
  };
  ASSERT_TRUE(e2e::PumpUntil(settled, 30000));
  int asked = 0;
  {
    std::lock_guard<std::mutex> lock(devices->m);
    for (const auto& [ip, n] : devices->logins) asked += n;
  }
  // Those already under way when the changes came, and one waiting a row.
  EXPECT_LE(asked, 2 * kSerials) << "logins asked for";
  for (int row = 0; row < kSerials; ++row) {
    EXPECT_EQ(FieldText(Record(row).Entry.SerialNumber), "SNFLAP" + std::to_string(row));
    EXPECT_EQ(FieldText(Record(row).Entry.LANConfig.IPAddress), address(row, last));
  }
}

}  // namespace
}  // namespace tollan

namespace tollan {
namespace {

TEST_F(MainWindowEvents, NetworkSendersCheckTheirArgumentsAndUpdateTheTable) {
  CDeviceTable& table = dlg_->SearchTable();
  IpcSearchStruct entry{};
  CopyText(entry.SerialNumber, "SN11");
  CopyText(entry.LANConfig.IPAddress, "0.0.0.0");
  table.Merge(entry, "", 0);
  CopyText(entry.SerialNumber, "SN22");
  CopyText(entry.LANConfig.IPAddress, "");
  table.Merge(entry, "", 0);
  Record(0).TableIndex = 0;
  table.CopyEntry(0, &Record(0).Entry);
  Record(1).TableIndex = 1;
  table.CopyEntry(1, &Record(1).Entry);

  EXPECT_EQ(dlg_->SendLanConfig(2, &entry, sizeof(entry)), -1);
  EXPECT_EQ(dlg_->SendReboot(-1, &entry, sizeof(entry)), -1);
  EXPECT_EQ(dlg_->SendRestoreDefault(0, &entry, sizeof(entry) - 1), -2);

  // DHCP on; an address of 0.0.0.0 also gets the three default addresses.
  dlg_->FillDefaultLan(0);
  IpcSearchStruct sent;
  ASSERT_TRUE(table.CopyEntry(0, &sent));
  EXPECT_EQ(sent.LANConfig.DHCP, 1);
  EXPECT_STREQ(sent.LANConfig.IPAddress, "192.168.0.123");
  EXPECT_STREQ(sent.LANConfig.Netmask, "255.255.255.0");
  EXPECT_STREQ(sent.LANConfig.Gateway, "192.168.0.1");
  EXPECT_TRUE(table.AddressInUse(InetAddr("192.168.0.123")));
  dlg_->FillDefaultLan(1);
  ASSERT_TRUE(table.CopyEntry(1, &sent));
  EXPECT_EQ(sent.LANConfig.DHCP, 1);
  EXPECT_STREQ(sent.LANConfig.IPAddress, "");
  EXPECT_STREQ(sent.LANConfig.Gateway, "");
}

}  // namespace
}  // namespace tollan

namespace tollan {
namespace {

TEST(MainWindowLife, ClosingTheModalWindowStopsTheSearchAndEndsTheLoop) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  ASSERT_TRUE(e2e::StartUi());
  CTollanDlg dlg;
  bool searching_before_close = false;
  size_t icons = 0;
  wxTheApp->CallAfter([&] {
    searching_before_close = dlg.IsSearching();
    icons = dlg.GetIcons().GetIconCount();  // the program's icon, at several sizes
    dlg.OnClose();
  });
  EXPECT_EQ(dlg.DoModal(), zq::ui::IDCANCEL);
  EXPECT_TRUE(searching_before_close);
  EXPECT_GE(icons, 2u);
  EXPECT_EQ(dlg.RowCount(), 0);
  EXPECT_EQ(dlg.SearchTable().Count(), 0);
}

}  // namespace
}  // namespace tollan
