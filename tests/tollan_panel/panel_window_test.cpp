// The control panel in the main window with real mouse input under Xvfb, against
// a simulated device; the SD answers go through the main window's handler.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cstring>

#include "devsim/sim_fixture.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/net.h"
#include "platform/ui/common_dialogs.h"
#include "tests/tollan_e2e/harness.h"
#include "tollan/report_ctrl.h"
#include "tollan/tollan_dlg.h"

namespace tollan {
namespace {

// One window, one simulated device and one logged-in row, set up anew for each test. Requests are
// read back from the simulator rather than from the panel, so the tests see what really reached
// the device.
class PanelWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    sim_ = devsim_test::StartSim(devsim_test::LoopbackOptions(1));
    ASSERT_TRUE(sim_);
    dlg_ = e2e::OpenMainWindow();
    dlg_->OnSearchButton();  // stop the start-up search: the row is made here
    devsim::DeviceSetup s = sim_->Setup(0);
    auto* record = new DeviceRowStruct();
    // Zeroing makes SdCard[0] start at 0; the SD test later waits for it to rise above 0 as the
    // sign that the answer arrived.
    std::memset(record, 0, sizeof(*record));
    record->LoginHandle = ZQ_NETSDK_IPC_Login(zq::net::IpToString(s.ip).c_str(), s.ptz_port, "admin", "870913", 0);
    ASSERT_GT(record->LoginHandle, 0);
    std::strcpy(record->Entry.P2PID, "ZQP2P-PANEL-W");
    dlg_->AppendRow(record);
    dlg_->DeviceList().SetItemStates(0, RC_ITEM_SELECTED);
  }
  void TearDown() override {
    // The SD test's hook captures a local string by reference, which is gone by now, so the hook
    // must be removed before closing the window can raise a box.
    zq::ui::SetDialogHooks({});
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
  }

  // The panel's requests: the main window's own (version, capabilities) left out.
  std::vector<devsim::Request> PanelRequests() {
    std::vector<devsim::Request> out;
    for (const devsim::Request& r : sim_->Requests(0)) {
      // System control requests pass only with command 1014 or 1017; requests of other kinds all
      // pass. Indexes and counts in the tests therefore refer to this filtered list, not to the
      // raw traffic.
      if (r.op != netsdk::proto::Op::kSystemControl || r.command == 1014 || r.command == 1017) out.push_back(r);
    }
    return out;
  }
  bool WaitRequests(size_t n) {
    // Returns as soon as n requests are there, so it proves "at least n"; an exact count needs
    // more pumping and a second look.
    return e2e::PumpUntil([&] { return PanelRequests().size() >= n; }, 5000);
  }
  wxPoint Centre(int id) {
    // The simulator moves the pointer in screen coordinates, hence GetScreenRect. A control at
    // (200, 100) sized 41 x 20 gives (220, 110).
    wxWindow* w = dlg_->GetItem(id);
    return w->GetScreenRect().GetPosition() + wxPoint(w->GetSize().x / 2, w->GetSize().y / 2);
  }
  // The events travel through the X server, so the loop is pumped after each step to let the
  // window handle it before the next. hold_ms is the time between button down and button up.
  void Press(int id, int hold_ms) {
    dlg_->Raise();
    e2e::PumpFor(50);
    wxUIActionSimulator sim;
    sim.MouseMove(Centre(id));
    e2e::PumpFor(50);
    sim.MouseDown();
    e2e::PumpFor(hold_ms);
    sim.MouseUp();
    e2e::PumpFor(100);
  }

  std::unique_ptr<devsim::Simulator> sim_;
  std::unique_ptr<CTollanDlg> dlg_;
};

TEST_F(PanelWindow, HoldingUpMovesOnceAndStopsOnRelease) {
  Press(IDC_PTZ_UP, 400);
  ASSERT_TRUE(WaitRequests(2));
  // Waits on after the second request so that a repeated move during the 400 ms hold would show up
  // as a third.
  e2e::PumpFor(200);
  std::vector<devsim::Request> got = PanelRequests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].command, 17u);
  EXPECT_EQ(got[1].command, 26u);
}

TEST_F(PanelWindow, SdCardCheckShowsTheAnswerAndFormatAsksFirst) {
  Press(IDC_SD_FORMAT, 50);  // before any check
  EXPECT_EQ(dlg_->GetItemText(IDC_SD_INFO), L"未检测到SD卡，请重新检测");
  Press(IDC_SD_CHECK, 50);
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->GetRowRecord(0)->SdCard[0] > 0; }, 5000));
  EXPECT_EQ(dlg_->GetItemText(IDC_SD_INFO), L"总容量30436MB 剩余空间29412MB");
  std::wstring asked;
  zq::ui::DialogHooks hooks;
  hooks.message_box = [&](const std::wstring& text, const std::wstring&, UINT) {
    asked = text;
    return zq::ui::IDYES;
  };
  zq::ui::SetDialogHooks(hooks);
  Press(IDC_SD_FORMAT, 50);
  EXPECT_FALSE(asked.empty());
  ASSERT_TRUE(WaitRequests(2));
  // Index 1 is the format request only because the first press, made before the check, sent
  // nothing: the check is at 0 and the format at 1.
  EXPECT_EQ(PanelRequests()[1].command, 1017u);
  EXPECT_TRUE(e2e::PumpUntil([&] { return dlg_->GetItemText(IDC_SD_INFO) == L"SD卡格式化成功"; }, 5000));
}

}  // namespace
}  // namespace tollan
