// Network commands and the boot-loader server under real input (Xvfb + openbox),
// against devsim on a private network.
#include <gtest/gtest.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/codepage.h"
#include "tests/common/modal_helpers.h"
#include "tests/common/real_input.h"
#include "tests/tollan_dialogs/network_fixture.h"
#include "tollan/boot_server/boot_server_dlg.h"
#include "tollan/dialogs/ip_setting_dlg.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/report_ctrl.h"

namespace nettest {
namespace {

using Clock = std::chrono::steady_clock;
using tollan::operator""_key;

// The longest time the UI thread went without running its timer: how long the
// window could not answer input.
class StallMeter : public wxTimer {
 public:
  StallMeter() {
    last_ = Clock::now();
    Start(20);
  }
  void Notify() override {
    const Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  long LongestMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(longest_).count(); }

 private:
  Clock::time_point last_;
  Clock::duration longest_{};
};

// Connects of this thread's network namespace still waiting for an answer to their SYN.
int PendingConnects() {
  std::ifstream tcp("/proc/thread-self/net/tcp");
  std::string line;
  std::getline(tcp, line);  // heading
  int pending = 0;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "02") ++pending;  // SYN_SENT
  }
  return pending;
}

// Devices moved by the range dialog to a subnet behind a gateway that drops what
// it is sent: the logins that follow wait for connects that never finish, and the
// main window keeps answering clicks meanwhile.
TEST_F(NetworkOnPrivateNet, WindowAnswersClicksWhileMovedDevicesCannotBeReached) {
  Open(3, 87);
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  constexpr int kDevices = 4;
  StartDevices(
      2, {"--devices", std::to_string(kDevices), "--address", "10.87.0.2", "--serial", "FAR00000001", "--no-rtsp"});
  OpenTollan(kDevices);
  // 10.200/16 lies behind host 3, which forwards nothing: every packet there is dropped without an answer.
  ASSERT_TRUE(RunToEnd({"ip", "-n", net_->name() + "-1", "route", "add", "10.200.0.0/16", "via", "10.87.0.3"}));
  dlg_->Raise();
  ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(dlg_.get()); }, 5000));
  for (int row = 0; row < kDevices; ++row) dlg_->DeviceList().SetCheck(row, TRUE);

  StallMeter stalls;
  testui::AnswerModal<tollan::CDialogIpSetting> answer([](tollan::CDialogIpSetting& d) {
    d.SetItemText(tollan::IDC_IP_FROM, L"10.200.0.10");
    d.SetItemText(tollan::IDC_IP_NETMASK, L"255.255.0.0");
    d.SetItemText(tollan::IDC_IP_GATEWAY, L"10.200.0.1");
    d.OnBnClickedOk();
  });
  dlg_->OnBatchIp();
  EXPECT_EQ(dlg_->DeviceList().GetItemText(kDevices - 1, tollan::kColIp), L"10.200.0.13");

  // A connect waits 3 s for an answer that never comes: a stall of 1 s cannot be
  // one, and leaves room for a loaded machine.
  constexpr long kStallBoundMs = 1000;
  int answered_while_pending = 0;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(6);
  for (int click = 0; Clock::now() < end; ++click) {
    const int row = click % kDevices;
    const bool pending = PendingConnects() > 0;
    zq::testing::Click(e2e::ListCellOnScreen(*dlg_, row, tollan::kColModel), wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->DeviceList().GetNextSelected(-1) == row; }, 5000)) << row;
    if (pending && PendingConnects() > 0) ++answered_while_pending;
    e2e::PumpFor(200);
  }
  EXPECT_GT(answered_while_pending, 0);
  EXPECT_LT(stalls.LongestMs(), kStallBoundMs);
  for (int row = 0; row < kDevices; ++row) {
    EXPECT_LE(dlg_->GetRowRecord(row)->LoginHandle, 0) << row;
    EXPECT_EQ(dlg_->DeviceList().GetItemText(row, tollan::kColIp), L"10.200.0." + std::to_wstring(10 + row));
  }
  // The tries end with the texts of a failed login.
  ASSERT_TRUE(e2e::PumpUntil(
      [&] { return dlg_->DeviceList().GetItemText(0, tollan::kColState) == tollan::LangText("SDK_LOGIN_FAILED"_key); },
      10000));
}

