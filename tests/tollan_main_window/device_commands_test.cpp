// Single-device commands of the main window against a simulated device: the
// snapshot taken by the device ends as a JPEG file under snap/<address> of a
// documents folder named in Chinese and Korean,
// reboot, clock, web page and serial number; rows offline or without a login.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "devsim/sim_fixture.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/net.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message.h"
#include "tests/common/temp_dir.h"
#include "tests/tollan_main_window/harness.h"
#include "tests/tollan_main_window/sim_window_fixture.h"
#include "tollan/base/resource_ids.h"
#include "tollan/dialogs/dialog_set_p2p.h"
#include "tollan/dialogs/setting_dialog.h"
#include "tollan/live/live_messages.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/report_ctrl.h"

namespace tollan {
namespace {

// Runs the main window with two rows: row 0 is logged in to the simulated device, row 1 is marked
// online but has no login. Tests give commands through OnCommand or the window's own methods, then
// run the event loop with PumpUntil or PumpFor so that answers, timers and posted messages are
// handled. Results are read from the state column, the message boxes gathered in boxes_, the
// requests the simulator received and the configuration it stored. SetUp redirects the documents
// folder to a temporary one and replaces the URL opener, so pages are recorded in opened_ and no
// browser starts.
class DeviceCommands : public SimulatedDeviceWindow {
 protected:
  void SetUp() override {
    SimulatedDeviceWindow::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before dlg_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The value is copied into a string because the setenv below may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv("XDG_DOCUMENTS_DIR")) old_docs_ = old;
    setenv("XDG_DOCUMENTS_DIR", docs_path_.c_str(), 1);
    dlg_->SetUrlOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
    // The order of the two Add calls fixes the row numbers the tests use: 0 with a login, 1
    // without.
    Add("127.0.0.1", "SN-SIM", Login(), Device().web_port);
    ASSERT_GT(Record(0).LoginHandle, 0);
    Add("127.0.0.2", "SN-NOLOGIN", 0, 80);
  }
  void TearDown() override {
    if (!old_docs_.empty()) setenv("XDG_DOCUMENTS_DIR", old_docs_.c_str(), 1);
    SimulatedDeviceWindow::TearDown();
  }

  // Fills the record behind a new row. A handle of 0 means no login while Online stays 1, which
  // lets tests tell that case from an offline row. The strings are copied without a length check,
  // so they must fit the record's fields.
  void Add(const char* ip, const char* serial, int handle, int web_port) {
    DeviceRowStruct* record = e2e::AddRow(*dlg_);
    std::strcpy(record->Entry.LANConfig.IPAddress, ip);
    std::strcpy(record->Entry.SerialNumber, serial);
    record->Entry.StreamAccess.WEBPort = web_port;
    record->LoginHandle = handle;
    record->Online = 1;
  }
  DeviceRowStruct& Record(int row) { return *dlg_->GetRowRecord(row); }
  std::wstring Status(int row) { return dlg_->DeviceList().GetItemText(row, kColState); }
  size_t Count(uint32_t command) {
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const devsim::Request& r : sim_->Requests(0)) n += r.command == command;
    return n;
  }

  // Must stay declared before docs_path_, whose initialiser reads it: members are initialised in
  // the order of their declaration.
  TempDir docs_;
  // The documents folder of a Chinese or Korean desktop: no ANSI code page holds both.
  const std::string docs_path_ = docs_.path() + "/文档 문서";
  std::string old_docs_;
  std::vector<std::string> opened_;
};

