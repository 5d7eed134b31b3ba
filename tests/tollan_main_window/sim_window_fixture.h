// The main window under Xvfb beside one simulated device on loopback, rows made
// by the test; message boxes are answered and recorded.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devsim/sim_fixture.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/net.h"
#include "platform/ui/common_dialogs.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/widgets/report_ctrl.h"

namespace tollan {

// Tests derive from this to reach the main window, the simulator and the recorded boxes directly.
// SetUp may stop early by a skip or a failed assertion, and googletest still runs TearDown, so
// dlg_ can be null there.
class SimulatedDeviceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    sim_ = devsim_test::StartSim(devsim_test::LoopbackOptions(1));
    ASSERT_TRUE(sim_);
    dlg_ = e2e::OpenMainWindowForRows();
    zq::ui::DialogHooks hooks;
    // The answer is read when a box opens, not when the hook is installed, so a test can change
    // answer_ between two actions. Texts collect in boxes_ in the order shown; the caption and
    // flags are dropped.
    hooks.message_box = [this](const std::wstring& text, const std::wstring&, UINT) {
      boxes_.push_back(text);
      return answer_;
    };
    zq::ui::SetDialogHooks(hooks);
  }
  void TearDown() override {
    // The hook captures this, so it goes before the window closes and the fixture is destroyed.
    zq::ui::SetDialogHooks({});
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
  }

  devsim::DeviceSetup Device() const { return sim_->Setup(0); }
  std::string DeviceIp() const { return zq::net::IpToString(Device().ip); }
  int Login() const { return ZQ_NETSDK_IPC_Login(DeviceIp().c_str(), Device().ptz_port, "admin", "870913", 0); }
  void Select(int row) { e2e::SelectOnlyRow(*dlg_, row); }

  std::unique_ptr<devsim::Simulator> sim_;
  std::unique_ptr<CTollanDlg> dlg_;
  std::vector<std::wstring> boxes_;
  int answer_ = zq::ui::IDYES;
};

}  // namespace tollan
