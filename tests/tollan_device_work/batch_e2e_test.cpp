// Tollan's batch settings and feature commands end to end: twenty simulated
// devices (in this process, on their own host of a private network) listed and
// logged in; the dialogs are filled through their windows; what the devices
// store is compared with the golden bodies and every row's status with the
// devices' answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devsim/simulator.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_work/batch_bodies.h"
#include "tollan/dialogs/account_dialogs.h"
#include "tollan/dialogs/dialog_title_setting.h"
#include "tollan/dialogs/media_acapture.h"
#include "tollan/dialogs/media_code.h"
#include "tollan/dialogs/media_vcapture.h"
#include "tollan/dialogs/sys_time_set.h"
#include "tollan/dialogs/sysrm_dlg.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/talk/audio_play_dlg.h"

using tollan::operator""_key;

namespace {

using tollan::CTollanDlg;
using tollan::DeviceRowStruct;
using tollan::LangText;

constexpr int kDevices = 20;
constexpr int kSubnet = 78;

// Holds the network, the simulated devices and the main window for one test. A test calls
// StartAll, runs commands on dlg_, then compares Stored (what a device keeps) and Status (what its
// row shows). Answers are handled as messages on the test's own thread, so nothing arrives unless
// the test pumps.
class BatchOnPrivateNet : public ::testing::Test {
 protected:
  // A machine without a usable UI or without network namespaces skips the test instead of failing
  // it. TearDown still runs after a skip, with some members not yet created.
  void SetUp() override {
    std::string why = e2e::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::StartUi());
    net_ = std::make_unique<e2e::PrivateNet>(2, kSubnet);
    if (!net_->ok()) GTEST_SKIP() << "cannot make network namespaces here";
  }
  // The hooks go first because they capture locals of the test body by reference, and those are
  // gone by now. The window then closes while the devices still answer, and the network is removed
  // after both of its users. The null checks cover a start that stopped halfway.
  void TearDown() override {
    tollan::SetSettingDialogHook(nullptr);
    zq::ui::SetDialogHooks({});
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
    if (sim_) sim_->Stop();
    sim_.reset();
    net_.reset();
  }

  // The devices on host 2 (their threads live there), Tollan on host 1.
  void StartAll(int devices) {
    ASSERT_TRUE(net_->Enter(2));
    devsim::Options o;
    o.devices = devices;
    o.addresses = {net_->HostAddress(2)};
    // The title test needs a REZ-IRARU-NVS1 row to check how the model is shortened.
    o.types = {"NVS-IPC-S200", "REZ-IRARU-NVS1"};
    o.rtsp = false;
    sim_ = std::make_unique<devsim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    // A socket belongs to the network namespace of the thread that makes it, so this thread must
    // change host before the window opens its connections.
    ASSERT_TRUE(net_->Enter(1));
    dlg_ = e2e::OpenMainWindow();
    // The tests use the rows' login handles straight away, so each device must be online before
    // StartAll returns.
    ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == devices; }, 30000))
        << "online " << e2e::OnlineRows(*dlg_);
    // Every row starts checked, so a batch command reaches every device unless the test clears a
    // box.
    for (int row = 0; row < devices; ++row) dlg_->DeviceList().SetCheck(row, TRUE);
  }

  // The simulated device behind a row.
  size_t DeviceOfRow(int row) {
    // Rows need not stand in the simulator's order, so the serial number ties a row to its device.
    std::string serial = tollan::FieldText(dlg_->GetRowRecord(row)->Entry.SerialNumber);
    for (size_t i = 0; i < sim_->size(); ++i)
      if (sim_->Setup(i).serial == serial) return i;
    // An unknown serial marks the test as failed but still returns a usable index, so the caller
    // can go on to its own checks.
    ADD_FAILURE() << "no device " << serial;
    return 0;
  }
  std::wstring Status(int row) { return dlg_->DeviceList().GetItemText(row, tollan::kColState); }
  // The default of -1 matches no row, so every row is compared. A list without rows counts as a
  // match.
  bool AllRowsShow(const std::wstring& text, int except = -1) {
    for (int row = 0; row < dlg_->RowCount(); ++row)
      if (row != except && Status(row) != text) return false;
    return true;
  }
  // A block without a stored value reads as empty text, which is how a test sees that a device
  // received nothing.
  std::string Stored(int row, uint32_t block) { return sim_->StoredConfig(DeviceOfRow(row), block).value_or(""); }

  // Members are destroyed in reverse order, so even without TearDown the window would go before
  // the devices and the devices before the network.
  std::unique_ptr<e2e::PrivateNet> net_;
  std::unique_ptr<devsim::Simulator> sim_;
  std::unique_ptr<CTollanDlg> dlg_;
};

