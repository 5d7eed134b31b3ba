// Where the video window opens without a usable saved place.
#include <gtest/gtest.h>

#include "tollan/main_window/video_window_place.h"

namespace tollan {
namespace {

bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool Inside(const RECT& r, const RECT& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}
RECT Sized(int x, int y, int w, int h) { return RECT{x, y, x + w, y + h}; }

TEST(VideoWindowPlace, SavedRectangleIsUsedOnlyWhenBigEnoughAndOnAScreen) {
  const std::vector<RECT> screens = {Sized(0, 0, 1920, 1080), Sized(1920, 0, 1280, 1024)};
  struct Case {
    RECT rc;
    bool usable;
  } cases[] = {
      {Sized(100, 100, 100, 100), true},   {Sized(100, 100, 99, 300), false},
      {RECT{500, 500, 100, 100}, false},                                        // inverted
      {RECT{0, 0, 0, 0}, false},                                                // nothing saved
      {Sized(5000, 200, 640, 360), false},                                      // off every screen
      {Sized(-540, 10, 640, 360), true},                                        // 100 pixels still on the first
      {Sized(-560, 10, 640, 360), false},  {Sized(3000, 900, 640, 360), true},  // on the second
      {Sized(1870, 100, 640, 360), true},                                       // across both
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsUsableVideoRect(c.rc, screens), c.usable) << c.rc.left << "," << c.rc.top << " " << c.rc.right;
}

enum class Where { kRight, kLeft, kMainMoved, kBelow, kAbove, kLowerRight };

// Main windows of the sizes Tollan has (compact and full layout, and larger
// than the screen) on common screens: the video window always opens at its
// default size, a third of the screen each way, beside the main window when
// it fits there, else over the lower right third of the screen.
TEST(VideoWindowPlace, DefaultSizeBesideTheMainWindowWhereItFitsElseLowerRightThird) {
  const RECT hd = Sized(0, 0, 1920, 1080), wide = Sized(0, 0, 1600, 1000);
  struct Case {
    const char* what;
    RECT screen;
    RECT work;
    RECT main;
    Where where;
  } cases[] = {
      {"1920: room on the right", hd, hd, Sized(0, 0, 800, 600), Where::kRight},
      {"1920: room on the left", hd, hd, Sized(1100, 300, 800, 600), Where::kLeft},
      {"1920: centred 1240 moves aside", hd, hd, Sized(340, 160, 1240, 760), Where::kMainMoved},
      {"1920: 1400 x 700, no side holds it", hd, hd, Sized(260, 190, 1400, 700), Where::kLowerRight},
      {"1920: wide and low, below", hd, hd, Sized(100, 0, 1500, 500), Where::kBelow},
      {"1920: wide and low, above", hd, hd, Sized(100, 580, 1500, 500), Where::kAbove},
      {"1920: larger than the screen", hd, hd, Sized(0, 0, 2000, 1200), Where::kLowerRight},
      {"1600: room on the right", wide, wide, Sized(100, 100, 800, 600), Where::kRight},
      {"1600: centred 1000 moves aside", wide, wide, Sized(300, 200, 1000, 600), Where::kMainMoved},
      {"1600: centred 1240 x 760", wide, wide, Sized(180, 120, 1240, 760), Where::kLowerRight},
      {"1600: 1240 x 760 at the top left", wide, wide, Sized(0, 0, 1240, 760), Where::kLowerRight},
      {"1600: wide and low, below", wide, wide, Sized(180, 0, 1240, 500), Where::kBelow},
      {"1600: panel at the bottom", wide, Sized(0, 0, 1600, 970), Sized(180, 105, 1240, 760), Where::kLowerRight},
      {"1600: second monitor", Sized(1920, 0, 1600, 1000), Sized(1920, 0, 1600, 1000), Sized(1930, 50, 800, 600),
       Where::kRight},
  };
  for (const Case& c : cases) {
    WindowPlaces p = PlaceVideoBesideMain(c.screen, c.work, c.main);
    const RECT& v = p.video;
    const int w = (c.screen.right - c.screen.left) / 3, h = (c.screen.bottom - c.screen.top) / 3;
    EXPECT_EQ(v.right - v.left, w) << c.what;
    EXPECT_EQ(v.bottom - v.top, h) << c.what;
    EXPECT_TRUE(Inside(v, c.work)) << c.what;
    EXPECT_EQ(p.main.left != c.main.left, c.where == Where::kMainMoved) << c.what;
    EXPECT_EQ(p.main.top, c.main.top) << c.what;
    EXPECT_EQ(p.main.right - p.main.left, c.main.right - c.main.left) << c.what;
    switch (c.where) {
      case Where::kRight:
      case Where::kMainMoved:
        EXPECT_GE(v.left, p.main.right) << c.what;
        break;
      case Where::kLeft:
        EXPECT_LE(v.right, p.main.left) << c.what;
        break;
      case Where::kBelow:
        EXPECT_GE(v.top, p.main.bottom) << c.what;
        break;
      case Where::kAbove:
        EXPECT_LE(v.bottom, p.main.top) << c.what;
        break;
      case Where::kLowerRight:
        EXPECT_EQ(v.right, c.work.right) << c.what;
        EXPECT_EQ(v.bottom, c.work.bottom) << c.what;
        break;
    }
    if (c.where != Where::kLowerRight) {
      EXPECT_FALSE(Overlap(v, p.main)) << c.what;
      EXPECT_TRUE(Inside(p.main, c.work)) << c.what;
    }
  }
  // Beside: level with the main window's top. The lower right third of a
  // 1600 x 1000 screen is the screen's own corner.
  EXPECT_EQ(PlaceVideoBesideMain(hd, hd, Sized(0, 40, 800, 600)).video.top, 40);
  RECT corner = PlaceVideoBesideMain(wide, wide, Sized(180, 120, 1240, 760)).video;
  EXPECT_EQ(corner.left, 1600 - 1600 / 3);
  EXPECT_EQ(corner.top, 1000 - 1000 / 3);
}

}  // namespace
}  // namespace tollan
