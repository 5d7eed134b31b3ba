// Tollan against simulated devices on a private network: the first search lists
// every device and logs it in; later devices and moved devices are followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/process.h"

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

// The tickets of the logins that started, per search. A window's tickets grow:
// those of the latest search are the largest.
struct LoginLog {
  std::mutex m;
  int search = 0;
  std::map<int, std::vector<uint64_t>> started;  // search -> tickets of the logins started meanwhile

  void Note(const tollan::LoginRequest& r) {
    std::lock_guard<std::mutex> lock(m);
    started[search].push_back(r.ticket);
  }
  void NextSearch() {
    std::lock_guard<std::mutex> lock(m);
    ++search;
  }
  // Logins started during the current search for rows of earlier searches, when
  // the current search made `rows` logins and every one of them has started.
  int StartedForOldRows(int rows) {
    std::lock_guard<std::mutex> lock(m);
    const std::vector<uint64_t>& now = started[search];
    if (now.empty()) return 0;
    const uint64_t first_of_search = *std::max_element(now.begin(), now.end()) - static_cast<uint64_t>(rows - 1);
    return static_cast<int>(std::count_if(now.begin(), now.end(), [&](uint64_t t) { return t < first_of_search; }));
  }
};

bool RunToEnd(const std::vector<std::string>& argv) {
  pid_t pid = zq::StartProgram(argv, "/");
  if (pid < 0) return false;
  e2e::PumpUntil([&] { return !zq::ProgramRunning(pid); }, 5000);
  return zq::EndProgram(pid, 100);
}

// Many devices answer discovery but nobody answers at their control ports (their
// address lies behind host 3, which forwards nothing): each of their logins waits
// out its connect. A new search deletes the rows and drops the logins still
// queued for them, so the logins of the latest search (the reachable devices
// among them) do not wait behind those of earlier searches.
TEST_F(TollanOnPrivateNet, NewSearchDropsTheQueuedLoginsOfDeletedRows) {
  constexpr int kSilent = 64, kReachable = 4, kRestarts = 3;
  constexpr int kLoginWorkers = 32;  // logins the window runs at once
  ASSERT_TRUE(RunToEnd({"ip", "-n", net_->name() + "-2", "addr", "add", "10.201.0.2/32", "dev", "eth0"}));
  ASSERT_TRUE(
      RunToEnd({"ip", "-n", net_->name() + "-1", "route", "add", "10.201.0.0/16", "via", net_->HostAddress(3)}));
  devices_ = std::make_unique<e2e::Devsim>(
      *net_, 2,
      std::vector<std::string>{"--devices", std::to_string(kSilent), "--address", "10.201.0.2", "--serial",
                               "SIL00000001", "--no-rtsp"});
  ASSERT_TRUE(e2e::PumpUntil([&] { return devices_->running(); }, 2000));
  StartDevices(4, kReachable, "REA00000001", &extra_);
  ASSERT_TRUE(net_->Enter(1));
  dlg_ = e2e::OpenMainWindowForRows();
  auto logins = std::make_shared<LoginLog>();
  dlg_->SetLoginCall([logins](const tollan::LoginRequest& r) {
    logins->Note(r);
    return tollan::SdkLogin(r);
  });
  auto reachable_online = [&] {
    int online = 0;
    for (int row = 0; row < dlg_->RowCount(); ++row) {
      const tollan::DeviceRowStruct* record = dlg_->GetRowRecord(row);
      online += record != nullptr && record->LoginHandle > 0 && record->Online &&
                std::string(record->Entry.SerialNumber).rfind("REA", 0) == 0;
    }
    return online;
  };

  // Each search lists every device (its logins queue up), then the next one starts.
  for (int search = 0; search <= kRestarts; ++search) {
    if (dlg_->IsSearching()) dlg_->OnSearchButton();
    dlg_->OnSearchButton();
    logins->NextSearch();
    ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->RowCount() == kSilent + kReachable; }, 20000))
        << "search " << search << ": rows " << dlg_->RowCount();
  }
  ASSERT_TRUE(e2e::PumpUntil([&] { return reachable_online() == kReachable; }, 60000));
  // Every login of the latest search has answered (a failed one keeps its result).
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        for (int row = 0; row < dlg_->RowCount(); ++row)
          if (dlg_->GetRowRecord(row)->LoginHandle == 0) return false;
        return true;
      },
      60000));
  // Since the latest search started, no login of an earlier search's row began but
  // those a worker had already taken from the queue (one per worker at most).
  EXPECT_LE(logins->StartedForOldRows(kSilent + kReachable), kLoginWorkers);
}

}  // namespace