TEST_F(DeviceCommands, SnapshotEndsAsAJpegInTheDevicesFolder) {
  Select(0);
  dlg_->OnCommand(ID_SNAPSHOT, zq::ui::BN_CLICKED);
  EXPECT_EQ(Status(0), LangText("SNAPPIC"_key));
  EXPECT_EQ(Record(0).SnapPending, 1);
  dlg_->RequestSnapshot(0);  // still pending: a word to the user, nothing sent
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], LangText("SNAPPING_WAIT"_key));

  // The folder is named after the row's address, but the file after the serial in the simulator's
  // setup, not the "SN-SIM" the row carries.
  const std::filesystem::path folder = std::filesystem::path(docs_path_) / "snap" / "127.0.0.1";
  // Event 23 names the device's file; the window fetches it.
  const std::filesystem::path file = folder / ("snap_" + sim_->Setup(0).serial + "_1.jpg");
  // The size is tested as well as the existence, because a file can be there before its first
  // bytes are written. On a timeout the row's state text is printed.
  ASSERT_TRUE(
      e2e::PumpUntil([&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 0; }, 10000))
      << zq::WideToUtf8(Status(0));
  // One request although the snapshot was asked for twice: the second call met the pending flag.
  EXPECT_EQ(Count(1043), 1u);
  for (const devsim::Request& r : sim_->Requests(0)) {
    if (r.command == 1043) {
      EXPECT_EQ(r.body, "<REQUEST_PARAM Stream=\"0\"Quality=\"100\"/>\n");
    }
  }
  EXPECT_EQ(Record(0).SnapPending, 0);
  e2e::PumpFor(100);
  wxImage picture;
  // Decoding the picture shows that the content arrived as an image, which the name and size alone
  // would not.
  ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_JPEG));
  EXPECT_EQ(picture.GetWidth(), 16);

  // A name the device makes up cannot leave the folder.
  for (const char* name : {"../escape.jpg", "sub/x.jpg", "..\\x.jpg"}) {
    dlg_->DownloadSnapshot(0, name);
    EXPECT_EQ(Status(0), LangText("FILEDOWN_REQFAIL"_key)) << name;
  }
  e2e::PumpFor(300);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(docs_path_) / "snap" / "escape.jpg"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

// A snapshot the device never answers: timer 1003 drops the request and the row says so.
TEST_F(DeviceCommands, UnansweredSnapshotTimesOutInItsRow) {
  for (const wchar_t* code : {L"zh-cn", L"en-us"}) {
    e2e::ProcessLanguage language(code);
    e2e::ShowInLanguage(*dlg_, *CLanguage::GetInstance());  // its list starts afresh
    Add("127.0.0.1", "SN-SIM", 0, Device().web_port);
    Add("127.0.0.2", "SN-NOLOGIN", 0, 80);
    // Row 1 has no login, so a real request could not be made; the state text, the flag and the
    // time of a pending snapshot are set by hand.
    dlg_->DeviceList().SetItemText(1, kColState, LangText("SNAPPIC"_key));
    Record(1).SnapPending = 1;
    // Dated ten seconds back, so the request is already old when the timer first looks at it and
    // the test waits less.
    Record(1).SnapRequestTime = static_cast<int64_t>(std::time(nullptr)) - 10;
    ASSERT_TRUE(e2e::PumpUntil([&] { return Record(1).SnapPending == 0; }, 15000));
    EXPECT_EQ(Status(1), LangText("SNAPPING_TIMEOUT"_key));
    EXPECT_TRUE(e2e::SaveScreenshot(*dlg_, std::string(ZQ_BINARY_DIR) + "/screenshots/snapshot_timeout_" +
                                               zq::WideToUtf8(code) + ".png"));
  }
}

TEST_F(DeviceCommands, RowsOfflineOrWithoutALogin) {
  // Row 0 keeps its login, so being offline is the sole reason for refusal here; the three
  // commands return without even a state text.
  Record(0).Online = 0;
  dlg_->RequestSnapshot(0);
  dlg_->SyncDeviceTime(0);
  dlg_->RebootDevice(0);
  EXPECT_EQ(Status(0), L"");
  const struct {
    // Pointers to member functions let one loop run the three commands on row 1, each with the
    // text it must leave in the state column.
    int (CTollanDlg::*command)(int);
    const char* key;
  } table[] = {
      {&CTollanDlg::RequestSnapshot, "MSGTIP23"},
      {&CTollanDlg::SyncDeviceTime, "MSGTIP22"},
      {&CTollanDlg::RebootDevice, "MSGTIP23"},
  };
  for (const auto& c : table) {
    (dlg_.get()->*c.command)(1);
    EXPECT_EQ(Status(1), LangText(LangKey::Named(c.key)));
  }
  dlg_->DownloadSnapshot(1, "snap.jpg");
  EXPECT_EQ(Status(1), LangText("MSGTIP21"_key));
  // Requests are sent in the background, so the loop runs a while before the counts of snapshot
  // (1043) and clock (1005) commands are taken as final.
  e2e::PumpFor(200);
  EXPECT_EQ(Count(1043) + Count(1005), 0u);
}

