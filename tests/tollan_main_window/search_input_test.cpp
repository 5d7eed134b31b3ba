// The search button under real clicks against simulated devices on a private
// network: a search stopped before the list's first refresh still lists what it
// found, and the count it shows is the rows listed.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/real_input.h"
#include "tests/tollan_dialogs/network_fixture.h"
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

}  // namespace
}  // namespace nettest