// Runs the title and then the password command over twenty rows with one broken login among them.
// The other nineteen must store the new values, and the broken row must show each command's own
// failure text.
TEST_F(BatchOnPrivateNet, TitleAndPasswordReachEveryCheckedDeviceAndAFailureDoesNotStopTheLoop) {
  StartAll(kDevices);
  // Row 7's login goes away behind the row's back: its SDK calls fail.
  const int failing = 7;
  ZQ_NETSDK_IPC_Logout(dlg_->GetRowRecord(failing)->LoginHandle);

  int hooked = 0;
  // One hook serves both dialogs and tells them apart by template. It fills the controls and then
  // presses OK through OnCommand, so the values take the same path as a user's input.
  tollan::SetSettingDialogHook([&](tollan::CSettingDialog& dlg, tollan::CSettingWindow& wnd) {
    ++hooked;
    if (dlg.TemplateId() == tollan::CDialogTitleSetting::IDD) {
      wnd.SetItemText(tollan::CDialogTitleSetting::IDC_EDIT_TITLE, L"Cam&<中>");
      wnd.SetItemCheck(tollan::CDialogTitleSetting::IDC_CHECK_SERIAL, 1);
      wnd.CbSetCurSel(tollan::CDialogTitleSetting::IDC_COMBO_POSITION, 6);  // 0x1001
    } else {
      wnd.SetItemText(tollan::CDialogPwd::IDC_EDIT_PASSWORD, L"n3w\"pw");
      wnd.SetItemText(tollan::CDialogPwd::IDC_EDIT_CONFIRM, L"n3w\"pw");
    }
    wnd.OnCommand(zq::ui::IDOK, zq::ui::BN_CLICKED);
  });

  // The command returns after its dialog has closed, so the hook has already run when the count is
  // checked. The devices' answers come later, through the pump.
  dlg_->OnBatchTitle();
  EXPECT_EQ(hooked, 1);
  ASSERT_TRUE(e2e::PumpUntil([&] { return AllRowsShow(LangText("SET_OK"_key), failing); }, 15000)) << Status(0);
  // The row still holds its old handle number, so the sender does call the SDK and reports the
  // failed call. A row without a login would show MSGTIP40 instead.
  EXPECT_EQ(Status(failing), LangText("MSGTIP39"_key));
  // The hook set just the title, the serial box and the position, so the other values here are
  // what the dialog starts with.
  tollan::OverlaySettings overlay{1, 0x1001, 3, 3, 1, 0};
  for (int row = 0; row < kDevices; ++row) {
    SCOPED_TRACE(row);
    if (row == failing) {
      // The failed call must not have reached the device in any form.
      EXPECT_EQ(Stored(row, 505), "");
      continue;
    }
    const tollan::IpcSearchStruct& entry = dlg_->GetRowRecord(row)->Entry;
    // The hook ticked the serial box alone, yet all three parts are expected: the model and
    // address boxes are on when the dialog opens.
    std::wstring title = tollan::DeviceTitle(L"Cam&<中>", true, true, true, entry);
    EXPECT_EQ(Stored(row, 505), tollan::BuildOverlayBody(overlay, title));
  }
  // The model without its prefix, the address, the serial in brackets.
  int x1_row = -1;
  // Stops at the first row of this type and passes over the failing one.
  for (int row = 0; row < kDevices && x1_row < 0; ++row)
    if (std::string(dlg_->GetRowRecord(row)->Entry.DeviceType) == "REZ-IRARU-NVS1" && row != failing) x1_row = row;
  ASSERT_GE(x1_row, 0);
  const tollan::IpcSearchStruct& x1 = dlg_->GetRowRecord(x1_row)->Entry;
  // The expected title is put together by hand here. The loop above takes its expected text from
  // DeviceTitle itself, so it would not notice a mistake in that function.
  EXPECT_EQ(tollan::DeviceTitle(L"Cam", true, true, true, x1),
            L"Cam[NVS1]" + zq::AnsiToWide(x1.LANConfig.IPAddress) + L"[" + zq::AnsiToWide(x1.SerialNumber) + L"]");

  // Without this the SET_OK left by the title command would satisfy the next wait before any
  // device had answered the password command.
  for (int row = 0; row < kDevices; ++row) dlg_->SetRowStatus(row, L"");
  dlg_->OnBatchPassword();
  EXPECT_EQ(hooked, 2);
  ASSERT_TRUE(e2e::PumpUntil([&] { return AllRowsShow(LangText("SET_OK"_key), failing); }, 15000)) << Status(0);
  EXPECT_EQ(Status(failing), LangText("MSGTIP41"_key));
  // The devices take the new password (and the failing one kept its old one).
  const DeviceRowStruct* first = dlg_->GetRowRecord(0);
  const uint16_t port = static_cast<uint16_t>(first->Entry.StreamAccess.PTZPort);
  // Logging in with the quote in the password shows that the device got the plain characters back
  // from the escaped XML.
  int handle = ZQ_NETSDK_IPC_Login(first->Entry.LANConfig.IPAddress, port, "admin", "n3w\"pw", 0);
  EXPECT_GT(handle, 0);
  if (handle > 0) ZQ_NETSDK_IPC_Logout(handle);
  const DeviceRowStruct* kept = dlg_->GetRowRecord(failing);
  // The failing device still takes its former password, so the change never reached it.
  handle = ZQ_NETSDK_IPC_Login(kept->Entry.LANConfig.IPAddress,
                               static_cast<uint16_t>(kept->Entry.StreamAccess.PTZPort), "admin", "870913", 0);
  EXPECT_GT(handle, 0);
  if (handle > 0) ZQ_NETSDK_IPC_Logout(handle);
}

