// The window surface registry the presenter draws through.
#include "platform/surface.h"

#include <gtest/gtest.h>

namespace {

// Handles only grow, and 0 stands for no window: registering null yields 0. Surface a, registered
// again after its first handle was removed, gets h3 above h2, so an old handle can't come to mean
// a newer window.
TEST(SurfaceRegistry, HandlesAreCountersNeverReused) {
  auto a = std::make_shared<zq::MemorySurface>(10, 20);
  const HWND h1 = zq::RegisterSurface(a);
  const HWND h2 = zq::RegisterSurface(std::make_shared<zq::MemorySurface>(1, 1));
  EXPECT_NE(h1, 0u);
  EXPECT_GT(h2, h1);
  EXPECT_EQ(zq::RegisterSurface(nullptr), 0u);
  RECT r{};
  ASSERT_TRUE(zq::GetClientRect(h1, &r));
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.bottom, 20);
  zq::UnregisterSurface(h1);
  EXPECT_FALSE(zq::IsWindow(h1));
  EXPECT_FALSE(zq::IsWindow(0));
  EXPECT_FALSE(zq::GetClientRect(h1, &r));
  EXPECT_FALSE(zq::PresentFrame(h1, nullptr, 1, 1, 4));
  const HWND h3 = zq::RegisterSurface(a);
  EXPECT_GT(h3, h2);
  zq::UnregisterSurface(h2);
  zq::UnregisterSurface(h3);
}

TEST(SurfaceRegistry, PresentCursorAndMouse) {
  auto s = std::make_shared<zq::MemorySurface>(2, 2);
  const HWND h = zq::RegisterSurface(s);
  // Two rows of 8 bytes with 4 bytes of padding between them, 20 in all. With stride 12 the second
  // row starts at byte 12, and the surface must hold the 16 pixel bytes without the padding.
  const uint8_t frame[2 * 8 + 4] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_FALSE(zq::PresentFrame(h, frame, 2, 2, 4));  // stride shorter than a row
  ASSERT_TRUE(zq::PresentFrame(h, frame, 2, 2, 12));
  int w = 0, hh = 0;
  const std::vector<uint8_t> px = s->Pixels(&w, &hh);
  EXPECT_EQ(px, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  // The present refused for its stride doesn't count.
  EXPECT_EQ(s->PresentCount(), 1);
  // A swapping present hands back the buffer shown before.
  std::vector<uint8_t> next(16, 7);
  ASSERT_TRUE(zq::PresentFrameSwap(h, next, 2, 2));
  EXPECT_EQ(next, px);
  EXPECT_EQ(s->Pixels(nullptr, nullptr), std::vector<uint8_t>(16, 7));
  // A 2 x 2 picture needs 16 bytes, so 8 are refused and the count stays at 2.
  std::vector<uint8_t> too_small(8);
  EXPECT_FALSE(zq::PresentFrameSwap(h, too_small, 2, 2));
  EXPECT_EQ(s->PresentCount(), 2);
  EXPECT_TRUE(zq::SetWindowCursor(h, zq::SurfaceCursor::kMove));
  EXPECT_EQ(s->Cursor(), zq::SurfaceCursor::kMove);
  // With no handler set yet, the event is reported as not handled.
  EXPECT_FALSE(zq::DispatchMouseEvent(h, zq::WM_MOUSEMOVE, 0, 0));
  UINT seen = 0;
  zq::SetMouseHandler(h, [&](UINT msg, WPARAM, LPARAM) { seen = msg; });
  EXPECT_TRUE(zq::DispatchMouseEvent(h, zq::WM_LBUTTONDOWN, 0, 0));
  EXPECT_EQ(seen, zq::WM_LBUTTONDOWN);
  zq::UnregisterSurface(h);
  EXPECT_FALSE(zq::DispatchMouseEvent(h, zq::WM_LBUTTONUP, 0, 0));
}

}  // namespace
