// The main window's classic and compact layouts as shown, and the buttons
// that open popup menus (clicked with the real pointer).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/image.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/ui/common_dialogs.h"
#include "tests/common/real_input.h"
#include "tests/tollan_e2e/harness.h"
#include "tollan/resource_ids.h"
#include "tollan/tollan_dlg.h"

namespace tollan {
namespace {

// The name serves both as the test's suffix and as part of the screenshot's file name, so each
// case needs its own name, made of characters gtest accepts.
struct LayoutCase {
  const char* name;
  int style;  // the STYLE entry of the visibility table
};

class MainLayout : public ::testing::TestWithParam<LayoutCase> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    display_xml_ = zq::DocumentsFolder() + "/layout_display.xml";
    // The file must be complete before the dialog is built from its path. The unnamed stream is
    // closed at the end of this statement, so nothing is left in a buffer when the constructor
    // runs.
    std::ofstream(display_xml_) << "<display><IDC_LOGO_PNG display=\"1\"/><STYLE display=\"" << GetParam().style
                                << "\"/></display>";
    dlg_ = std::make_unique<CTollanDlg>(nullptr, display_xml_);
    dlg_->CreateModeless();
    dlg_->ShowWindow(SW_SHOW);
    dlg_->OnSearchButton();  // no search: the test looks at the empty window
    ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->IsShownOnScreen(); }, 5000));
  }
  // gtest calls this after a skipped or failed SetUp too, hence the test of dlg_. The hook goes
  // first: it refers to locals of the test body, which are gone if an ASSERT left the loop early.
  void TearDown() override {
    zq::ui::SetPopupMenuHook({});
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
    std::remove(display_xml_.c_str());
  }
  // A control that does not exist counts as hidden, so a table row that wants 0 also passes for a
  // missing control.
  bool Shown(int id) {
    wxWindow* w = dlg_->GetItem(id);
    return w != nullptr && w->IsShown();
  }

  std::string display_xml_;
  std::unique_ptr<CTollanDlg> dlg_;
};

TEST_P(MainLayout, ShowsItsControlsAndSavesAScreenshot) {
  const bool compact = GetParam().style > 0;
  EXPECT_EQ(dlg_->IsCompactLayout(), compact);
  struct Expect {
    int id;
    int classic;  // 1 shown, 0 hidden, -1 left to the visibility table
    int compact;
  };
  const Expect table[] = {
      {IDC_EDIT_USER, false, true},          {IDC_EDIT_PASSWORD, false, true},
      {IDC_CHECK_QR, true, false},           {IDC_CHECK_AUDIO, true, false},
      {IDC_CHECK_FULLSWITCH, true, false},   {IDC_COMBO_NETCARD, true, false},
      {IDC_STATIC_NETCARD, true, false},     {ID_BATCH_SET_TITLE, true, false},
      {IDC_BTN_START_TALK, true, false},     {ID_BATCH_TV_SYSTEM, true, true},
      {ID_BATCH_TIME, true, true},           {ID_BATCH_DEFAULT, true, true},
      {IDC_EDIT_FILE_DEFAULTCFG, -1, false}, {IDC_BTN_CLEAR_ALL_CUST, -1, false},
      {IDC_EDIT_DEV_CUST_TYPE, false, false},  {IDC_BTN_UPLOAD_CFG, false, false},
  };
  for (const Expect& e : table) {
    // IDC_EDIT_FILE_DEFAULTCFG, for example, gives -1 in classic and is passed over, but 0 in
    // compact, where it must be hidden.
    const int want = compact ? e.compact : e.classic;
    if (want >= 0) {
      EXPECT_EQ(Shown(e.id), want == 1) << "control " << e.id;
    }
  }
  // Shaded buttons replace the template's push buttons in the compact layout only.
  EXPECT_EQ(dlg_->ShadedButtonCount() > 0, compact);
  EXPECT_EQ(dynamic_cast<wxButton*>(dlg_->GetItem(ID_BATCH_REBOOT_DEV)) == nullptr, compact);
  EXPECT_EQ(dlg_->GetItem(IDC_LIST_DEVICE)->IsShown(), true);

  // The logo keeps the bottom-left corner, the generated picture fitted to it.
  ASSERT_TRUE(Shown(IDC_LOGO_PNG));
  const wxRect logo = dlg_->GetItem(IDC_LOGO_PNG)->GetRect();
  // The logo is 60 high and starts 70 above the client area's bottom, which leaves a margin of 10:
  // in a client height of 600 it runs from 530 to 590.
  EXPECT_EQ(logo, wxRect(10, dlg_->GetClientSize().y - 70, 200, 60));
  // The 400 x 120 picture has the same proportions as its 200 x 60 place, so fitting it halves
  // both sides and leaves no empty strip.
  EXPECT_EQ(dlg_->Logo().PictureSize().cx, 400);
  EXPECT_EQ(dlg_->Logo().PictureSize().cy, 120);
  EXPECT_EQ(dlg_->Logo().DrawnSize().cx, 200);
  EXPECT_EQ(dlg_->Logo().DrawnSize().cy, 60);
  for (int id : {IDC_PTZ_UP, IDC_SD_CHECK, IDC_EDIT_FILE, IDC_COPY_P2P_ID}) {
    EXPECT_FALSE(dlg_->GetItem(id)->GetRect().Intersects(logo)) << "control " << id;
  }

  dlg_->Raise();
  dlg_->Refresh();
  dlg_->Update();
  e2e::PumpFor(500);
  const std::string shot = std::string(ZQ_BINARY_DIR) + "/screenshots/main_window_" + GetParam().name + "_layout.png";
  ASSERT_TRUE(zq::testing::CaptureWindow(dlg_.get(), shot));
  // The picture is on the screen: the logo's place holds more than its background.
  wxImage image;
  ASSERT_TRUE(image.LoadFile(shot, wxBITMAP_TYPE_PNG));
  // Taken from screen positions, because the image is indexed from the window's own corner while
  // GetRect counts from the parent's client area.
  const wxPoint origin = dlg_->GetItem(IDC_LOGO_PNG)->GetScreenPosition() - dlg_->GetScreenPosition();
  // Every second pixel both ways gives 100 x 30 = 3000 samples, of which more than 200 must be
  // dark with some blue. Plain black fails the blue test and a light background the red one.
  int dark = 0;
  for (int y = 0; y < 60; y += 2)
    for (int x = 0; x < 200; x += 2)
      dark += image.GetRed(origin.x + x, origin.y + y) < 100 && image.GetBlue(origin.x + x, origin.y + y) > 40;
  EXPECT_GT(dark, 200) << "no logo drawn";
}