// Covers three ways for a command to end without sending: the close box, two passwords that
// differ, and an empty selection. The first is silent and the other two each raise one message.
TEST_F(BatchOnPrivateNet, CancelledDialogAndMismatchedPasswordsSendNothing) {
  StartAll(2);
  std::vector<std::wstring> messages;
  zq::ui::DialogHooks hooks;
  // Collects the texts instead of showing a box, which would block the test until someone pressed
  // a button.
  hooks.message_box = [&](const std::wstring& text, const std::wstring&, UINT) {
    messages.push_back(text);
    return zq::ui::IDOK;
  };
  zq::ui::SetDialogHooks(hooks);
  tollan::SetSettingDialogHook([&](tollan::CSettingDialog& dlg, tollan::CSettingWindow& wnd) {
    if (dlg.TemplateId() == tollan::CMediaACapture::IDD) {
      wnd.OnClose();  // the close box
      return;
    }
    wnd.SetItemText(tollan::CDialogPwd::IDC_EDIT_PASSWORD, L"one");
    wnd.SetItemText(tollan::CDialogPwd::IDC_EDIT_CONFIRM, L"two");
    wnd.OnCommand(zq::ui::IDOK, zq::ui::BN_CLICKED);
  });
  // 507 is the block that the audio capture dialog writes, so it must be the same after the dialog
  // is closed unsaved.
  const std::string before = Stored(0, 507);
  dlg_->OnBatchAudioCapture();
  dlg_->OnBatchPassword();
  // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
  // sent write time to arrive.
  e2e::PumpFor(300);
  // Exactly one message: the mismatch speaks, while closing the audio dialog does not.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], LangText("MSGTIP51"_key));
  EXPECT_EQ(Stored(0, 507), before);
  // A write answered by the device would have left SET_OK here.
  EXPECT_EQ(Status(0), LangText("MSGTIP1"_key));

  // Nothing checked: the selection check speaks and no dialog opens.
  for (int row = 0; row < 2; ++row) dlg_->DeviceList().SetCheck(row, FALSE);
  int opened = 0;
  tollan::SetSettingDialogHook([&](tollan::CSettingDialog&, tollan::CSettingWindow& wnd) {
    ++opened;
    wnd.OnClose();
  });
  dlg_->OnBatchTitle();
  EXPECT_EQ(opened, 0);
  // The message hook is still in place, so the earlier text remains first in the list and the new
  // one follows it.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], LangText("MSGTIP13"_key));
}

