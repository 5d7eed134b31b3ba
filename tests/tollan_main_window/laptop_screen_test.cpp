// The main window on a laptop's 1366x768 screen, placed as the program places
// it (shipped visibility file, default settings): it lies inside the
// screen's work area, and the lowest control a person can see is brought into
// view with the real wheel and takes a real click.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "tests/common/real_input.h"
#include "tests/common/real_wheel.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan {
namespace {

using e2e::PumpInModal;

struct ScreenCase {
  const char* name;
  const wchar_t* language;
  bool compact;  // the STYLE entry of the visibility table
};

bool InView(const wxWindow* control, const wxScrolledWindow* pane) {
  return pane->GetScreenRect().Contains(control->GetScreenRect());
}

// The shown control whose bottom is lowest on the pane (the leftmost of a row).
wxWindow* Lowest(const wxScrolledWindow* pane) {
  wxWindow* lowest = nullptr;
  wxRect low;
  for (wxWindow* child : pane->GetChildren()) {
    if (!child->IsShown()) continue;
    wxRect r = child->GetRect();
    r.SetPosition(pane->CalcUnscrolledPosition(r.GetPosition()));
    if (lowest == nullptr || r.GetBottom() > low.GetBottom() || (r.GetBottom() == low.GetBottom() && r.x < low.x)) {
      lowest = child;
      low = r;
    }
  }
  return lowest;
}

class LaptopScreen : public ::testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    ASSERT_EQ(wxDisplay(0u).GetGeometry().GetSize(), wxSize(1366, 768));
  }
  void TearDown() override {
    if (!display_xml_.empty()) std::remove(display_xml_.c_str());
  }
  std::unique_ptr<CTollanDlg> MakeWindow() {
    if (!GetParam().compact) return std::make_unique<CTollanDlg>();
    display_xml_ = zq::DocumentsFolder() + "/laptop_display.xml";
    std::ofstream(display_xml_) << "<display><STYLE display=\"1\"/></display>";
    return std::make_unique<CTollanDlg>(nullptr, display_xml_);
  }
  std::string display_xml_;
};

TEST_P(LaptopScreen, TheWindowFitsAndItsLowestControlIsReached) {
  e2e::ProcessLanguage language(GetParam().language);
  std::unique_ptr<CTollanDlg> dlg = MakeWindow();
  const std::string shots = std::string(ZQ_BINARY_DIR) + "/screenshots/main_window_1366x768_" + GetParam().name;
  auto check = [&] {
    CTollanDlg& w = *dlg;
    ASSERT_TRUE(PumpInModal([&] { return w.IsShown() && zq::testing::Settled(&w); }, 30000));
    const wxRect area = wxDisplay(0u).GetClientArea();
    const wxRect frame = zq::testing::XFrameRect(&w);
    EXPECT_TRUE(area.Contains(frame)) << "frame " << frame.x << "," << frame.y << " " << frame.width << "x"
                                      << frame.height;
    auto* pane = dynamic_cast<wxScrolledWindow*>(w.GetItem(IDC_LIST_DEVICE)->GetParent());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(e2e::SaveScreenshot(w, shots + "_top.png"));

    wxWindow* lowest = Lowest(pane);
    ASSERT_NE(lowest, nullptr);
    SCOPED_TRACE(lowest->GetId());
    ASSERT_FALSE(InView(lowest, pane));  // the screen is too small for the whole window
    // The wheel over a button, as a person scrolls, until the control shows.
    const wxPoint rest = zq::testing::CentreOf(w.GetItem(ID_BATCH_DEFAULT));
    for (int turn = 0; turn < 20 && !InView(lowest, pane); ++turn) {
      int x = 0, top = 0;
      pane->GetViewStart(&x, &top);
      ASSERT_TRUE(zq::testing::TurnWheel(rest, -1));
      ASSERT_TRUE(PumpInModal(
          [&] {
            int y = 0;
            pane->GetViewStart(&x, &y);
            return y != top;
          },
          5000))
          << "turn " << turn;
    }
    ASSERT_TRUE(InView(lowest, pane));
    int presses = 0;
    lowest->Bind(wxEVT_LEFT_DOWN, [&presses](wxMouseEvent& e) {
      ++presses;
      e.Skip();
    });
    PumpInModal([] { return false; }, 50);  // the scrolled place reaches the toolkit
    zq::testing::Click(zq::testing::CentreOf(lowest), wxMOUSE_BTN_LEFT);
    EXPECT_TRUE(PumpInModal([&] { return presses > 0; }, 5000));
    EXPECT_TRUE(e2e::SaveScreenshot(w, shots + "_bottom.png"));

    // Scrolled or not, the controls keep the places of the layout.
    const zq::ui::Rect logo = w.GetItemRect(IDC_LOGO_PNG);
    EXPECT_EQ(logo.y, 792 - 70);
    const zq::ui::Rect preset = w.GetItemRect(IDC_PRESET_CLEAR);
    EXPECT_EQ(preset.y, 756);
  };
  // Placed as the program's modal start places it.
  dlg->CreateModeless();
  dlg->CentreOnParent();
  dlg->ShowWindow(SW_SHOW);
  dlg->OnSearchButton();  // no search: the test looks at the empty window
  check();
  e2e::CloseMainWindow(std::move(dlg));
}