// A hook takes the place of the popup: it notes the menu and its position and answers 0, so no
// command follows. Each click must reach the hook before the entries are compared.
TEST_P(MainLayout, ButtonsOpenTheirPopupMenusAtThePointer) {
  struct Case {
    int button;
    std::vector<std::pair<int, std::wstring>> entries;
  };
  std::vector<Case> cases = {
      {ID_BATCH_TV_SYSTEM, {{32970, L"PAL (50HZ)"}, {32971, L"NTSC (60HZ)"}}},
  };
  if (!dlg_->IsCompactLayout()) {
    // The visibility table hides these two by default; shown here to be clicked.
    dlg_->ShowControl(ID_BATCH_IO_OUTPUT, 1);
    dlg_->ShowControl(ID_BATCH_SET_VIDEO_ENCODE_TYPE, 1);
    cases.push_back({ID_BATCH_IO_OUTPUT, {{ID_IO_OUTPUT_OFF, L"0"}, {ID_IO_OUTPUT_ON, L"1"}}});
    cases.push_back({ID_BATCH_SET_VIDEO_ENCODE_TYPE,
                     {{ID_VIDEO_TYPE_H264, L"H264"}, {ID_VIDEO_TYPE_H265, L"H265"}, {ID_VIDEO_TYPE_H265_PLUS, L"H265+"}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    wxWindow* button = dlg_->GetItem(c.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->IsShown());
    bool shown = false;
    zq::ui::Menu menu;
    wxPoint at;
    // The hook writes to locals of this pass of the loop, so it is taken out again before they go
    // out of scope.
    zq::ui::SetPopupMenuHook([&](const zq::ui::Menu& m, int x, int y) {
      shown = true;
      menu = m;
      at = wxPoint(x, y);
      return 0;  // nothing chosen
    });
    const wxPoint centre = zq::testing::CentreOf(button);
    zq::testing::Click(centre, wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(e2e::PumpUntil([&] { return shown; }, 5000));
    zq::ui::SetPopupMenuHook({});
    // Fatal on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(menu.items.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(menu.items[i].id, c.entries[i].first);
      EXPECT_EQ(menu.items[i].text, c.entries[i].second);
    }
    // The two distances are added: 2 across and 2 down still passes, 3 and 2 does not.
    EXPECT_LE(std::abs(at.x - centre.x) + std::abs(at.y - centre.y), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MainLayout, ::testing::Values(LayoutCase{"classic", 0}, LayoutCase{"compact", 1}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tollan
