// The main window's export and import against simulated devices on a private
// network: the spreadsheet of twenty listed devices read back, the XML round
// trip that refills the list and logs every device in again, and files the
// import refuses while the list, its logins and its previews stay as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "export_fixtures.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/ui/common_dialogs.h"
#include "player/ZqPlayer.h"
#include "tests/common/temp_dir.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_list/device_list_file.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/live/live_messages.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace {

using tollan::CTollanDlg;
using tollan::FieldText;

// The simulator is told to play this many devices, and the row, login and search table counts are
// checked against it. The generated import lists have other sizes (1003 and 3), so an import that
// changed nothing would show in the count.
constexpr int kDevices = 20;
// The devices' on-screen title (UTF-8 on the command line): markup, entity,
// formula and GBK characters; the simulator appends the device number.
const std::string kTitle = "=1+2 <b>&amp;\"q\" '@x' -y \xE4\xB8\xAD\xE6\x96\x87";

// One message box the window asked for, kept by the hook instead of being displayed.
struct Shown {
  std::wstring text, caption;
};

// Every test starts from a main window whose twenty rows are logged in and whose search has ended.
// Dialogs never wait for a person: the chooser hook answers with chosen_, and the message box hook
// records into shown_ and answers OK. A test sets the path, runs a command, mostly through
// ChooseAndRun, and then looks at the list, the records and shown_.
class DeviceListTransfer : public ::testing::Test {
 protected:
  // The order matters: the network exists before the simulator is placed on it, the simulator runs
  // before the test enters its own side of the network, and the hooks are in place before the
  // window opens. A skip or a fatal failure here leaves out the test body, but TearDown still runs
  // and has to cope with members that were never set.
  void SetUp() override {
    std::string why = e2e::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::StartUi());
    net_ = std::make_unique<e2e::PrivateNet>(3, 81);
    if (!net_->ok()) GTEST_SKIP() << "cannot make network namespaces here";
    // All devices share the one address of host 2, so the tests tell rows apart by serial, not by
    // IP.
    devices_ = std::make_unique<e2e::Devsim>(
        *net_, 2,
        std::vector<std::string>{"--devices", std::to_string(kDevices), "--address", net_->HostAddress(2), "--title",
                                 kTitle, "--advertise-account"});
    ASSERT_TRUE(e2e::PumpUntil([&] { return devices_->running(); }, 2000));
    ASSERT_TRUE(net_->Enter(1));
    ZQ_PLAYER_Init();
    zq::ui::DialogHooks hooks;
    // The path is read when the dialog is asked for, not when the hook is installed, so changing
    // chosen_ before a command is enough.
    hooks.chooser = [this](int, const std::wstring&, const std::wstring&) { return chosen_; };
    hooks.message_box = [this](const std::wstring& text, const std::wstring& caption, UINT) {
      shown_.push_back({text, caption});
      return zq::ui::IDOK;
    };
    zq::ui::SetDialogHooks(hooks);
    dlg_ = e2e::OpenMainWindow();
    ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == kDevices; }, 20000))
        << "online rows " << e2e::OnlineRows(*dlg_);
    // The first search ends by itself; then no reply rewrites a row.
    ASSERT_TRUE(e2e::PumpUntil([&] { return !dlg_->IsSearching(); }, 15000));
    // An online row may still have an empty version cell. The exports are compared with that
    // column, so a test begins once each row shows one.
    ASSERT_TRUE(e2e::PumpUntil([&] { return VersionsShown(); }, 10000));
  }
  // The window goes first, while the hooks, the devices it is logged in to and the network still
  // exist. The hooks capture this fixture and must not outlive it. The simulator was given the
  // network by reference, so it ends before net_ does. dlg_ is null when SetUp stopped early.
  void TearDown() override {
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
    zq::ui::SetDialogHooks({});
    devices_.reset();
    net_.reset();
  }

  tollan::CReportCtrl& List() { return dlg_->DeviceList(); }
  // An empty list counts as done, so callers wait for the expected rows first.
  bool VersionsShown() {
    for (int row = 0; row < dlg_->RowCount(); ++row)
      if (List().GetItemText(row, tollan::kColVersion).empty()) return false;
    return true;
  }
  // The exports work on checked rows; without this the window answers with MSGTIP13 and writes no
  // file.
  void CheckAll() {
    for (int row = 0; row < dlg_->RowCount(); ++row) List().SetCheck(row, TRUE);
  }
  // Login handles in row order. Equal vectors before and after a command mean that no row was
  // logged in anew, moved, added or removed.
  std::vector<int> Handles() {
    std::vector<int> handles;
    for (int row = 0; row < dlg_->RowCount(); ++row) handles.push_back(dlg_->GetRowRecord(row)->LoginHandle);
    return handles;
  }
  // A device list of count devices with serials prefix0, prefix1 ...
  std::string WriteList(const std::string& name, const std::string& prefix, int count) {
    std::string body;
    for (int i = 0; i < count; ++i)  // a closed port: every login fails at once
      body += "<ipcamera SN=\"" + prefix + std::to_string(i) + "\" IPADDR=\"" + net_->HostAddress(2) +
              "\" COMPORT=\"9\" />\n";
    return dir_.Write(name, "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<root>\n" + body + "</root>\n");
  }
  // The status line under the list: the rows listed, the search over.
  std::wstring CountShown() { return dlg_->GetItemText(tollan::IDC_STATIC_SEARCH); }
  // The exact status text for a row count: the TEXT34 label, a space and the number.
  static std::wstring Found(int rows) { return tollan::LangText("TEXT34"_key) + L" " + std::to_wstring(rows); }
  // Returns the text of the single message box the command raised. Any other number of boxes gives
  // a marker such as "<0 messages>" or "<2 messages>", so one comparison checks both the wording
  // and that exactly one box came up. The result is read as soon as the command returns, so this
  // suits commands that report before returning.
  std::wstring ChooseAndRun(const std::string& path, const std::function<void()>& command) {
    chosen_ = zq::AnsiToWide(path);
    shown_.clear();
    command();
    return shown_.size() == 1 ? shown_[0].text : L"<" + std::to_wstring(shown_.size()) + L" messages>";
  }

  // Members are destroyed in reverse order, so the window would go before the simulator and the
  // simulator before the network, as in TearDown.
  std::unique_ptr<e2e::PrivateNet> net_;
  std::unique_ptr<e2e::Devsim> devices_;
  std::unique_ptr<CTollanDlg> dlg_;
  std::wstring chosen_;
  std::vector<Shown> shown_;
  TempDir dir_;
};