TEST_F(DeviceCommands, ClockWebPageSerialAndReboot) {
  dlg_->DeviceList().SetCheck(0, TRUE);
  dlg_->OnCommand(ID_BATCH_SYNC_TIME, zq::ui::BN_CLICKED);
  ASSERT_TRUE(e2e::PumpUntil([&] { return sim_->StoredConfig(0, 1005).has_value(); }, 5000));
  std::string text = *sim_->StoredConfig(0, 1005);
  // rfind with position 0 tests for a prefix. The time itself changes from run to run, so only the
  // text before and after it is compared.
  EXPECT_EQ(text.rfind("<REQUEST_PARAM\r\nTime=\"", 0), 0u) << text;
  EXPECT_NE(text.find("\"\r\nTimeZone=\"1200\"\n/>"), std::string::npos) << text;

  Select(0);
  dlg_->OnCommand(ID_OPEN_WEB_PAGE, zq::ui::BN_CLICKED);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], "http://127.0.0.1:" + std::to_string(sim_->Setup(0).web_port));
  // The row is looked up by serial number and needs no login: "SN-NOLOGIN" opens row 1's page,
  // while "SN-NONE" matches no row and opens nothing. Two messages therefore raise the count from
  // 1 to 2.
  zq::ui::PostMessage(dlg_->Handle(), WM_PREVIEW_OPEN_WEB, 0, 0, zq::ui::Payload::Make(std::string("SN-NOLOGIN")));
  zq::ui::PostMessage(dlg_->Handle(), WM_PREVIEW_OPEN_WEB, 0, 0, zq::ui::Payload::Make(std::string("SN-NONE")));
  e2e::PumpFor(100);
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[1], "http://127.0.0.2:80");

  dlg_->OnCommand(ID_COPY_SERIAL, zq::ui::BN_CLICKED);
  EXPECT_EQ(zq::ui::GetClipboardText(), L"SN-SIM");

  // Row 0 is still checked from the clock step, so the "no" is what keeps its state text
  // unchanged.
  answer_ = zq::ui::IDNO;
  std::wstring before = Status(0);
  dlg_->OnCommand(ID_BATCH_REBOOT_DEV, zq::ui::BN_CLICKED);
  EXPECT_EQ(Status(0), before);
  answer_ = zq::ui::IDYES;
  // The question comes before the check marks are looked at, hence two boxes. Row 0 is still
  // selected, but a reboot does not fall back on the selection as the P2P and stream-access
  // switches do.
  dlg_->DeviceList().SetCheck(0, FALSE);
  boxes_.clear();
  dlg_->OnCommand(ID_BATCH_REBOOT_DEV, zq::ui::BN_CLICKED);
  ASSERT_EQ(boxes_.size(), 2u);  // the question, then "nothing checked"
  EXPECT_EQ(boxes_[1], LangText("MSGTIP16"_key));
  dlg_->DeviceList().SetCheck(0, TRUE);
  dlg_->OnCommand(ID_BATCH_REBOOT_DEV, zq::ui::BN_CLICKED);
  EXPECT_EQ(Status(0), LangText("RESTARTING"_key));
  EXPECT_NE(Status(1), LangText("RESTARTING"_key));  // not checked
}

