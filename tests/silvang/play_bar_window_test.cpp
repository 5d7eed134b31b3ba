// The playback bar's windows under Xvfb with real pointer input: buttons
// click on release over them, the track and the thumb seek, the bar hides
// 5 s after the cursor left it (its clock is the test's), and the thumb and
// texts follow the playback's position.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "silvang/play_bar_window.h"
#include "tests/common/real_input.h"

using namespace silvang;

namespace {

bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  static wxEventLoop* loop = [] {
    auto* l = new wxEventLoop();
    wxEventLoopBase::SetActive(l);
    return l;
  }();
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); !done();) {
    if (std::chrono::steady_clock::now() > until) return false;
    loop->DispatchTimeout(10);
    wxTheApp->ProcessPendingEvents();
  }
  return true;
}

void PumpFor(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; }, ms + 1000);
}

struct FakeTarget : IPlayBarTarget {
  void OnBarButton(int id) override { buttons.push_back(id); }
  void OnBarSeek(int second, bool dragging) override { seeks.push_back({second, dragging}); }
  bool SoundOn() override { return sound; }
  std::vector<int> buttons;
  std::vector<std::pair<int, bool>> seeks;
  bool sound = false;
};

class PlayBarWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "bar", wxPoint(40, 40), wxSize(640, 240));
    model_.SetTotal(100);
    bar_ = new CPlayBarWindow(frame_, &model_, &target_, [this] { return now_; });
    frame_->Show();
    frame_->Raise();
    bar_->AttachToParent();
    bar_->SetShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return bar_->IsShownOnScreen() && bar_->GetScreenRect().width > 300; }));
    PumpFor(100);
  }
  void TearDown() override {
    bar_->SetModel(nullptr, nullptr);  // the model goes with the fixture
    frame_->Destroy();
    wxTheApp->ProcessIdle();  // deletes the frame now, not at some later idle time
  }
  wxPoint On(wxWindow* w, int dx = 0) { return zq::testing::CentreOf(w) + wxPoint(dx, 0); }
  void MoveTo(const wxPoint& p) {
    wxUIActionSimulator sim;
    sim.MouseMove(p);
    PumpFor(60);
  }

  wxFrame* frame_ = nullptr;
  CPlayBarWindow* bar_ = nullptr;
  CPlayControl model_;
  FakeTarget target_;
  uint32_t now_ = 1000;
};

TEST_F(PlayBarWindow, ButtonsClickOnReleaseOverThem) {
  zq::testing::Click(On(bar_->Button(9233)), wxMOUSE_BTN_LEFT);
  ASSERT_TRUE(PumpUntil([&] { return target_.buttons.size() == 1; }));
  EXPECT_EQ(target_.buttons[0], 9233);
  // Held on play, moved off onto pause, released there: the press is let go, no click.
  CAtlBitmapButton* play = bar_->Button(9241);
  {
    wxUIActionSimulator sim;
    sim.MouseMove(On(play));
    PumpFor(60);
    sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return play->GetState(); }));
    sim.MouseMove(On(bar_->Button(9212)));
    ASSERT_TRUE(PumpUntil([&] { return !play->GetState(); }));
    sim.MouseUp();
    PumpFor(150);
  }
  EXPECT_EQ(target_.buttons.size(), 1u);
  // Hover follows the pointer.
  MoveTo(On(bar_->Button(9248)));
  EXPECT_TRUE(PumpUntil([&] { return bar_->Button(9248)->Hovering(); }));
}

TEST_F(PlayBarWindow, TrackPressAndThumbDragSeek) {
  const wxRect bar = bar_->GetScreenRect();
  zq::testing::Click(wxPoint(bar.x + bar.width / 2, bar.y + 5), wxMOUSE_BTN_LEFT);
  ASSERT_TRUE(PumpUntil([&] { return target_.seeks.size() == 1; }));
  EXPECT_EQ(target_.seeks[0], std::make_pair(50, false));
  // A press below the track (row 20) is no seek.
  zq::testing::Click(wxPoint(bar.x + 100, bar.y + 20), wxMOUSE_BTN_LEFT);
  PumpFor(150);
  EXPECT_EQ(target_.seeks.size(), 1u);

  // The thumb (now at second 50) dragged 128 pixels to the right: seeks while held, the last on release.
  target_.seeks.clear();
  now_ += 1000;
  bar_->Redraw();
  CMoveButton* thumb = bar_->Thumb();
  const wxPoint from = On(thumb);
  const int startX = thumb->GetPosition().x;
  {
    wxUIActionSimulator sim;
    sim.MouseMove(from);
    PumpFor(60);
    sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return thumb->IsDragging(); }));
    for (int step = 1; step <= 4; ++step) {
      sim.MouseMove(from + wxPoint(32 * step, 0));
      PumpFor(60);
    }
    sim.MouseUp();
    ASSERT_TRUE(PumpUntil([&] { return !thumb->IsDragging(); }));
  }
  ASSERT_GE(target_.seeks.size(), 2u);
  EXPECT_TRUE(target_.seeks.front().second);
  EXPECT_FALSE(target_.seeks.back().second);
  EXPECT_EQ(thumb->GetPosition().x, startX + 128);
  EXPECT_EQ(target_.seeks.back().first, (startX + 128) * 100 / bar.width);
}

TEST_F(PlayBarWindow, HidesFiveSecondsAfterTheCursorLeaves) {
  // Over the bar: any time passes and it stays.
  MoveTo(On(bar_->Button(9236)));
  now_ += 60000;
  bar_->OnHideTimer();
  EXPECT_TRUE(bar_->IsShown());
  // Away from it: shown until 5 s have passed since it was last under the cursor.
  MoveTo(bar_->GetScreenRect().GetTopLeft() - wxPoint(0, 60));
  now_ += 5000;
  bar_->OnHideTimer();
  EXPECT_TRUE(bar_->IsShown());
  now_ += 500;
  bar_->OnHideTimer();
  EXPECT_FALSE(bar_->IsShown());
  bar_->SetShowWindow(true);
  EXPECT_TRUE(bar_->IsShown());
}

TEST_F(PlayBarWindow, ThumbAndTextsFollowThePlayback) {
  model_.SetTotal(3600);
  model_.SetPos(754);
  model_.SetSpeedText(4);
  target_.sound = true;
  bar_->Redraw();
  const int width = bar_->GetClientSize().x;
  const BarRect thumb = CPlayControl::ThumbRect(width, 754, 3600);
  EXPECT_EQ(bar_->Thumb()->GetRect(), wxRect(thumb.left, thumb.top, thumb.width, thumb.height));
  EXPECT_EQ(bar_->Button(9209)->Text(), "00:12:34/01:00:00");
  EXPECT_EQ(bar_->Button(9209)->GetPosition().x, width - 110);
  EXPECT_EQ(bar_->Button(1211)->Text(), "X4");
  PumpFor(100);
  std::filesystem::create_directories(ZQ_SCREENSHOT_DIR);
  EXPECT_TRUE(zq::testing::CaptureWindow(frame_, std::string(ZQ_SCREENSHOT_DIR) + "/silvang_play_bar_window.png"));
  // A narrow parent: the bar follows its width and the time text moves to x 220.
  frame_->SetClientSize(320, 200);
  PumpFor(100);
  bar_->AttachToParent();
  EXPECT_EQ(bar_->GetClientSize().x, 320);
  EXPECT_EQ(bar_->Button(9209)->GetPosition().x, 220);
}

}  // namespace