// Record texts are in the ANSI code page, while the spreadsheet reader reports UTF-8; this brings
// the first to the second.
std::string Utf8(const std::string& ansi) { return zq::WideToUtf8(zq::AnsiToWide(ansi)); }

TEST_F(DeviceListTransfer, SpreadsheetOfTheCheckedRowsReadsBack) {
  // Nothing checked: the user is told, nothing is written.
  EXPECT_EQ(
      ChooseAndRun(dir_.File("none.xlsx"), [&] { dlg_->OnCommand(tollan::IDC_BTN_EXPORT_EXCEL, zq::ui::BN_CLICKED); }),
      tollan::LangText("MSGTIP13"_key));
  EXPECT_FALSE(zq::PathExists(dir_.File("none.xlsx")));

  // The rows are checked only now, because the first export had to find none checked.
  CheckAll();
  std::string path = dir_.File("devices.xlsx");
  EXPECT_EQ(ChooseAndRun(path, [&] { dlg_->OnCommand(tollan::IDC_BTN_EXPORT_EXCEL, zq::ui::BN_CLICKED); }),
            tollan::LangText("EXPORT_OK"_key));
  std::vector<std::string> lines = export_test::ReadSpreadsheet(path);
  // One line of sheet names, one header and twenty devices make 22 lines.
  ASSERT_EQ(lines.size(), kDevices + 2u) << (lines.empty() ? "" : lines[0]);
  EXPECT_EQ(lines[0], "sheets\tEXPORT");
  using export_test::TextCell;
  EXPECT_EQ(lines[1], TextCell("IPADDR") + "\t" + TextCell("NETMASK") + "\t" + TextCell("COMPORT") + "\t" +
                          TextCell("HTTPPORT") + "\t" + TextCell("RTSPPORT") + "\t" + TextCell("MAC") + "\t" +
                          TextCell("TITLE") + "\t" + TextCell("VERSION") + "\t" + TextCell("SN") + "\t" +
                          TextCell("P2PID"));
  for (int row = 0; row < kDevices; ++row) {
    SCOPED_TRACE(row);
    // The expected line mixes two sources: netmask, PTZ port and video port come from the row's
    // record, while HTTP port, MAC, version, serial and P2P ID come from the cells the user sees.
    // Sheet and list must therefore agree in row order too.
    const tollan::IpcSearchStruct& e = dlg_->GetRowRecord(row)->Entry;
    std::string serial = zq::WideToUtf8(List().GetItemText(row, tollan::kColSerial));
    // For "SIM00000007" the digits "00000007" are read as decimal 7, and the title expected for
    // that device ends in " 7".
    int number = std::stoi(serial.substr(3));  // SIMnnnnnnnn
    std::string expected = TextCell(net_->HostAddress(2)) + "\t" + TextCell(Utf8(FieldText(e.LANConfig.Netmask))) +
                           "\tn:" + std::to_string(e.StreamAccess.PTZPort) +
                           "\tn:" + zq::WideToUtf8(List().GetItemText(row, tollan::kColHttpPort)) +
                           "\tn:" + std::to_string(e.StreamAccess.VideoPort) + "\t" +
                           TextCell(zq::WideToUtf8(List().GetItemText(row, tollan::kColMac))) + "\t" +
                           TextCell(kTitle + " " + std::to_string(number)) + "\t" +
                           TextCell(zq::WideToUtf8(List().GetItemText(row, tollan::kColVersion))) + "\t" +
                           TextCell(serial) + "\t" +
                           TextCell(zq::WideToUtf8(List().GetItemText(row, tollan::kColP2pId)));
    EXPECT_EQ(lines[row + 2], expected);
  }
}

