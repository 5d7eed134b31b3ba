// The render control's geometry: letterbox and source rectangles, the motion
// grid's configuration, outlines and mouse editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/render/display_geometry.h"
#include "korvane/render/motion_grid.h"

namespace korvane {
namespace {

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(KorvaneDisplayGeometry, LetterboxAndFullFill) {
  struct Case {
    int cw, ch, vw, vh;
    bool fill;
    RECT want;
  };
  const Case cases[] = {
      {800, 600, 352, 288, false, {32, 0, 766, 600}},    // bars left and right; the odd left edge moves in
      {640, 360, 352, 288, false, {100, 0, 540, 360}},
      {400, 600, 352, 288, false, {0, 136, 400, 462}},   // bars above and below, on even lines
      {801, 601, 352, 288, true, {0, 0, 800, 600}},      // full fill, odd edges in
      {352, 288, 352, 288, false, {0, 0, 352, 288}},
  };
  for (const Case& c : cases) {
    const RECT got = DestinationRect(c.cw, c.ch, c.vw, c.vh, c.fill);
    EXPECT_TRUE(Same(got, c.want)) << c.cw << "x" << c.ch << ": " << got.left << "," << got.top << "," << got.right
                                   << "," << got.bottom;
  }
}

TEST(KorvaneDisplayGeometry, SourceRectangles) {
  bool half = true;
  EXPECT_TRUE(Same(SourceRect(1, RECT{3, 5, 101, 77}, 704, 576, 300, &half), RECT{4, 6, 102, 78}));
  EXPECT_FALSE(half);
  EXPECT_TRUE(Same(SourceRect(0, RECT{}, 1920, 1080, 500, &half), RECT{0, 0, 1920, 540}));
  EXPECT_TRUE(half);  // every other line
  EXPECT_TRUE(Same(SourceRect(0, RECT{}, 1920, 1080, 540, &half), RECT{0, 0, 1920, 1080}));
  EXPECT_FALSE(half);
  // The zoom is cut to the picture (a rectangle of a larger size, an odd width);
  // one with nothing of the picture in it shows the whole picture.
  const struct {
    RECT zoom;
    int w, h;
    RECT expected;
  } zoomed[] = {
      {RECT{100, 80, 300, 250}, 96, 80, RECT{0, 0, 96, 80}},
      {RECT{50, 40, 250, 200}, 96, 80, RECT{50, 40, 96, 80}},
      {RECT{-3, -1, 40, 30}, 96, 80, RECT{0, 0, 40, 30}},
      {RECT{101, 0, 175, 143}, 175, 143, RECT{102, 0, 175, 143}},
      {RECT{0, 0, 1920, 1088}, 1920, 1080, RECT{0, 0, 1920, 1080}},
      {RECT{}, 352, 288, RECT{0, 0, 352, 288}},
  };
  for (const auto& c : zoomed) {
    EXPECT_TRUE(Same(SourceRect(3, c.zoom, c.w, c.h, 1000, &half), c.expected)) << c.zoom.left << "," << c.zoom.top;
    EXPECT_FALSE(half);
  }
}

TEST(KorvaneMotionGrid, ConfigurationAndOutlines) {
  CMotionGrid grid;
  EXPECT_EQ(grid.SetConfig(4, 3, "10000000000"), -2);  // 11 characters for 12 cells
  EXPECT_EQ(grid.SetConfig(0, 3, ""), -2);             // no columns: refused, not divided by
  EXPECT_EQ(grid.SetConfig(4, 3, nullptr), -2);
  EXPECT_FALSE(grid.IsOn());
  ASSERT_EQ(grid.SetConfig(4, 3, "100000000000"), 0);
  EXPECT_TRUE(grid.IsOn());
  char out[16];
  EXPECT_EQ(grid.GetConfigString(nullptr), -999966);
  EXPECT_EQ(grid.GetConfigString(out), 0);
  EXPECT_EQ(std::string(out), "100000000000");

  const int w = 64, h = 48;
  std::vector<uint8_t> y(w * h, 128), v(w / 2 * h / 2, 128), u(w / 2 * h / 2, 128);
  grid.Draw(y.data(), v.data(), u.data(), w, w / 2, w, h);
  auto Y = [&](int px, int py) { return y[size_t(py * w + px)]; };
  EXPECT_EQ(Y(8, 0), 40);    // cell 0's top, which is also the picture's
  EXPECT_EQ(Y(8, 14), 40);   // cell 0's bottom (row 15 on an even position: 14 and 15)
  EXPECT_EQ(Y(8, 15), 40);
  EXPECT_EQ(Y(14, 8), 40);   // its right side
  EXPECT_EQ(Y(8, 8), 128);   // inside
  EXPECT_EQ(Y(24, 14), 128); // cell 1 is off
  EXPECT_EQ(Y(63, 30), 40);  // the picture's outline
  EXPECT_EQ(Y(30, 47), 40);
  EXPECT_EQ(v[size_t(0 * (w / 2) + 4)], 239);
  EXPECT_EQ(u[size_t(0 * (w / 2) + 4)], 109);
  EXPECT_EQ(v[size_t(4 * (w / 2) + 4)], 128);
}

TEST(KorvaneMotionGrid, MouseEditorSetsClearsAndToggles) {
  CMotionGrid grid;
  ASSERT_EQ(grid.SetConfig(4, 3, "000000000000"), 0);
  // cells of 100 x 100 on a 400 x 300 client with full fill (the lambda's default view)
  auto drag = [&](int x0, int y0, int x1, int y1, const CMotionGrid::View& on = {400, 300, 400, 300, true}) {
    grid.OnMouse(513, x0, y0, on);
    grid.OnMouse(512, (x0 + x1) / 2, (y0 + y1) / 2, on);
    grid.OnMouse(514, x1, y1, on);
  };
  drag(10, 10, 250, 150);  // rightwards: set
  EXPECT_EQ(grid.Text(), "111011100000");
  drag(350, 250, 350, 250);  // a click: toggle one cell
  EXPECT_EQ(grid.Text(), "111011100001");
  drag(150, 150, 10, 10);  // leftwards: clear
  EXPECT_EQ(grid.Text(), "001000100001");
  grid.SetOn(false);  // the editor works only while the grid is shown
  drag(10, 10, 390, 290);
  EXPECT_EQ(grid.Text(), "001000100001");
  // Letterboxed: the cells lie over the area of the client that shows the picture.
  grid.SetOn(true);
  ASSERT_EQ(grid.SetConfig(2, 1, "00"), 0);
  const CMotionGrid::View boxed{400, 400, 400, 200, false};  // picture rows 100..299
  drag(50, 50, 60, 60, boxed);  // above the picture: no cell
  EXPECT_EQ(grid.Text(), "00");
  drag(50, 150, 60, 160, boxed);
  EXPECT_EQ(grid.Text(), "10");
}

}  // namespace
}  // namespace korvane
