// The video window as a person handles it on a desktop: the window manager
// moves, sizes, maximises and restores it (EWMH requests, as a pager or
// wmctrl sends them), and after each the preview grid's cells must cover the
// window's client area as the X server has it, in their own geometry and on
// the screen, and show a player's picture to their last columns. Needs a
// window manager on the display (tools/with-wm).
#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <functional>
#include <map>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "live_fixture.h"
#include "platform/surface.h"
#include "platform/ui/video_panel.h"
#include "player/render/media_render_ctrl.h"
#include "tests/common/quiet_presenter_owner.h"
#include "tests/common/real_input.h"
#include "tests/common/solid_picture.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/live/wnd_manager.h"

namespace tollan::testing {
namespace {

using zq::testing::XClientRect;

constexpr int kWait = 10000;  // generous: a loaded machine and a window manager in between

std::string Describe(const wxRect& r) {
  std::ostringstream out;
  out << r.x << "," << r.y << " " << r.width << "x" << r.height;
  return out.str();
}

// Empty when the shown cells, where the X server has them, tile the client
// area exactly but for the grid's border; else what is wrong.
std::string GridMisfit(CDialogVideo* video, CWndManager* grid) {
  const wxRect client = XClientRect(video);
  const int border = grid->GetSize().x - grid->GetClientSize().x;
  const wxRect inside = wxRect(client).Deflate(border / 2);
  wxRect covered;
  long area = 0;
  for (int i = 0; i < grid->Rows() * grid->Cols(); ++i) {
    const wxRect cell = zq::testing::XWindowRect(grid->Cell(i));
    if (!grid->Cell(i)->IsShownOnScreen()) return "cell " + std::to_string(i) + " hidden";
    covered = i == 0 ? cell : covered.Union(cell);
    area += static_cast<long>(cell.width) * cell.height;
  }
  if (covered != inside || area != static_cast<long>(inside.width) * inside.height)
    return "cells cover " + Describe(covered) + " (area " + std::to_string(area) + ") of " + Describe(inside);
  return {};
}

// Every shown cell gets a picture of its video child's size from another
// thread, as its player's render thread would after the resize.
void PresentPictures(CWndManager* grid) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < grid->Rows() * grid->Cols(); ++i) {
    CVideoPanel* panel = grid->Cell(i)->VideoChild();
    RECT rc{};
    ASSERT_TRUE(zq::GetClientRect(panel->SurfaceHandle(), &rc));
    const int w = rc.right, h = rc.bottom;
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    for (size_t p = 0; p < pixels.size(); p += 4) {
      pixels[p] = 0x40;      // blue
      pixels[p + 1] = 0xC0;  // green
      pixels[p + 2] = 0x60;  // red
    }
    std::thread([&] { zq::PresentFrame(panel->SurfaceHandle(), pixels.data(), w, h, w * 4); }).join();
  }
}

bool AllPainted(CWndManager* grid) {
  for (int i = 0; i < grid->Rows() * grid->Cols(); ++i) {
    int w = 0, h = 0;
    CVideoPanel* panel = grid->Cell(i)->VideoChild();
    panel->Picture(&w, &h);
    if (w != panel->GetClientSize().x || h != panel->GetClientSize().y) return false;
  }
  return true;
}

// Points of the screenshot, in fractions of the client area, that a picture
// covers: the right and bottom thirds and the far corner. A grid laid out for
// an older, smaller size leaves them black.
std::string UnpaintedPoints(const wxImage& shot) {
  const double places[][2] = {{5.0 / 6, 1.0 / 6}, {5.0 / 6, 5.0 / 6}, {1.0 / 6, 5.0 / 6}, {0.5, 5.0 / 6},
                              {5.0 / 6, 0.5},     {0.97, 0.97},       {0.97, 0.5},        {0.5, 0.97}};
  std::string missing;
  for (const auto& at : places) {
    int x = static_cast<int>(at[0] * shot.GetWidth()), y = static_cast<int>(at[1] * shot.GetHeight());
    if (shot.GetRed(x, y) < 0x20 && shot.GetGreen(x, y) < 0x20 && shot.GetBlue(x, y) < 0x20)
      missing += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
  }
  return missing;
}