TEST_F(DeviceListTransfer, XmlRoundTripRefillsTheListAndLogsInAgain) {
  CheckAll();
  std::string path = dir_.File("list.xml");
  // Makes the search for the password below meaningful: the record does hold one, so its absence
  // from the file shows that the export left it out.
  ASSERT_EQ(FieldText(dlg_->GetRowRecord(0)->Entry.UserConfig.Account[0].Password), "870913");
  EXPECT_EQ(ChooseAndRun(path, [&] { dlg_->OnSysCommand(tollan::ID_EXPORT_XML); }), tollan::LangText("EXPORT_OK"_key));
  std::string xml;
  ASSERT_TRUE(zq::ReadWholeFile(path, &xml));
  EXPECT_EQ(xml.find("870913"), std::string::npos) << "a password was exported";

  // Copies of the values, because the import replaces the rows and their records can no longer be
  // asked afterwards.
  struct Row {
    std::wstring serial, ip, port, model, mac, p2p;
    std::string title;
    int32_t ptz, rtsp;
  };
  std::vector<Row> before;
  for (int row = 0; row < kDevices; ++row) {
    const tollan::IpcSearchStruct& e = dlg_->GetRowRecord(row)->Entry;
    auto text = [&](int column) { return List().GetItemText(row, column); };
    before.push_back({text(tollan::kColSerial), text(tollan::kColIp), text(tollan::kColHttpPort),
                      text(tollan::kColModel), text(tollan::kColMac), text(tollan::kColP2pId), FieldText(e.OSDTitle),
                      e.StreamAccess.PTZPort, e.StreamAccess.VideoPort});
  }
  std::vector<int> old_handles = Handles();
  // Four panes limit the preview of all twenty rows to four sessions. They are open so that the
  // import has something to close.
  dlg_->OnCommand(tollan::ID_WINDOW_4, zq::ui::BN_CLICKED);
  dlg_->OnCommand(tollan::ID_PREVIEW_ALL, zq::ui::BN_CLICKED);
  ASSERT_EQ(dlg_->Previews().SessionCount(), 4);

  shown_.clear();
  chosen_ = zq::AnsiToWide(path);
  dlg_->OnSysCommand(tollan::ID_IMPORT_XML);
  // A successful import raises no box. The message after the check is evaluated only when the
  // check fails, so shown_[0] then exists.
  EXPECT_TRUE(shown_.empty()) << zq::WideToUtf8(shown_[0].text);
  EXPECT_EQ(dlg_->Previews().SessionCount(), 0);
  ASSERT_EQ(dlg_->RowCount(), kDevices);
  // The search table is counted apart from the visible rows; both have to be refilled and stay in
  // step.
  EXPECT_EQ(dlg_->SearchTable().Count(), kDevices);
  for (int row = 0; row < kDevices; ++row) {
    SCOPED_TRACE(row);
    const tollan::DeviceRowStruct* record = dlg_->GetRowRecord(row);
    auto text = [&](int column) { return List().GetItemText(row, column); };
    EXPECT_EQ(text(tollan::kColSerial), before[row].serial);
    EXPECT_EQ(text(tollan::kColIp), before[row].ip);
    EXPECT_EQ(text(tollan::kColHttpPort), before[row].port);
    EXPECT_EQ(text(tollan::kColModel), before[row].model);
    EXPECT_EQ(text(tollan::kColMac), before[row].mac);
    EXPECT_EQ(text(tollan::kColP2pId), before[row].p2p);
    EXPECT_EQ(FieldText(record->Entry.OSDTitle), before[row].title);
    EXPECT_EQ(record->Entry.StreamAccess.PTZPort, before[row].ptz);
    EXPECT_EQ(record->Entry.StreamAccess.VideoPort, before[row].rtsp);
    // Table positions start again at 0 and follow the row order.
    EXPECT_EQ(record->TableIndex, row);
    // The file carries no password, so the refilled record has an empty one.
    EXPECT_EQ(FieldText(record->Entry.UserConfig.Account[0].Password), "");
  }
  // Logged in again, with the settings' default account, under new handles.
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == kDevices; }, 20000))
      << "online rows " << e2e::OnlineRows(*dlg_);
  std::vector<int> new_handles = Handles();
  // Each new handle is compared with all old ones, not just the one of its row, so a handle that
  // merely moved to another row fails as well.
  for (int row = 0; row < kDevices; ++row)
    for (int old : old_handles) EXPECT_NE(new_handles[row], old) << row;
  EXPECT_TRUE(e2e::PumpUntil([&] { return VersionsShown(); }, 10000));
}

