// The search button under real clicks against simulated devices on a private
// network: a search stopped before the list's first refresh still lists what it
// found, and the count it shows is the rows listed; a search thread held in its
// log past the stop touches nothing of the window once it goes on.
#include <gtest/gtest.h>
#include <pthread.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "common/debug_util.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "tests/common/proc_self.h"
#include "tests/common/real_input.h"
#include "tests/tollan_dialogs/network_fixture.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace nettest {
namespace {

constexpr int kDevices = 16;

class SearchButton : public NetworkOnPrivateNet {
 protected:
  void SetUp() override {
    Open(2, 99);
    if (IsSkipped()) return;
    StartDevices(
        2, {"--devices", std::to_string(kDevices), "--address", "10.99.0.2", "--serial", "QUICK0000001", "--no-rtsp"});
    OpenTollan(kDevices);
    // The start-up search ends by itself; the test's own searches follow it.
    ASSERT_TRUE(e2e::PumpUntil([&] { return !dlg_->IsSearching(); }, 30000));
    dlg_->Raise();
    ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(dlg_.get()) && dlg_->IsActive(); }, 10000));
  }
  wxPoint Button() { return zq::testing::CentreOf(dlg_->GetItem(tollan::IDC_BTN_SEARCH)); }
  // The number the status text ends with.
  int CountShown() {
    const std::wstring status = dlg_->GetItemText(tollan::IDC_STATIC_SEARCH);
    const std::wstring done = tollan::LangText("TEXT34"_key) + L" ";
    if (status.compare(0, done.size(), done) != 0) return -1;
    return std::stoi(status.substr(done.size()));
  }
};

// A double click on the button starts a search and stops it again before the
// list's first refresh: what the stop found is listed, and the count shown is
// the rows listed. A person's second click comes once the devices have
// answered; the toolkit's own double click may come before any has.
TEST_F(SearchButton, DoubleClickListsWhatTheStopFoundUnderItsCount) {
  const wxPoint button = Button();
  zq::testing::Click(button, wxMOUSE_BTN_LEFT);
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->IsSearching() && dlg_->SearchTable().Count() == kDevices; }, 20000));
  zq::testing::Click(button, wxMOUSE_BTN_LEFT);
  ASSERT_TRUE(e2e::PumpUntil([&] { return !dlg_->IsSearching(); }, 20000));
  EXPECT_EQ(dlg_->RowCount(), kDevices);
  EXPECT_EQ(CountShown(), dlg_->RowCount()) << zq::WideToUtf8(dlg_->GetItemText(tollan::IDC_STATIC_SEARCH));

  // A stop after the double click writes its count over this.
  dlg_->SetControlText(tollan::IDC_STATIC_SEARCH, L"-");
  zq::testing::DoubleClick(button);
  ASSERT_TRUE(e2e::PumpUntil([&] { return CountShown() >= 0 && !dlg_->IsSearching(); }, 20000))
      << "the search is still on: " << zq::WideToUtf8(dlg_->GetItemText(tollan::IDC_STATIC_SEARCH));
  EXPECT_EQ(CountShown(), dlg_->RowCount()) << zq::WideToUtf8(dlg_->GetItemText(tollan::IDC_STATIC_SEARCH));
  EXPECT_EQ(dlg_->SearchTable().Count(), dlg_->RowCount());
  EXPECT_EQ(dlg_->GetItemText(tollan::IDC_BTN_SEARCH), tollan::LangText("STARTSEARCH"_key));
}

