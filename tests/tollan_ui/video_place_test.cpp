// Where the video window opens without a usable saved place.
#include <gtest/gtest.h>

#include "tollan/video_window_place.h"

namespace tollan {
namespace {

// Runs two placement calls on plain rectangles, without opening a window. IsUsableVideoRect judges
// a saved rectangle against a list of screens, and PlaceVideoBesideMain returns places for both
// the video and the main window. The helpers set how edges count: Overlap lets two rectangles
// share an edge without overlapping, and Inside accepts a rectangle that reaches the edge of its
// area.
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
    // The limits lie at 100 pixels. A 100 by 100 rectangle passes and a width of 99 fails; at x =
    // -540 the right edge is 100 and enough shows, at -560 it is 80 and too little does.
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

TEST(VideoWindowPlace, BesideTheMainWindowAndOnTheScreen) {
  struct Case {
    const char* what;
    RECT work;
    RECT main;
    // True where both sides are too narrow but a sideways shift makes room. On the second monitor
    // a third is 1280 / 3 = 426 pixels: a main window at 1930 leaves 3200 - 2730 = 470 on its
    // right, one at 2000 leaves only 400.
    bool main_moves;
  } cases[] = {
      {"room on the right", Sized(0, 0, 1920, 1080), Sized(0, 0, 800, 600), false},
      {"room on the left", Sized(0, 0, 1920, 1080), Sized(1100, 300, 800, 600), false},
      {"centred main window moves aside", Sized(0, 0, 1920, 1080), Sized(340, 160, 1240, 760), true},
      {"narrow screen: below", Sized(0, 0, 1280, 1400), Sized(20, 50, 1240, 760), false},
      {"narrow screen: above", Sized(0, 0, 1280, 1400), Sized(20, 600, 1240, 760), false},
      {"a strip is all there is", Sized(0, 0, 1280, 1024), Sized(20, 132, 1240, 760), false},
      {"second monitor", Sized(1920, 0, 1280, 1024), Sized(1930, 50, 800, 600), false},
      {"second monitor, moved aside", Sized(1920, 0, 1280, 1024), Sized(2000, 50, 800, 600), true},
  };
  for (const Case& c : cases) {
    WindowPlaces p = PlaceVideoBesideMain(c.work, c.main);
    EXPECT_FALSE(Overlap(p.video, p.main)) << c.what;
    EXPECT_TRUE(Inside(p.video, c.work)) << c.what;
    EXPECT_TRUE(Inside(p.main, c.work)) << c.what;
    EXPECT_GE(p.video.right - p.video.left, 100) << c.what;
    // The strip case comes closest to this limit: 132 pixels are free above the main window and
    // 1024 - 892 = 132 below.
    EXPECT_GE(p.video.bottom - p.video.top, 100) << c.what;
    // The main window may move sideways only, and only in the cases marked for it; its top and
    // width stay.
    EXPECT_EQ(p.main.left != c.main.left, c.main_moves) << c.what;
    EXPECT_EQ(p.main.top, c.main.top) << c.what;
    EXPECT_EQ(p.main.right - p.main.left, c.main.right - c.main.left) << c.what;
  }
  // Room beside: one third of the screen, level with the main window's top.
  WindowPlaces p = PlaceVideoBesideMain(Sized(0, 0, 1920, 1080), Sized(0, 0, 800, 600));
  // 1920 / 3 = 640, and 640 * 9 / 16 = 360.
  EXPECT_EQ(p.video.right - p.video.left, 640);
  EXPECT_EQ(p.video.bottom - p.video.top, 360);
  EXPECT_EQ(p.video.top, 0);
  // A screen smaller than the main window: the lower right corner, as before.
  p = PlaceVideoBesideMain(Sized(0, 0, 800, 600), Sized(0, 0, 1240, 760));
  // The main window covers this whole screen, so an overlap can't be avoided and isn't checked.
  EXPECT_EQ(p.video.right, 800);
  EXPECT_EQ(p.video.bottom, 600);
}

}  // namespace
}  // namespace tollan