TEST_F(DeviceListTransfer, RefusedFilesAndFailedExportsChangeNothing) {
  CheckAll();
  std::string good = dir_.File("good.xml");
  // The damaged variants are made from a real export, so each is refused for its one change and
  // not for some other flaw.
  ASSERT_EQ(ChooseAndRun(good, [&] { dlg_->OnSysCommand(tollan::ID_EXPORT_XML); }), tollan::LangText("EXPORT_OK"_key));
  std::string xml;
  ASSERT_TRUE(zq::ReadWholeFile(good, &xml));
  // An open preview, with the handles taken below, would reveal an import that tears things down
  // before it has accepted the file.
  dlg_->Previews().StartPreviewOfRow(1);
  ASSERT_EQ(dlg_->Previews().SessionCount(), 1);
  std::vector<int> handles = Handles();

  std::string foreign = xml;
  // Only the declared encoding name changes; the bytes of the texts stay as exported.
  foreign.replace(foreign.find("gb2312"), 6, "ISO-8859-1");
  std::string huge = dir_.Write("huge.xml", xml);
  // Extends the valid list to 64 MiB (64 << 20 is 67108864 bytes) with zero bytes, without writing
  // them all out.
  ASSERT_EQ(truncate(huge.c_str(), 64 << 20), 0);
  struct Case {
    std::string file;
    const char* key;
  };
  const Case cases[] = {
      {dir_.Write("cut.xml", xml.substr(0, xml.size() / 2)), "IMPORT_DAMAGED"},
      {dir_.Write("foreign.xml", foreign), "IMPORT_ENCODING"},
      {huge, "IMPORT_TOO_LARGE"},
      {dir_.File("missing.xml"), "IMPORT_UNREADABLE"},
      {dir_.Write("other.xml", "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<root><camera/></root>\n"),
       "IMPORT_NOT_DEVICE_LIST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::wstring text = ChooseAndRun(c.file, [&] { dlg_->OnSysCommand(tollan::ID_IMPORT_XML); });
    // rfind with position 0 finds the text only at the very start, so this is a "begins with"
    // check; more text may follow.
    EXPECT_EQ(text.rfind(tollan::LangText(tollan::LangKey::Named(c.key)), 0), 0u) << zq::WideToUtf8(text);
    EXPECT_NE(text.find(tollan::LangText("IMPORT_LIST_KEPT"_key)), std::wstring::npos);
    if (std::string(c.key) == "IMPORT_DAMAGED") {  // where the file breaks, in the chosen language
      // The same half is parsed directly to learn the line, column and detail the message has to
      // name, so no position is fixed in the test. A line of 0 would leave nothing to compare.
      const tollan::DeviceListImport back = tollan::ParseDeviceListXml(xml.substr(0, xml.size() / 2));
      ASSERT_GT(back.line, 0);
      EXPECT_NE(text.find(tollan::LangFormat("IMPORT_WHERE"_key, {std::to_wstring(back.line), std::to_wstring(back.column),
                                                                  zq::Utf8ToWideLenient(back.detail)})),
                std::wstring::npos)
          << zq::WideToUtf8(text);
    }
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].caption, tollan::LangText("CAPTION_ERROR"_key));
    EXPECT_EQ(Handles(), handles);
    EXPECT_EQ(dlg_->Previews().SessionCount(), 1);
    EXPECT_EQ(dlg_->SearchTable().Count(), kDevices);
    EXPECT_EQ(CountShown(), Found(kDevices));
  }

  // A folder that cannot be written: both exports say so and write nothing.
  for (const char* name : {"list.xml", "list.xlsx"}) {
    SCOPED_TRACE(name);
    // The folder no/folder is never created, so the target cannot be opened.
    std::string path = dir_.File(std::string("no/folder/") + name);
    std::wstring text = ChooseAndRun(path, [&] {
      if (std::string(name).ends_with(".xml"))
        dlg_->OnSysCommand(tollan::ID_EXPORT_XML);
      else
        dlg_->OnCommand(tollan::IDC_BTN_EXPORT_EXCEL, zq::ui::BN_CLICKED);
    });
    // Only the start is compared: the failure text and a line break, after which the message may
    // go on.
    EXPECT_EQ(text.rfind(tollan::LangText("EXPORT_FAILED"_key) + L"\r\n", 0), 0u) << zq::WideToUtf8(text);
    EXPECT_FALSE(zq::PathExists(path));
  }
  // After all the refusals and failed exports every device is still logged in.
  EXPECT_EQ(e2e::OnlineRows(*dlg_), kDevices);
}

