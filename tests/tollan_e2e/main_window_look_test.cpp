// The main window as a person first sees it: where the video window opens,
// whether the video window takes clicks while the main window runs modal.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <functional>

#include "platform/paths.h"
#include "tests/common/real_input.h"
#include "tests/tollan_e2e/harness.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/tollan_dlg.h"

namespace tollan {
namespace {

// Runs the events of the modal loop that is running (the harness's pump would
// take over the active loop, and the modal one could then not be ended).
bool PumpInModal(const std::function<bool()>& done, int timeout_ms) {
  wxLongLong end = wxGetLocalTimeMillis() + timeout_ms;
  while (!done()) {
    if (wxGetLocalTimeMillis() > end) return false;
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxMilliSleep(5);
  }
  return true;
}

// Runs body from a timer inside the main window's modal loop, then closes it
// as the user would.
void WhileMainWindowRuns(CTollanDlg& dlg, const std::function<void()>& body) {
  struct OneShot : wxTimer {
    std::function<void()> run;
    void Notify() override { run(); }
  } start;
  start.run = [&] {
    body();
    dlg.OnClose();
  };
  start.StartOnce(1);
  dlg.DoModal();
}

class MainWindowLook : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    std::remove((zq::DocumentsFolder() + "/zq_cfg.xml").c_str());  // a first start
  }
};

TEST_F(MainWindowLook, VideoWindowOpensBesideTheModalMainWindowAndTakesClicks) {
  CTollanDlg dlg;
  WhileMainWindowRuns(dlg, [&] {
    CDialogVideo* video = dlg.Previews().VideoWindow();
    CWndManager* grid = dlg.Previews().Grid();
    if (video == nullptr || grid == nullptr) {
      ADD_FAILURE() << "no video window";
      return;
    }
    wxRect main = dlg.GetScreenRect();
    wxRect place = video->GetScreenRect();
    EXPECT_FALSE(main.Intersects(place)) << "main " << main.x << "," << main.y << " " << main.width << "x"
                                         << main.height << ", video " << place.x << "," << place.y << " "
                                         << place.width << "x" << place.height;
    EXPECT_TRUE(wxDisplay(0u).GetClientArea().Contains(place));
    const RECT& saved = dlg.Settings().m_rcVideoWindow;
    EXPECT_EQ(wxRect(saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top), place);

    video->ShowVideo(SW_SHOW);
    grid->SetGrid(2, 2);
    PumpInModal([] { return false; }, 100);
    zq::testing::Click(zq::testing::CentreOf(grid->Cell(2)), wxMOUSE_BTN_LEFT);
    EXPECT_TRUE(PumpInModal([&] { return grid->GetSelectedCell() == 2; }, 5000));
  });
}

}  // namespace
}  // namespace tollan