// Tollan's log on a folder that hangs, for the search thread only: the first line
// that thread logs once the window's table has an entry (the log of its first
// merge, with the rest of the replies it took still in hand) waits until Open.
// Until a test opens it, a watchdog does, after a bound far past the stop's.
class SearchLogGate {
 public:
  explicit SearchLogGate(const tollan::CDeviceTable* table) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_ = table;
    armed_ = true;
    held_ = open_ = by_watchdog_ = false;
    tollan::DebugLogger().SetTimeSourceForTest(&Now);
    watchdog_ = std::thread([] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!changed_.wait_for(lock, std::chrono::seconds(180), [] { return open_; })) by_watchdog_ = true;
      OpenLocked();
    });
  }
  ~SearchLogGate() {
    Open();
    watchdog_.join();
    tollan::DebugLogger().SetTimeSourceForTest(nullptr);
  }
  static bool Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  static void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    OpenLocked();
  }
  // The watchdog had to open it: something waited for the held thread.
  static bool OpenedByWatchdog() {
    std::lock_guard<std::mutex> lock(mutex_);
    return by_watchdog_;
  }

 private:
  static void OpenLocked() {
    open_ = true;
    armed_ = false;
    changed_.notify_all();
  }
  static zq::LocalTime Now() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    if (std::strcmp(name, "SearchIPCThread") == 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (armed_ && table_->Count() > 0) {
        armed_ = false;  // once: the table may be gone when this thread goes on
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [] { return open_; });
      }
    }
    return zq::GetLocalTime();
  }

  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline const tollan::CDeviceTable* table_ = nullptr;
  static inline bool armed_ = false, held_ = false, open_ = false, by_watchdog_ = false;
  std::thread watchdog_;
};

// The search with Tollan's log on (to its monitor port, so that no file is left).
class SearchWithLog : public SearchButton {
 protected:
  void SetUp() override {
    if (e2e::WhyUnavailable().empty() && e2e::StartUi()) {
      switch_file_ = zq::MapWindowsPath("c:\\xj_dbg.cfg");
      std::filesystem::create_directories(std::filesystem::path(switch_file_).parent_path());
      std::ofstream(switch_file_) << "network=1;";
    }
    SearchButton::SetUp();
  }
  void TearDown() override {
    SearchButton::TearDown();
    if (!switch_file_.empty()) std::filesystem::remove(switch_file_);
  }
  std::string switch_file_;
};

// The search thread stays in a log line past the stop's bound (a log folder on a
// stalled disk). The window goes on: the stop ends the search, a new search lists
// the devices, and the window closes. Then the held thread goes on, merges what it
// still holds and ends, and touches nothing of the window on its way (under
// AddressSanitizer a write into the freed table shows).
TEST_F(SearchWithLog, AThreadHeldPastItsStopTouchesNothingOfTheWindow) {
  SearchLogGate gate(&dlg_->SearchTable());
  const wxPoint button = Button();
  zq::testing::Click(button, wxMOUSE_BTN_LEFT);
  ASSERT_TRUE(e2e::PumpUntil([] { return SearchLogGate::Held(); }, 30000)) << "the search thread was not held";

  zq::testing::Click(button, wxMOUSE_BTN_LEFT);
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        return !dlg_->IsSearching() && dlg_->GetItemText(tollan::IDC_BTN_SEARCH) == tollan::LangText("STARTSEARCH"_key);
      },
      60000));
  EXPECT_FALSE(SearchLogGate::OpenedByWatchdog()) << "the window waited for the held thread before the stop ended";

  zq::testing::Click(button, wxMOUSE_BTN_LEFT);
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->IsSearching() && dlg_->SearchTable().Count() == kDevices; }, 30000));
  EXPECT_TRUE(SearchLogGate::Held());  // a new search beside the held one

  // Closed, and gone as the program's window goes at the end of its run.
  const wxWeakRef<wxWindow> window(dlg_.get());
  dlg_->OnClose();
  dlg_.reset();
  ASSERT_EQ(window.get(), nullptr);
  EXPECT_FALSE(SearchLogGate::OpenedByWatchdog()) << "the window waited for the held thread";

  SearchLogGate::Open();
  EXPECT_TRUE(e2e::PumpUntil([] { return zq_test::ThreadsNamed("SearchIPC") == 0; }, 60000))
      << "the held search thread did not end once its log went on";
}

}  // namespace
}  // namespace nettest