// The adapter of a running server stays the one its TFTP server listens on: the
// input that chooses another adapter while stopped changes nothing while it runs,
// and the device fetches its firmware from the address it is sent to.
TEST_F(BootServerOnPrivateNet, AdapterStaysWhileTheServerRuns) {
  Open(2, 88);
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  // A second adapter on Tollan's host, which the devices cannot reach.
  const std::string host = net_->name() + "-1";
  ASSERT_TRUE(RunToEnd({"ip", "-n", host, "link", "add", "side0", "type", "veth", "peer", "name", "side1"}));
  ASSERT_TRUE(RunToEnd({"ip", "-n", host, "addr", "add", "10.89.0.1/16", "dev", "side0"}));
  ASSERT_TRUE(RunToEnd({"ip", "-n", host, "link", "set", "side0", "up"}));
  const std::string folder = MakeFolder(std::string(1500, 'B'));
  OpenTollan(0);
  tollan::CBootServerDlg* boot = OpenBootServer(folder);
  ASSERT_NE(boot, nullptr);
  boot->Raise();
  ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(boot); }, 5000));
  wxWindow* combo = boot->GetItem(tollan::IDC_COMBO_BOOT_ADAPTER);
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(boot->ComboGetCurSel(tollan::IDC_COMBO_BOOT_ADAPTER), 0);  // 10.88.0.1, the devices' network
  auto choose_next_adapter = [&] {
    boot->Raise();
    e2e::PumpFor(200);
    zq::testing::Click(zq::testing::CentreOf(combo), wxMOUSE_BTN_LEFT);
    e2e::PumpFor(400);
    // A disabled list takes no keys: they would reach the control that has the focus.
    if (combo->IsEnabled()) {
      zq::testing::PressKey(WXK_DOWN);
      zq::testing::PressKey(WXK_RETURN);
    }
    e2e::PumpFor(400);
  };

  boot->OnStart();
  ASSERT_TRUE(boot->IsServerRunning());
  ASSERT_TRUE(boot->IsTftpServing());
  choose_next_adapter();
  EXPECT_EQ(boot->ComboGetCurSel(tollan::IDC_COMBO_BOOT_ADAPTER), 0);
  EXPECT_FALSE(boot->IsItemEnabled(tollan::IDC_COMBO_BOOT_ADAPTER));
  EXPECT_FALSE(boot->IsItemEnabled(tollan::IDC_EDIT_BOOT_FOLDER));
  EXPECT_FALSE(boot->IsItemEnabled(tollan::IDC_BTN_BOOT_BROWSE));

  StartDevices(2, {"--boot-loader", "--devices", "1", "--address", "10.88.0.2", "--serial", "BOOT00000009", "--type",
                   "IPCX", "--boot-step-ms", "50"});
  const std::wstring success = tollan::LangText("UPDATE_STATUS_SUCCESS"_key);
  tollan::CReportCtrl& list = boot->DeviceList();
  EXPECT_TRUE(e2e::PumpUntil([&] { return list.GetItemCount() == 1 && list.GetItemText(0, 3) == success; }, 30000))
      << zq::WideToUtf8(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG));

  // Stopped, the same input chooses the other adapter.
  boot->OnStop();
  EXPECT_TRUE(boot->IsItemEnabled(tollan::IDC_COMBO_BOOT_ADAPTER));
  EXPECT_TRUE(boot->IsItemEnabled(tollan::IDC_EDIT_BOOT_FOLDER));
  choose_next_adapter();
  EXPECT_EQ(boot->ComboGetCurSel(tollan::IDC_COMBO_BOOT_ADAPTER), 1);
}

}  // namespace
}  // namespace nettest
