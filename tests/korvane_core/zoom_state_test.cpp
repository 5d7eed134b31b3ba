// The zoom rectangle driven by mouse messages on an injected tick.
#include <gtest/gtest.h>

#include "korvane/render/zoom_state.h"

namespace korvane {
namespace {

LPARAM At(int x, int y) { return LPARAM((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

bool Is(const RECT& r, LONG l, LONG t, LONG rr, LONG b) { return r.left == l && r.top == t && r.right == rr && r.bottom == b; }

class Zoom : public ::testing::Test {
 protected:
  void SetUp() override { zoom.SetVideoSize(400, 300); }
  int Send(UINT msg, int x, int y, uint32_t now, WPARAM wParam = 0) {
    int cursor = -1;
    zoom.DoZoomAction(msg, wParam, At(x, y), 400, 300, RECT{0, 0, 400, 300}, now, &cursor);
    return cursor;
  }
  CZoomState zoom;
};

TEST_F(Zoom, SetZoomRectKeepsItInThePicture) {
  EXPECT_EQ(zoom.SetZoomRectOn(5), 0);
  EXPECT_EQ(zoom.SetZoomRect(-5, 0, 500, 100), -1);
  EXPECT_EQ(zoom.SetZoomRect(0, -5, 100, 400), -2);
  EXPECT_EQ(zoom.SetZoomRect(350, 280, 100, 50), 0);  // pushed back inside
  EXPECT_TRUE(Is(zoom.Rect(), 300, 250, 400, 300));
  EXPECT_EQ(zoom.SetZoomRectOn(1), 1);  // zoom was off: it starts from the whole picture
  EXPECT_TRUE(Is(zoom.Rect(), 0, 0, 400, 300));
}

TEST_F(Zoom, WheelAndClicks) {
  EXPECT_EQ(Send(0x20A, 200, 150, 0), -1);  // zoom off: nothing at all
  EXPECT_TRUE(Is(zoom.Rect(), 0, 0, 400, 300));
  zoom.SetZoomRectOn(3);
  Send(0x200, 200, 150, 0);
  Send(0x20A, 0, 0, 0, 0x00780000);  // wheel up at the last mouse point
  EXPECT_TRUE(Is(zoom.Rect(), 67, 51, 333, 250));
  Send(0x20A + 0x400, 0, 0, 0, 0xFF880000);  // wheel down (in the +0x400 numbering)
  EXPECT_TRUE(Is(zoom.Rect(), 1, 1, 400, 300));  // 3 / 2 of 266 x 199, centred on the point
  // Zooming in stops at 40 pixels.
  ASSERT_EQ(zoom.SetZoomRect(0, 0, 50, 40), 0);
  Send(0x20A, 0, 0, 0, 0x00780000);
  EXPECT_EQ(zoom.Rect().right - zoom.Rect().left, 50);
  // A short click in mode 2 zooms out around the point.
  zoom.SetZoomRectOn(2);
  ASSERT_EQ(zoom.SetZoomRect(100, 75, 200, 150), 0);
  Send(0x201, 200, 150, 1000);
  EXPECT_EQ(Send(0x202, 200, 150, 1100), 2);
  EXPECT_TRUE(Is(zoom.Rect(), 50, 38, 350, 263));
}

TEST_F(Zoom, DragsZoomToTheRectangleAndPan) {
  RECT drawn{};
  EXPECT_EQ(zoom.DragRect(&drawn), 0);
  zoom.SetZoomRectOn(1);
  Send(0x201, 100, 100, 0);
  ASSERT_EQ(zoom.DragRect(&drawn), 1);  // the outline to draw while the button is down
  EXPECT_TRUE(Is(drawn, 100, 100, 100, 100));
  Send(0x200, 250, 180, 300);
  ASSERT_EQ(zoom.DragRect(&drawn), 1);
  EXPECT_TRUE(Is(drawn, 100, 100, 250, 180));
  Send(0x202, 300, 200, 600);  // held more than 499 ms: the dragged rectangle
  EXPECT_EQ(zoom.DragRect(&drawn), 0);
  EXPECT_TRUE(Is(zoom.Rect(), 100, 75, 300, 225));
  // Dragged up and to the left while zooming out: the outline is blue's and spans both points.
  zoom.SetZoomRectOn(2);
  Send(0x201, 300, 200, 700);
  Send(0x200, 120, 40, 800);
  ASSERT_EQ(zoom.DragRect(&drawn), 2);
  EXPECT_TRUE(Is(drawn, 120, 40, 300, 200));
  Send(0x2A3, 0, 0, 900);  // leaving ends the drag
  EXPECT_EQ(zoom.DragRect(&drawn), 0);
  ASSERT_EQ(zoom.SetZoomRect(100, 75, 200, 150), 0);
  // Pan: the picture follows the mouse while dragging and at the end.
  zoom.SetZoomRectOn(3);
  ASSERT_EQ(zoom.SetZoomRect(50, 38, 300, 225), 0);
  Send(0x201, 200, 150, 1000);
  Send(0x200, 100, 150, 1010);
  EXPECT_EQ(zoom.DragRect(&drawn), 0);  // panning draws no outline
  EXPECT_TRUE(Is(zoom.Rect(), 100, 38, 400, 263));  // 125 would reach past the right edge
  Send(0x202, 100, 150, 1020);
  EXPECT_TRUE(Is(zoom.Rect(), 100, 38, 400, 263));
  // Outside the destination no drag starts; up and leave without a drag do nothing.
  const RECT before = zoom.Rect();
  int cursor = -1;
  zoom.DoZoomAction(0x201, 0, At(10, 10), 400, 300, RECT{50, 50, 350, 250}, 2000, &cursor);
  Send(0x200, 300, 200, 2600);
  Send(0x202, 300, 200, 2700);
  EXPECT_TRUE(Is(zoom.Rect(), before.left, before.top, before.right, before.bottom));
  EXPECT_EQ(Send(0x2A3, 0, 0, 2800), 0);  // leaving shows the plain cursor
}

// A zoom turned on before the picture size is known, or zoomed into a picture
// of another size, starts from the whole picture of the new size; the same
// size keeps the zoom.
TEST(ZoomSize, ANewPictureSizeStartsFromTheWholePicture) {
  CZoomState zoom;
  EXPECT_EQ(zoom.SetZoomRectOn(1), 1);
  EXPECT_TRUE(Is(zoom.Rect(), 0, 0, 0, 0));
  zoom.SetVideoSize(352, 288);
  EXPECT_TRUE(Is(zoom.Rect(), 0, 0, 352, 288));
  ASSERT_EQ(zoom.SetZoomRect(200, 150, 120, 98), 0);
  zoom.SetVideoSize(352, 288);
  EXPECT_TRUE(Is(zoom.Rect(), 200, 150, 320, 248));
  zoom.SetVideoSize(176, 144);
  EXPECT_TRUE(Is(zoom.Rect(), 0, 0, 176, 144));
  // A wheel turn then zooms within the new picture.
  int cursor = -1;
  zoom.DoZoomAction(0x20A, 0x00780000, At(0, 0), 176, 144, RECT{0, 0, 176, 144}, 0, &cursor);
  const RECT r = zoom.Rect();
  EXPECT_EQ(r.right - r.left, 117);
  EXPECT_LE(r.right, 176);
  EXPECT_LE(r.bottom, 144);
}

}  // namespace
}  // namespace korvane