// At start the adapter list holds the focus the window gives itself. The wheel
// over it, meant for the window, scrolls the window and leaves the card and the
// search as they were; once the person has reached the list with the keys, it
// takes the wheel.
TEST(LaptopScreenWheel, TheAdapterListTakesTheWheelOnlyOnceChosen) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  ASSERT_TRUE(e2e::StartUi());
  ASSERT_EQ(wxDisplay(0u).GetGeometry().GetSize(), wxSize(1366, 768));
  // A host with a card of its own beside "all cards", so the list has a value to change to.
  e2e::PrivateNet net(2, 96);
  if (!net.ok()) GTEST_SKIP() << "cannot make network namespaces here";
  ASSERT_TRUE(net.Enter(1));
  auto dlg = std::make_unique<CTollanDlg>();
  dlg->CreateModeless();
  dlg->CentreOnParent();
  dlg->ShowWindow(SW_SHOW);
  [&] {
    CTollanDlg& w = *dlg;
    wxWindow* cards = w.GetItem(IDC_COMBO_NETCARD);
    auto* pane = dynamic_cast<wxScrolledWindow*>(cards->GetParent());
    ASSERT_NE(pane, nullptr);
    w.Raise();
    ASSERT_TRUE(PumpInModal(
        [&] { return w.IsActive() && zq::testing::Settled(&w) && zq::testing::HasToolkitFocus(cards); }, 30000));
    ASSERT_TRUE(w.IsSearching());
    auto view_top = [pane] {
      int x = 0, y = 0;
      pane->GetViewStart(&x, &y);
      return y;
    };
    const int card = w.CbGetCurSel(IDC_COMBO_NETCARD);
    const int top = view_top();
    PumpInModal([] { return false; }, 50);
    ASSERT_TRUE(zq::testing::TurnWheel(zq::testing::CentreOf(cards), -1));
    ASSERT_TRUE(PumpInModal([&] { return view_top() != top; }, 5000));
    EXPECT_EQ(w.CbGetCurSel(IDC_COMBO_NETCARD), card);
    EXPECT_TRUE(w.IsSearching());

    // Chosen: Tab away and back.
    pane->Scroll(-1, 0);
    ASSERT_GT(w.CbGetCount(IDC_COMBO_NETCARD), 1);
    wxUIActionSimulator keys;
    keys.Char(WXK_TAB);
    ASSERT_TRUE(PumpInModal([&] { return !zq::testing::HasToolkitFocus(cards); }, 5000));
    keys.Char(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(PumpInModal([&] { return zq::testing::HasToolkitFocus(cards); }, 5000));
    PumpInModal([] { return false; }, 50);
    ASSERT_TRUE(zq::testing::TurnWheel(zq::testing::CentreOf(cards), card == 0 ? -1 : 1));
    EXPECT_TRUE(PumpInModal([&] { return w.CbGetCurSel(IDC_COMBO_NETCARD) != card; }, 5000));
  }();
  e2e::CloseMainWindow(std::move(dlg));
}

INSTANTIATE_TEST_SUITE_P(Layouts, LaptopScreen,
                         ::testing::Values(ScreenCase{"classic_zh_cn", L"zh-cn", false},
                                           ScreenCase{"classic_zh_tw", L"zh-tw", false},
                                           ScreenCase{"classic_en_us", L"en-us", false},
                                           ScreenCase{"classic_ko_ko", L"ko-ko", false},
                                           ScreenCase{"classic_pl_pl", L"pl-pl", false},
                                           ScreenCase{"compact_zh_cn", L"zh-cn", true}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tollan
