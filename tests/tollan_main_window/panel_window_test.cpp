// The control panel in the main window with real mouse input under Xvfb, against
// a simulated device; the SD answers go through the main window's handler.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cstring>

#include "devsim/sim_fixture.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/net.h"
#include "platform/ui/common_dialogs.h"
#include "tests/tollan_main_window/harness.h"
#include "tests/tollan_main_window/sim_window_fixture.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/report_ctrl.h"

namespace tollan {
namespace {

class PanelWindow : public SimulatedDeviceWindow {
 protected:
  void SetUp() override {
    SimulatedDeviceWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DeviceRowStruct* record = e2e::AddRow(*dlg_);
    record->LoginHandle = Login();
    ASSERT_GT(record->LoginHandle, 0);
    std::strcpy(record->Entry.P2PID, "ZQP2P-PANEL-W");
    Select(0);
  }

  // The panel's requests: the main window's own (version, capabilities) left out.
  std::vector<devsim::Request> PanelRequests() {
    std::vector<devsim::Request> out;
    for (const devsim::Request& r : sim_->Requests(0)) {
      if (r.op != netsdk::proto::Op::kSystemControl || r.command == 1014 || r.command == 1017) out.push_back(r);
    }
    return out;
  }
  bool WaitRequests(size_t n) {
    return e2e::PumpUntil([&] { return PanelRequests().size() >= n; }, 5000);
  }
  wxPoint Centre(int id) {
    wxWindow* w = dlg_->GetItem(id);
    return w->GetScreenRect().GetPosition() + wxPoint(w->GetSize().x / 2, w->GetSize().y / 2);
  }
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
};

TEST_F(PanelWindow, HoldingUpMovesOnceAndStopsOnRelease) {
  Press(IDC_PTZ_UP, 400);
  ASSERT_TRUE(WaitRequests(2));
  e2e::PumpFor(200);
  std::vector<devsim::Request> got = PanelRequests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].command, 17u);
  EXPECT_EQ(got[1].command, 26u);
}

TEST_F(PanelWindow, SdCardCheckShowsTheAnswerAndFormatAsksFirst) {
  Press(IDC_SD_FORMAT, 50);  // before any check
  EXPECT_EQ(dlg_->GetItemText(IDC_SD_INFO), LangText("SD_NONE_CHECK_AGAIN"_key));
  Press(IDC_SD_CHECK, 50);
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->GetRowRecord(0)->SdCard[0] > 0; }, 5000));
  EXPECT_EQ(dlg_->GetItemText(IDC_SD_INFO), L"总容量30436MB 剩余空间29412MB");
  Press(IDC_SD_FORMAT, 50);
  EXPECT_EQ(boxes_.size(), 1u);  // asked first
  ASSERT_TRUE(WaitRequests(2));
  EXPECT_EQ(PanelRequests()[1].command, 1017u);
  EXPECT_TRUE(e2e::PumpUntil([&] { return dlg_->GetItemText(IDC_SD_INFO) == LangText("SD_FORMAT_DONE"_key); }, 5000));
}

// Without a mouse: a panel button with the keyboard focus takes Space, held as
// long as the key is, and Enter (a press and a release at once) as it takes the
// left button.
TEST_F(PanelWindow, SpaceAndEnterWorkTheFocusedButton) {
  const struct {
    const char* name;
    int id;
    int key;
    int hold_ms;
    std::vector<uint32_t> commands;
  } cases[] = {
      {"up, Space held", IDC_PTZ_UP, WXK_SPACE, 400, {17, 26}},
      {"left, Enter", IDC_PTZ_LEFT, WXK_RETURN, 50, {19, 26}},
      {"SD card check, Space", IDC_SD_CHECK, WXK_SPACE, 50, {1014}},
  };
  dlg_->Raise();
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->IsActive(); }, 10000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = PanelRequests().size();
    wxWindow* button = dlg_->GetItem(c.id);
    ASSERT_NE(button, nullptr);
    button->SetFocus();
    ASSERT_TRUE(e2e::PumpUntil([&] { return wxWindow::FindFocus() == button; }, 5000));
    wxUIActionSimulator keys;
    keys.KeyDown(c.key);
    e2e::PumpFor(c.hold_ms);
    keys.KeyUp(c.key);
    EXPECT_TRUE(WaitRequests(before + c.commands.size()));
    e2e::PumpFor(200);  // nothing more comes
    std::vector<uint32_t> got;
    const std::vector<devsim::Request> all = PanelRequests();
    for (size_t i = before; i < all.size(); ++i) got.push_back(all[i].command);
    EXPECT_EQ(got, c.commands);
  }
}

}  // namespace
}  // namespace tollan
