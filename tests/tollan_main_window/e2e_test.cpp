// Tollan against simulated devices on a private network: the first search lists
// every device and logs it in; later devices and moved devices are followed.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/tollan_main_window/harness.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace {

using tollan::CTollanDlg;

constexpr int kDevices = 20;

std::string Serial(int n) {
  char text[32];
  std::snprintf(text, sizeof(text), "SIM%08d", n);
  return text;
}

class TollanOnPrivateNet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = e2e::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::StartUi());
    net_ = std::make_unique<e2e::PrivateNet>(5, 77);
    if (!net_->ok()) GTEST_SKIP() << "cannot make network namespaces here";
  }
  void TearDown() override {
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
    extra_.reset();
    devices_.reset();
    net_.reset();
  }

  void StartDevices(int host, int count, const std::string& first_serial, std::unique_ptr<e2e::Devsim>* into) {
    *into = std::make_unique<e2e::Devsim>(
        *net_, host,
        std::vector<std::string>{"--devices", std::to_string(count), "--address", net_->HostAddress(host), "--serial",
                                 first_serial, "--type", "NVS-IPC-S200,DVS-B4,NVR-N8,DEC-D1", "--no-rtsp"});
    ASSERT_TRUE(e2e::PumpUntil([&] { return (*into)->running(); }, 2000));
  }

  int RowOfSerial(const std::string& serial) {
    for (int row = 0; row < dlg_->RowCount(); ++row)
      if (dlg_->DeviceList().GetItemText(row, tollan::kColSerial) == std::wstring(serial.begin(), serial.end()))
        return row;
    return -1;
  }

  std::unique_ptr<e2e::PrivateNet> net_;
  std::unique_ptr<e2e::Devsim> devices_;
  std::unique_ptr<e2e::Devsim> extra_;
  std::unique_ptr<CTollanDlg> dlg_;
};

TEST_F(TollanOnPrivateNet, FirstSearchListsAndLogsInEveryDevice) {
  StartDevices(2, kDevices, Serial(1), &devices_);
  ASSERT_TRUE(net_->Enter(1));
  dlg_ = e2e::OpenMainWindow();
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == kDevices; }, 20000))
      << "rows " << dlg_->RowCount() << ", online " << e2e::OnlineRows(*dlg_);

  tollan::CReportCtrl& list = dlg_->DeviceList();
  std::set<std::wstring> serials;
  const std::wstring online = tollan::LangText("MSGTIP1"_key);
  for (int row = 0; row < kDevices; ++row) {
    SCOPED_TRACE(row);
    serials.insert(list.GetItemText(row, tollan::kColSerial));
    EXPECT_EQ(list.GetItemText(row, tollan::kColIp), L"10.77.0.2");
    EXPECT_FALSE(list.GetItemText(row, tollan::kColModel).empty());
    EXPECT_FALSE(list.GetItemText(row, tollan::kColMac).empty());
    EXPECT_EQ(list.GetItemText(row, tollan::kColState), online);
  }
  EXPECT_EQ(serials.size(), static_cast<size_t>(kDevices));
  EXPECT_EQ(serials.count(L"SIM00000001"), 1u);
  // The version column fills from the devices' answers after the login.
  EXPECT_TRUE(e2e::PumpUntil(
      [&] {
        for (int row = 0; row < kDevices; ++row)
          if (list.GetItemText(row, tollan::kColVersion).empty()) return false;
        return true;
      },
      5000));
  EXPECT_TRUE(e2e::SaveScreenshot(*dlg_, ZQ_BINARY_DIR "/screenshots/tollan_main_window.png"));

  // The first search ends by itself; a device that appears later is on the next one.
  ASSERT_TRUE(e2e::PumpUntil([&] { return !dlg_->IsSearching(); }, 12000));
  StartDevices(3, 1, "LATE00000001", &extra_);
  dlg_->OnSearchButton();
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == kDevices + 1; }, 20000))
      << "rows " << dlg_->RowCount() << ", online " << e2e::OnlineRows(*dlg_);
  int late = RowOfSerial("LATE00000001");
  ASSERT_GE(late, 0);
  EXPECT_EQ(list.GetItemText(late, tollan::kColIp), L"10.77.0.3");
}

TEST_F(TollanOnPrivateNet, MovedDeviceIsLoggedInAgainAtItsNewAddress) {
  StartDevices(2, 3, Serial(1), &devices_);
  StartDevices(3, 1, "MOVE00000001", &extra_);
  ASSERT_TRUE(net_->Enter(1));
  dlg_ = e2e::OpenMainWindow();
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == 4; }, 20000));
  // Keep searching (a search started by hand does not stop by itself).
  ASSERT_TRUE(e2e::PumpUntil([&] { return !dlg_->IsSearching(); }, 12000));
  dlg_->OnSearchButton();
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == 4; }, 20000));
  int row = RowOfSerial("MOVE00000001");
  ASSERT_GE(row, 0);
  int old_handle = dlg_->GetRowRecord(row)->LoginHandle;

  extra_->Stop();
  StartDevices(4, 1, "MOVE00000001", &extra_);
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        const tollan::DeviceRowStruct* record = dlg_->GetRowRecord(row);
        return dlg_->DeviceList().GetItemText(row, tollan::kColIp) == L"10.77.0.4" && record->LoginHandle > 0 &&
               record->LoginHandle != old_handle && record->Online;
      },
      20000));
  EXPECT_EQ(RowOfSerial("MOVE00000001"), row);  // the row keeps its place
  EXPECT_EQ(dlg_->RowCount(), 4);
}

}  // namespace