// A player's render control on one cell, fed from another thread as the
// player's render thread feeds it: a 16:9 picture of one colour.
class CellPlayer {
 public:
  explicit CellPlayer(CVideoPanel* panel) {
    ctrl_.SetOwner(&owner_);
    ctrl_.SetWindow(panel->SurfaceHandle());
    ctrl_.Add(L"cell", &id_);
    VIDEO_MEDIA_INFO info{};
    std::strcpy(info.szCodecName, "H264");
    info.nWidth = kWidth;
    info.nHeight = kHeight;
    info.nColorFormat = zqplayer::kDisplayDepth;
    info.nFrameRate = 25;
    int r = 0;
    ctrl_.SetVideoParam(id_, &info, sizeof info, &r);
  }
  void ShowPicture() {
    std::thread([this] {
      std::vector<uint8_t> rec = zq_test::SolidRecord(kWidth, kHeight, zq_test::kPictureColour);
      PLAYER_FRAME_INFO info{1, 0, 40.0};
      int r = 0;
      ctrl_.DisplayFrame(id_, rec.data(), static_cast<int>(rec.size()), &info, 16, &r);
    }).join();
  }

 private:
  static constexpr int kWidth = 1280, kHeight = 720;
  zq_test::QuietPresenterOwner owner_;
  zqplayer::CMediaRenderCtrl ctrl_;
  LONG id_ = 0;
};

// Where the picture's colour is missing in the last 8 columns of each cell's
// picture rows on the screen; empty when it is there everywhere.
std::string CellEdgesMissingThePicture(CDialogVideo* video, CWndManager* grid, const wxImage& shot) {
  const wxRect client = XClientRect(video);
  const zq_test::Bgr want = zq_test::Bt601(zq_test::kPictureColour);
  std::string missing;
  for (int i = 0; i < grid->Rows() * grid->Cols(); ++i) {
    const wxRect cell = zq::testing::XWindowRect(grid->Cell(i)->VideoChild());
    const int right = cell.GetRight() - client.x, mid = cell.y - client.y + cell.height / 2;
    // A 16:9 picture in a narrower cell spans its width, around its middle row.
    for (int y : {mid - 10, mid, mid + 10})
      for (int x = right - 7; x <= right; ++x) {
        const int d = std::max({std::abs(shot.GetRed(x, y) - want.r), std::abs(shot.GetGreen(x, y) - want.g),
                                std::abs(shot.GetBlue(x, y) - want.b)});
        if (d > 6)
          missing += " cell " + std::to_string(i) + " (" + std::to_string(x) + "," + std::to_string(y) + ")=" +
                     std::to_string(shot.GetRed(x, y)) + "," + std::to_string(shot.GetGreen(x, y)) + "," +
                     std::to_string(shot.GetBlue(x, y));
      }
  }
  return missing;
}

class VideoWindowManaged : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zq::testing::WindowManagerRunning())
        << "no window manager on the display: run under tools/with-display";
    video = new CDialogVideo(&main, main.Handle());
    grid = new CWndManager(video);
    grid->SetMainDialog(&main, nullptr);
    grid->SetGrid(4, 4);
    grid->AttachToVideoWindow(video);
    video->ShowVideo(SW_SHOW);
    // Settled: the toolkit has taken the window's first size from the X
    // server. A request sent before then can be undone by the toolkit's own
    // first configure request reaching the window manager after it; a person
    // cannot drag that fast.
    ASSERT_TRUE(PumpUntil([&] { return zq::testing::Settled(video); }, kWait));
  }
  void TearDown() override {
    if (video) video->Destroy();
    Pump(30);
  }

  // After a request has taken effect: the cells fill the client area in
  // their geometry and in a screenshot.
  void ExpectCellsFill(const std::string& step) {
    ExpectCellsShow(step, [&] { PresentPictures(grid); }, UnpaintedPoints);
  }
  // As ExpectCellsFill, the pictures given by present(); wrong() says what is
  // wrong in the screenshot (empty when nothing).
  void ExpectCellsShow(const std::string& step, const std::function<void()>& present,
                       const std::function<std::string(const wxImage&)>& wrong) {
    std::string misfit;
    bool fits = PumpUntil([&] { return (misfit = GridMisfit(video, grid)).empty(); }, kWait);
    EXPECT_TRUE(fits) << step << ": " << misfit;
    if (!fits) return;
    present();
    ASSERT_TRUE(PumpUntil([&] { return AllPainted(grid); }, kWait)) << step;
    video->Raise();
    Pump(100);  // the raise and the paint reach the screen
    const std::string png = std::string(LIVE_SCREENSHOT_DIR) + "/video_window_" + std::to_string(++shots_) + ".png";
    ASSERT_TRUE(zq::testing::CaptureWindow(video, png)) << step;
    wxImage shot(png, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk()) << step;
    EXPECT_EQ(shot.GetSize(), XClientRect(video).GetSize()) << step;
    EXPECT_EQ(wrong(shot), "") << step << ", " << png;
  }

  TestMainDialog main;
  CDialogVideo* video = nullptr;
  CWndManager* grid = nullptr;
  int shots_ = 0;
};