TEST_F(BatchOnPrivateNet, TvSystemReadBackChangesOnlyThatValue) {
  StartAll(2);
  zq::ui::DialogHooks hooks;
  // Answers Yes to any message box the command raises, so the test does not wait for a user.
  hooks.message_box = [](const std::wstring&, const std::wstring&, UINT) { return zq::ui::IDYES; };
  zq::ui::SetDialogHooks(hooks);
  const std::string before = Stored(0, 504);
  ASSERT_NE(before.find("TVSystem=\"1\""), std::string::npos);
  dlg_->OnBatchTvSystem(32971);  // NTSC
  std::string want = before;
  // TVSystem="1" is 12 characters long. Expecting the old text with this one value swapped means
  // that an attribute lost or reordered by the rewrite fails the test.
  want.replace(want.find("TVSystem=\"1\""), 12, "TVSystem=\"0\"");
  // Both devices start from the same block, so row 0's text serves as the expected value for both.
  ASSERT_TRUE(e2e::PumpUntil([&] { return Stored(0, 504) == want && Stored(1, 504) == want; }, 10000))
      << Stored(0, 504);
  EXPECT_EQ(dlg_->GetRowRecord(0)->TvSystem.Pending, 0);
  // The device's answer to the write shows last.
  ASSERT_TRUE(e2e::PumpUntil([&] { return AllRowsShow(LangText("SET_OK"_key)); }, 10000)) << Status(0);

  // The value read back is already 0, so no write follows and the row says so. SET_OK would mean
  // that a needless write was made.
  dlg_->OnBatchTvSystem(32971);  // again: nothing to change
  ASSERT_TRUE(e2e::PumpUntil([&] { return AllRowsShow(LangText("MSG_SET_TVSYSTEM_NOTCHANGE"_key)); }, 10000));
  EXPECT_EQ(Stored(0, 504), want);
}

// The talk dialog keeps applying its flips to every video-capture answer of a device it read; a
// TV-system read-back answered after that must still leave the new TV system on the device.
TEST_F(BatchOnPrivateNet, TvSystemReadBackOutlivesTheTalkDialogsVideoWrite) {
  StartAll(1);
  ASSERT_NE(Stored(0, 504).find("TVSystem=\"1\""), std::string::npos);
  // From this read on the talk dialog writes the block as well, so one answer can lead to two
  // writes that compete over the same text.
  dlg_->TalkDialog()->OnReadVideoCapture();
  ASSERT_TRUE(e2e::PumpUntil([&] { return Status(0) == LangText("SET_OK"_key); }, 10000)) << Status(0);
  // Clears the SET_OK of the talk dialog's own write, so that the one awaited below comes from a
  // later write.
  dlg_->SetRowStatus(0, L"");
  // Both arguments are 0: the row, and the TV system value expected in the block at the end.
  dlg_->RequestTvSystem(0, 0);
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->GetRowRecord(0)->TvSystem.Pending == 0; }, 10000));
  ASSERT_TRUE(e2e::PumpUntil([&] { return Status(0) == LangText("SET_OK"_key); }, 10000)) << Status(0);
  e2e::PumpFor(300);  // a late write of the old record would land now
  EXPECT_NE(Stored(0, 504).find("TVSystem=\"0\""), std::string::npos) << Stored(0, 504);
}