TEST_F(DeviceCommands, P2PIdentifierSendsNothingOnCancel) {
  DeviceRowStruct& row = Record(0);
  // Links the row to an entry of the search table through TableIndex; the index must be valid
  // before the dialog is opened.
  row.TableIndex = dlg_->SearchTable().Append(row.Entry);
  ASSERT_GE(row.TableIndex, 0);
  Select(0);
  std::wstring shown_address;
  bool press_ok = false;
  // One hook serves both runs, and press_ok chooses between closing the window and pressing OK. It
  // captures locals by reference, so it has to be removed before the test ends.
  SetSettingDialogHook([&](CSettingDialog&, CSettingWindow& window) {
    shown_address = window.GetItemText(CDialogSetP2P::IDC_IPADDRESS);
    if (!press_ok) {
      window.OnClose();
      return;
    }
    window.SetItemText(CDialogSetP2P::IDC_EDIT_P2PID, L"ZQ P2P/7");
    window.OnCommand(zq::ui::IDOK, zq::ui::BN_CLICKED);
  });
  dlg_->OnCommand(ID_SET_P2P_ID, zq::ui::BN_CLICKED);
  EXPECT_EQ(shown_address, L"127.0.0.1");
  EXPECT_TRUE(opened_.empty());
  // The address cell starts empty although the record has an address, so text appearing in it
  // later shows that the row was redone.
  EXPECT_EQ(dlg_->DeviceList().GetItemText(0, kColIp), L"");  // nothing sent, nothing redone

  press_ok = true;
  dlg_->OnCommand(ID_SET_P2P_ID, zq::ui::BN_CLICKED);
  SetSettingDialogHook(nullptr);
  ASSERT_EQ(opened_.size(), 1u);
  // The identifier is percent-encoded for the query: in "ZQ P2P/7" the space becomes %20 and the
  // slash %2F.
  EXPECT_EQ(opened_[0], "http://127.0.0.1/vb.htm?p2puid=ZQ%20P2P%2F7");
  EXPECT_EQ(dlg_->DeviceList().GetItemText(0, kColIp), L"127.0.0.1");  // settings sent again, logged in anew
}

// The P2P and stream-access switches with nothing checked go to the selected
// row without an error box; with nothing selected either, the error alone.
TEST_F(DeviceCommands, SwitchesWithNothingCheckedServeTheSelectedRowSilently) {
  struct Case {
    int command;
    uint32_t config;    // the block it writes, by the number it is read with
    const char* holds;  // in what the device then keeps
  };
  // Within each pair the second command asks for the opposite of what the first left behind, so it
  // cannot pass on a leftover value.
  const Case cases[] = {
      {ID_P2P_ON, 315, "Enable=\"1\""},
      {ID_P2P_OFF, 315, "Enable=\"0\""},
      {ID_HIK_OFF, 600, "enable_hik=\"0\""},
      {ID_HIK_ON, 600, "enable_hik=\"1\""},
      {ID_ONVIF_SWITCH_OFF, 600, "enable_onvif=\"0\""},
      {ID_ONVIF_SWITCH_ON, 600, "enable_onvif=\"1\""},
  };
  auto holds = [&](const Case& c) {
    // A block the device has not stored yet reads as empty text and counts as not held, so
    // PumpUntil simply keeps waiting.
    return sim_->StoredConfig(0, c.config).value_or("").find(c.holds) != std::string::npos;
  };
  Select(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    boxes_.clear();
    dlg_->OnCommand(c.command, zq::ui::BN_CLICKED);
    EXPECT_TRUE(e2e::PumpUntil([&] { return holds(c); }, 10000));
    EXPECT_TRUE(boxes_.empty());
  }
  Select(-1);
  // The loop left this block with Enable="0". A P2P switch-on that got through would turn it into
  // "1", so comparing the whole text reveals it.
  const std::string kept = sim_->StoredConfig(0, 315).value_or("");
  boxes_.clear();
  dlg_->OnCommand(ID_P2P_ON, zq::ui::BN_CLICKED);
  e2e::PumpFor(300);
  EXPECT_EQ(boxes_, std::vector<std::wstring>{LangText("MSGTIP13"_key)});
  EXPECT_EQ(sim_->StoredConfig(0, 315).value_or(""), kept);
}

}  // namespace
}  // namespace tollan