TEST_F(VideoWindowManaged, CellsFillTheClientAreaAfterEveryMoveResizeMaximiseAndRestore) {
  ::wxInitAllImageHandlers();
  WhileModalDialogRuns([&](zq::ui::Dialog&) {
    // As opened, painted and shown (round trips that also let the first
    // configure request settle before the person's first drag).
    ExpectCellsFill("opened");
    // Sizes as a person drags them: larger, smaller, each then maximised and restored.
    const wxSize sizes[] = {{590, 400}, {1280, 760}, {480, 300}};
    for (const wxSize& size : sizes) {
      const std::string what = std::to_string(size.x) + "x" + std::to_string(size.y);
      ASSERT_TRUE(zq::testing::WmMoveResize(video, 30, 30, size.x, size.y));
      EXPECT_TRUE(PumpUntil([&] { return XClientRect(video).GetSize() == size; }, kWait)) << what;
      ExpectCellsFill("move-resize to " + what);

      ASSERT_TRUE(zq::testing::WmMaximize(video, true));
      EXPECT_TRUE(PumpUntil([&] { return zq::testing::WmIsMaximized(video); }, kWait)) << what;
      EXPECT_TRUE(PumpUntil([&] { return XClientRect(video).width > size.x; }, kWait)) << what;
      ExpectCellsFill("maximised from " + what);

      ASSERT_TRUE(zq::testing::WmMaximize(video, false));
      EXPECT_TRUE(PumpUntil([&] { return XClientRect(video).GetSize() == size; }, kWait)) << what;
      ExpectCellsFill("restored to " + what);
    }
    // A grid size chosen while maximised, then restored.
    ASSERT_TRUE(zq::testing::WmMaximize(video, true));
    EXPECT_TRUE(PumpUntil([&] { return zq::testing::WmIsMaximized(video); }, kWait));
    grid->SetGrid(3, 3);
    ExpectCellsFill("3 x 3 while maximised");
    ASSERT_TRUE(zq::testing::WmMaximize(video, false));
    EXPECT_TRUE(PumpUntil([&] { return !zq::testing::WmIsMaximized(video); }, kWait));
    ExpectCellsFill("3 x 3 restored");
  });
}

// The widths a person drags the window to, then a 4 x 4 grid: each cell shows
// a player's picture (scaled by its presenter) to the cell's last column, not
// black or earlier frames' pixels there.
TEST_F(VideoWindowManaged, PlayersPicturesReachTheCellsLastColumnsAtEveryWidth) {
  ::wxInitAllImageHandlers();
  WhileModalDialogRuns([&](zq::ui::Dialog&) {
    // A cell's player stays while the window changes size, as it plays on.
    std::map<CVideoPanel*, std::unique_ptr<CellPlayer>> players;
    auto expect_pictures_reach_the_edges = [&](const std::string& step) {
      auto play = [&] {
        for (int i = 0; i < grid->Rows() * grid->Cols(); ++i) {
          std::unique_ptr<CellPlayer>& player = players[grid->Cell(i)->VideoChild()];
          if (!player) player = std::make_unique<CellPlayer>(grid->Cell(i)->VideoChild());
          player->ShowPicture();
        }
      };
      ExpectCellsShow(step, play, [&](const wxImage& shot) { return CellEdgesMissingThePicture(video, grid, shot); });
    };
    grid->SetGrid(1, 1);
    for (int width : {599, 620, 641, 650, 663, 677, 690, 700, 701, 713, 726, 739}) {
      const std::string what = std::to_string(width) + "x420";
      ASSERT_TRUE(zq::testing::WmMoveResize(video, 30, 30, width, 420));
      EXPECT_TRUE(PumpUntil([&] { return XClientRect(video).GetSize() == wxSize(width, 420); }, kWait)) << what;
      expect_pictures_reach_the_edges("1 x 1 at " + what);
    }
    players.clear();
    ASSERT_TRUE(zq::testing::WmMoveResize(video, 30, 30, 1000, 600));
    EXPECT_TRUE(PumpUntil([&] { return XClientRect(video).GetSize() == wxSize(1000, 600); }, kWait));
    grid->SetGrid(4, 4);
    expect_pictures_reach_the_edges("4 x 4 at 1000x600");
  });
}

}  // namespace
}  // namespace tollan::testing