// A read-back rewrites the whole block with one value changed. If the block read is not complete,
// writing it back would spread the damage, so the request must end without a write and the row
// must report it.
TEST_F(BatchOnPrivateNet, GarbledOrShortReadBackLeavesTheDeviceUntouched) {
  StartAll(1);
  const int handle = dlg_->GetRowRecord(0)->LoginHandle;
  // The first text has no capture record at all. The second has the wanted attribute but lacks the
  // others, so finding TVSystem alone is not enough to go on.
  for (const char* garbled : {"<Broken attr=\"1\" />", "<Video><Capture TVSystem=\"1\" /></Video>"}) {
    SCOPED_TRACE(garbled);
    dlg_->SetRowStatus(0, L"");
    // Command 524 writes the block that Stored reads as 504. The call goes straight to the SDK and
    // so passes by the dialogs and their checks.
    ASSERT_EQ(ZQ_NETSDK_IPC_SetDVRConfig(handle, 524, 0, garbled, static_cast<int>(std::strlen(garbled))), 0);
    // Waits for the row's answer as well as the stored text. Otherwise a late SET_OK could
    // overwrite the status after it is cleared below.
    ASSERT_TRUE(e2e::PumpUntil([&] { return Stored(0, 504) == garbled && Status(0) == LangText("SET_OK"_key); }, 5000));
    dlg_->SetRowStatus(0, L"");
    dlg_->RequestTvSystem(0, 0);
    ASSERT_EQ(dlg_->GetRowRecord(0)->TvSystem.Pending, 1);
    ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->GetRowRecord(0)->TvSystem.Pending == 0; }, 5000));
    // Leaves time for a write that should not come.
    e2e::PumpFor(200);
    EXPECT_EQ(Stored(0, 504), garbled);
    EXPECT_EQ(Status(0), LangText("READBACK_INCOMPLETE"_key));
  }
}

// A read-back that finds no answer in its time is dropped, its row says so, and
// an answer that comes after that changes nothing.
TEST_F(BatchOnPrivateNet, ExpiredReadBackSaysSoAndALateAnswerChangesNothing) {
  StartAll(1);
  // Pointers to members let one loop drive three read-backs, each with its own request method,
  // pending record and block.
  struct Case {
    const char* what;
    void (CTollanDlg::*request)(int, int);
    tollan::PendingRequest DeviceRowStruct::*pending;
    uint32_t block;
  } cases[] = {
      {"TV system", &CTollanDlg::RequestTvSystem, &DeviceRowStruct::TvSystem, 504},
      {"ALLNET", &CTollanDlg::RequestOnvifAllNet, &DeviceRowStruct::AllNet, 305},
      {"enable_hik", &CTollanDlg::RequestEnableHik, &DeviceRowStruct::EnableHik, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Stored(0, c.block);
    dlg_->SetRowStatus(0, L"");
    (dlg_.get()->*c.request)(0, 0);
    ASSERT_EQ((dlg_->GetRowRecord(0)->*c.pending).Pending, 1);
    // Its time runs out before the answer is handled (this thread has not run the answer's message yet).
    dlg_->ExpireReadBacks(zq::GetTickCount() + tollan::CReadBackTimes::kTimeoutMs + 1);
    // The time passed in lies past the limit, so the request expires at once without any real
    // waiting.
    EXPECT_EQ((dlg_->GetRowRecord(0)->*c.pending).Pending, 0);
    EXPECT_EQ(Status(0), LangText("READBACK_EXPIRED"_key));
    e2e::PumpFor(1000);  // the answer arrives
    // The late answer finds no pending request, so it must neither write the block nor replace the
    // expiry text on the row.
    EXPECT_EQ(Stored(0, c.block), before);
    EXPECT_EQ(Status(0), LangText("READBACK_EXPIRED"_key));
  }
}

TEST_F(BatchOnPrivateNet, DayNightDemonstrationSwitchesToNightAndTheTimerRestores) {
  StartAll(2);
  // Taken before the switch and used as the expected end state for both devices.
  const std::string day = Stored(0, 504);
  ASSERT_NE(day.find("IrcutMode=\"0\""), std::string::npos);
  dlg_->OnNightDemo();
  // The button stays disabled while the demonstration runs and is enabled again by the timer
  // below.
  EXPECT_FALSE(dlg_->IsItemEnabled(tollan::IDC_BTN_PREVIEW_IRCUT_NIGHT));
  ASSERT_TRUE(e2e::PumpUntil(
      [&] { return dlg_->GetRowRecord(0)->DayNightStep == 3 && dlg_->GetRowRecord(1)->DayNightStep == 3; }, 10000));
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        // The switch leaves two marks on the device, the mode in the capture block and a separate
        // image command, and both must have arrived.
        return Stored(0, 504).find("IrcutMode=\"3\"") != std::string::npos &&
               Stored(0, 1046) == "<REQUEST_PARAM Mode=\"NightMode\" />\n";
      },
      5000))
      << Stored(0, 504);

  // The user changes the TV system meanwhile; the restore keeps it.
  zq::ui::DialogHooks hooks;
  hooks.message_box = [](const std::wstring&, const std::wstring&, UINT) { return zq::ui::IDYES; };
  zq::ui::SetDialogHooks(hooks);
  // With row 1 unchecked the TV system changes on device 0 alone, so device 1 must return to
  // exactly its first text.
  dlg_->DeviceList().SetCheck(1, FALSE);
  dlg_->OnBatchTvSystem(32971);
  ASSERT_TRUE(e2e::PumpUntil([&] { return Stored(0, 504).find("TVSystem=\"0\"") != std::string::npos; }, 10000));

  dlg_->OnTimer(tollan::kTimerDayNight);  // the test drives timer 1004
  EXPECT_TRUE(dlg_->IsItemEnabled(tollan::IDC_BTN_PREVIEW_IRCUT_NIGHT));
  // The step goes from 3 at night back to 0, which ends the demonstration for this row.
  EXPECT_EQ(dlg_->GetRowRecord(0)->DayNightStep, 0);
  ASSERT_TRUE(e2e::PumpUntil([&] { return Stored(1, 504) == day; }, 5000)) << Stored(1, 504);
  std::string want0 = day;
  // Writing back a block saved before the switch would pass for device 1 but undo the user's
  // change here. Day settings together with the new TV system show that the restore works on the
  // current block.
  want0.replace(want0.find("TVSystem=\"1\""), 12, "TVSystem=\"0\"");
  ASSERT_TRUE(e2e::PumpUntil([&] { return Stored(0, 504) == want0; }, 5000)) << Stored(0, 504);
  EXPECT_EQ(Stored(0, 1046), "<REQUEST_PARAM Mode=\"DayMode\" />\n");
}