TEST_F(DeviceListTransfer, ImportStopsAtTheTableSizeAndSaysSo) {
  // Serials run from X0 to X1002. The first 1000 entries fill the table, so the last row is X999
  // and the message counts the 3 left over.
  std::string path = WriteList("many.xml", "X", 1003);
  std::wstring text = ChooseAndRun(path, [&] { dlg_->OnSysCommand(tollan::ID_IMPORT_XML); });
  EXPECT_EQ(text, tollan::LangText("IMPORT_TOO_MANY"_key) + L" 3");
  // Stops here if the rows are missing, since row 999 is read next.
  ASSERT_EQ(dlg_->RowCount(), 1000);
  EXPECT_EQ(CountShown(), Found(1000));
  EXPECT_EQ(List().GetItemText(999, tollan::kColSerial), L"X999");
  EXPECT_EQ(dlg_->SearchTable().Count(), 1000);
}

TEST_F(DeviceListTransfer, ImportDuringASearchEndsTheSearchAndReplacesEveryRow) {
  std::string path = WriteList("three.xml", "IMP", 3);
  dlg_->OnSearchButton();
  ASSERT_TRUE(dlg_->IsSearching());
  // The import has to meet a list with rows in it while the search runs, or there would be nothing
  // to replace.
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->RowCount() > 0; }, 15000));

  EXPECT_EQ(ChooseAndRun(path, [&] { dlg_->OnSysCommand(tollan::ID_IMPORT_XML); }), L"<0 messages>");
  EXPECT_FALSE(dlg_->IsSearching());
  // The button offers to start a search again, so the window did not just drop its search flag.
  EXPECT_EQ(dlg_->GetItemText(tollan::IDC_BTN_SEARCH), tollan::LangText("STARTSEARCH"_key));
  // Replies still on their way merge into nothing: the list stays the imported one.
  e2e::PumpFor(2500);
  // A late reply that was still merged would add a row or overwrite an IMP serial, and the checks
  // from here on would catch either.
  ASSERT_EQ(dlg_->RowCount(), 3);
  EXPECT_EQ(CountShown(), Found(3));
  EXPECT_EQ(dlg_->SearchTable().Count(), 3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(List().GetItemText(row, tollan::kColSerial), L"IMP" + std::to_wstring(row));
    EXPECT_EQ(dlg_->GetRowRecord(row)->TableIndex, row);
  }
}

}  // namespace
