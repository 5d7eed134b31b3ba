// Batch reboot on the wire: simulated devices (in this process, on their own
// host of a private network) see each checked device asked once through the SDK
// and once by the discovery message naming it. The two arrive over TCP and UDP
// and are read by different threads of the simulator, so their order there says
// nothing about the order they were sent in.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "devsim/simulator.h"
#include "platform/ui/common_dialogs.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

constexpr int kDevices = 4;

class RebootOnPrivateNet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = e2e::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::StartUi());
    net_ = std::make_unique<e2e::PrivateNet>(2, 92);
    if (!net_->ok()) GTEST_SKIP() << "cannot make network namespaces here";
    ASSERT_TRUE(net_->Enter(2));  // the devices' threads live on host 2
    devsim::Options o;
    o.devices = kDevices;
    o.addresses = {net_->HostAddress(2)};
    o.rtsp = false;
    o.reboot_ms = 60000;  // they stay down while the test looks
    sim_ = std::make_unique<devsim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    ASSERT_TRUE(net_->Enter(1));
    dlg_ = e2e::OpenMainWindow();
    ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == kDevices; }, 30000));
    zq::ui::DialogHooks hooks;
    hooks.message_box = [this](const std::wstring& text, const std::wstring&, UINT) {
      boxes_.push_back(text);
      return zq::ui::IDYES;
    };
    zq::ui::SetDialogHooks(hooks);
  }
  void TearDown() override {
    zq::ui::SetDialogHooks({});
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
    if (sim_) sim_->Stop();
    sim_.reset();
    net_.reset();
  }

  size_t DeviceOfRow(int row) {
    const std::string serial = FieldText(dlg_->GetRowRecord(row)->Entry.SerialNumber);
    for (size_t i = 0; i < sim_->size(); ++i)
      if (sim_->Setup(i).serial == serial) return i;
    ADD_FAILURE() << "no device " << serial;
    return 0;
  }
  // The reboots a device was asked for, sorted: "discovery <code> <body>" and "sdk".
  std::vector<std::string> Reboots(size_t device) {
    std::vector<std::string> seen;
    for (const devsim::Request& r : sim_->Requests(device)) {
      if (r.discovery_code != 0) seen.push_back("discovery " + std::to_string(r.discovery_code) + " " + r.body);
      if (r.discovery_code == 0 && r.op == netsdk::proto::Op::kReboot) seen.push_back("sdk");
    }
    std::sort(seen.begin(), seen.end());
    return seen;
  }

  std::unique_ptr<e2e::PrivateNet> net_;
  std::unique_ptr<devsim::Simulator> sim_;
  std::unique_ptr<CTollanDlg> dlg_;
  std::vector<std::wstring> boxes_;
};

TEST_F(RebootOnPrivateNet, EachCheckedDeviceIsAskedThroughTheSdkAndByDiscovery) {
  const std::vector<int> checked = {0, 1, 3};
  for (int row : checked) dlg_->DeviceList().SetCheck(row, TRUE);
  dlg_->OnCommand(ID_BATCH_REBOOT_DEV, zq::ui::BN_CLICKED);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], LangText("MSGTIP38"_key));
  // Before any event of the restarting devices comes in.
  for (int row = 0; row < kDevices; ++row) {
    const bool asked = row != 2;
    EXPECT_EQ(dlg_->DeviceList().GetItemText(row, kColState) == LangText("RESTARTING"_key), asked) << row;
  }

  for (int row : checked) {
    const size_t device = DeviceOfRow(row);
    ASSERT_TRUE(e2e::PumpUntil([&] { return Reboots(device).size() >= 2; }, 30000))
        << "row " << row << " saw: " << ::testing::PrintToString(Reboots(device));
  }
  e2e::PumpFor(500);  // a repeated or stray message would be here by now
  for (int row = 0; row < kDevices; ++row) {
    SCOPED_TRACE(row);
    const size_t device = DeviceOfRow(row);
    const std::string serial = sim_->Setup(device).serial;
    std::vector<std::string> want;
    if (row != 2) want = {"discovery 7 \n<IPC_SERIALNUMBER\r\nSerialNumber=\"" + serial + "\"\r\n/>\r\n\n", "sdk"};
    EXPECT_EQ(Reboots(device), want);
  }
}

}  // namespace
}  // namespace tollan