// The fragments of the larger dialogs, edited through their windows, reach the
// devices as the dialogs built them.
TEST_F(BatchOnPrivateNet, FragmentDialogsThroughTheirWindows) {
  StartAll(2);
  zq::ui::DialogHooks hooks;
  hooks.message_box = [](const std::wstring&, const std::wstring&, UINT) { return zq::ui::IDYES; };
  zq::ui::SetDialogHooks(hooks);
  // Setting a selection from code sends no notification, so the change message is sent by hand.
  // Without it the dialog would not react as it does to a user's choice.
  auto select = [](tollan::CSettingWindow& wnd, int id, int index) {
    wnd.CbSetCurSel(id, index);
    wnd.OnCommand(id, zq::ui::CBN_SELCHANGE);
  };
  std::wstring fragment;
  std::wstring reopened_resolution;
  tollan::SetSettingDialogHook([&](tollan::CSettingDialog& dlg, tollan::CSettingWindow& wnd) {
    using tollan::CMediaCode;
    switch (dlg.TemplateId()) {
      case CMediaCode::IDD:
        // Read before the selections below, so it records what the dialog shows on opening and not
        // what the test picks.
        reopened_resolution = wnd.CbGetString(CMediaCode::kMain.resolution, wnd.CbGetCurSel(CMediaCode::kMain.resolution));
        select(wnd, CMediaCode::kMain.format, 0);      // H264
        select(wnd, CMediaCode::kMain.resolution, 0);  // 4K
        wnd.OnCommand(CMediaCode::IDC_BTN_SAVE, zq::ui::BN_CLICKED);
        break;
      case tollan::CSYSTimeSet::IDD:
        select(wnd, tollan::CSYSTimeSet::IDC_LIST_MODE, 0);
        wnd.SetItemText(tollan::CSYSTimeSet::IDC_EDIT_SERVER, L"10.78.0.9");
        wnd.OnCommand(tollan::CSYSTimeSet::IDC_BTN_SAVE, zq::ui::BN_CLICKED);
        break;
      case tollan::CMediaACapture::IDD:
        // The slider takes its position as text. The notification is sent separately, as with the
        // combo boxes.
        wnd.SetItemText(tollan::CMediaACapture::IDC_SLIDER_VOLUME, L"30");
        wnd.OnCommand(tollan::CMediaACapture::IDC_SLIDER_VOLUME, zq::ui::SLN_POSCHANGED);
        wnd.OnCommand(tollan::CMediaACapture::IDC_BTN_SAVE, zq::ui::BN_CLICKED);
        break;
      case tollan::CSYSRMDlg::IDD:
        select(wnd, tollan::CSYSRMDlg::IDC_COMBO_SWITCH, 1);
        // No change message is sent for the day. It still appears as Day="6" in the fragment, so
        // the dialog reads it when saving.
        wnd.CbSetCurSel(tollan::CSYSRMDlg::IDC_COMBO_DAY, 6);
        wnd.SetItemText(tollan::CSYSRMDlg::IDC_TIME, L"23:30:15");
        wnd.OnCommand(tollan::CSYSRMDlg::IDC_BTN_SAVE, zq::ui::BN_CLICKED);
        break;
      case tollan::CMediaVCapture::IDD:
        wnd.SetItemText(tollan::CMediaVCapture::IDC_SLIDER_HLC, L"200");
        wnd.OnCommand(tollan::CMediaVCapture::IDC_SLIDER_HLC, zq::ui::SLN_POSCHANGED);
        wnd.SetItemText(tollan::CMediaVCapture::IDC_TIME_NIGHT_START, L"19:45:30");
        wnd.OnCommand(tollan::CMediaVCapture::IDC_BTN_SAVE, zq::ui::BN_CLICKED);
        break;
      default:
        wnd.OnClose();
    }
    // Copies what Save built, so the test can compare the dialog's own text with what the devices
    // store.
    fragment = dlg.m_strXml;
  });
  struct Case {
    void (CTollanDlg::*command)();
    uint32_t block;
    const char* golden;  // null: the dialog's own fragment
    const char* contains;
  } cases[] = {
      {&CTollanDlg::OnBatchVideoEncode, 503, nullptr,
       "<EncodeConfig Stream=\"1\" Resolution=\"4K\" EncodeFormat=\"H264\" BitRateControl=\"VBR\" "
       "Initquant=\"100\" BitRate=\"9000\" FrameRate=\"15\""},
      {&CTollanDlg::OnBatchTimeConfig, 202, nullptr,
       "<TimeConfig TimeMode=\"NTP\" TimeZone=\"1200\">\n\t<NTPConfig ServerIP=\"10.78.0.9\" ServerPort=\"123\""},
      {&CTollanDlg::OnBatchAudioCapture, 507,
       "<Capture Volume=\"30\" VolumePlay=\"100\" amplify=\"0\" ra_answer=\"0\" />\n", nullptr},
      {&CTollanDlg::OnBatchVideoCapture, 504, nullptr,
       "TVSystem=\"1\" HFlip=\"0\" VFlip=\"0\" rotate=\"0\" bManualGain=\"1\" gainValue=\"0\" HLC=\"200\""},
      {&CTollanDlg::OnBatchMaintain, 208, "<MaintainConfig\tEnable=\"1\" Day=\"6\" Time=\"23:30:15\" />", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    // Emptied for each case, so the check after the command proves that this command's dialog ran
    // and saved.
    fragment.clear();
    for (int row = 0; row < 2; ++row) dlg_->SetRowStatus(row, L"");
    (dlg_.get()->*c.command)();
    ASSERT_FALSE(fragment.empty());
    // The dialog builds wide text while the devices store bytes, so it is converted before the
    // comparison.
    const std::string sent = zq::WideToAnsi(fragment);
    // The night start time set in the hook lies outside the part listed for this case, so it is
    // looked up separately.
    if (c.block == 504) {
      EXPECT_NE(sent.find("IrcutNightStartTime=\"19:45:30\""), std::string::npos) << sent;
    }
    // A short fragment is compared in full. A long one is checked for the edited part, and its
    // full text is still compared with the devices' copies below.
    if (c.golden) {
      EXPECT_EQ(sent, c.golden);
    } else {
      EXPECT_NE(sent.find(c.contains), std::string::npos) << sent;
    }
    ASSERT_TRUE(e2e::PumpUntil([&] { return Stored(0, c.block) == sent && Stored(1, c.block) == sent; }, 10000))
        << Stored(0, c.block);
    // Waiting for the answers too keeps a late status of this case from counting for the next one.
    ASSERT_TRUE(e2e::PumpUntil([&] { return AllRowsShow(LangText("SET_OK"_key)); }, 10000));
  }
  // The video encoding dialog opens on its defaults again.
  EXPECT_EQ(reopened_resolution, L"1080P");
  // The loop saved 4K in this dialog, so seeing 1080P on the second opening shows that the choice
  // is not carried over.
  dlg_->OnBatchVideoEncode();
  EXPECT_EQ(reopened_resolution, L"1080P");
}

// The switch commands with nothing checked serve the selected row, without the
// selection check's error. One stream-access answer serves both pending
// switches; the second write keeps the first change. The ALLNET read-back
// changes the LAN block.
TEST_F(BatchOnPrivateNet, StreamSwitchesAndAllNetByReadBack) {
  StartAll(1);
  ASSERT_NE(sim_->DiscoveryReply(0).find("ALLNET=\"1\""), std::string::npos);
  // The row is selected but not checked, which is the state in which the switch commands fall back
  // to the selection.
  dlg_->DeviceList().SetCheck(0, FALSE);
  e2e::SelectOnlyRow(*dlg_, 0);
  std::vector<std::wstring> said;
  zq::ui::DialogHooks told;
  told.message_box = [&](const std::wstring& text, const std::wstring&, UINT) {
    said.push_back(text);
    return zq::ui::IDOK;
  };
  zq::ui::SetDialogHooks(told);
  // The two commands run back to back with no pumping between them, so both requests are pending
  // when the answer is handled.
  dlg_->OnCommand(33005, zq::ui::BN_CLICKED);  // enable_hik off
  dlg_->OnCommand(33007, zq::ui::BN_CLICKED);  // enable_onvif off
  zq::ui::SetDialogHooks({});
  // Any text here would mean that the missing check mark was reported as an error.
  EXPECT_TRUE(said.empty());
  auto stored = [&] { return Stored(0, 600); };
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        // The record is fetched again on each check, since messages run between checks and may
        // change the list.
        const DeviceRowStruct* r = dlg_->GetRowRecord(0);
        return r->EnableHik.Pending == 0 && r->EnableOnvif.Pending == 0 && !stored().empty();
      },
      10000));
  // The last write holds both changes (a second write made from the answer alone would undo the first).
  EXPECT_TRUE(e2e::PumpUntil(
      [&] {
        return stored().find("enable_onvif=\"0\"") != std::string::npos &&
               stored().find("enable_hik=\"0\"") != std::string::npos;
      },
      5000))
      << stored();

  // The ALLNET command works on checked rows, unlike the switches above.
  dlg_->DeviceList().SetCheck(0, TRUE);
  zq::ui::DialogHooks hooks;
  hooks.message_box = [](const std::wstring&, const std::wstring&, UINT) { return zq::ui::IDYES; };
  zq::ui::SetDialogHooks(hooks);
  dlg_->OnBatchOnvifAllNet(32978);
  // The effect is read from the device's discovery reply, which is where the changed value becomes
  // visible to clients.
  ASSERT_TRUE(e2e::PumpUntil([&] { return sim_->DiscoveryReply(0).find("ALLNET=\"0\"") != std::string::npos; }, 10000));
  EXPECT_NE(sim_->DiscoveryReply(0).find("IPAddress=\"10.78.0.2\""), std::string::npos);  // the rest kept
}

}  // namespace
