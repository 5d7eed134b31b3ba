// Arithmetic of the render side: layout, icon strip, zoom, gamma, volume.
#include <gtest/gtest.h>

#include "platform/surface.h"
#include "player/render/overlay.h"
#include "player/render/sound_ring.h"
#include "player/render/video_render.h"
#include "player/render/zoom.h"

namespace zqplayer {
namespace {

void ExpectRect(const RECT& r, LONG l, LONG t, LONG rt, LONG b) {
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.right, rt);
  EXPECT_EQ(r.bottom, b);
}

// Height follows from width and the picture's shape, then settles on even edges: 704 x 576 across
// 400 columns would need 400 * 576 / 704 = 327.27 rows, and the expected target has 326, from row
// 36 to 362. With fill set the shape is ignored and the whole cell is taken.
TEST(Letterbox, KeepsAspectAndEvenEdges) {
  struct Case {
    int pw, ph, cw, ch;
    bool fill;
    RECT want;
  } cases[] = {
      {704, 576, 400, 400, false, {0, 36, 400, 362}},
      {352, 288, 1000, 500, false, {194, 0, 804, 500}},
      {704, 576, 704, 576, false, {0, 0, 704, 576}},
      {1920, 1080, 960, 540, false, {0, 0, 960, 540}},  // exact aspect: no stray column
      {1280, 720, 1000, 1000, false, {0, 220, 1000, 780}},
      {352, 288, 1000, 500, true, {0, 0, 1000, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " in " << c.cw << "x" << c.ch);
    ExpectRect(LetterboxTarget(c.pw, c.ph, c.cw, c.ch, c.fill), c.want.left, c.want.top, c.want.right, c.want.bottom);
  }
}

TEST(IconStrip, GeometryAndPlacement) {
  const IconStrip none = MakeIconStrip(false, false, false);
  EXPECT_EQ(none.width, 0);
  // An icon that is off takes no room: two 64-pixel discs with a gap of 2 make 130 columns, so the
  // second disc starts at 66.
  const IconStrip s = MakeIconStrip(true, false, true);
  ASSERT_EQ(s.width, 130);
  ASSERT_EQ(s.height, 64);
  // Pixels are three bytes in B, G, R order, so index 2 is red.
  auto px = [&](int x, int y) { return &s.bgr[(static_cast<size_t>(y) * s.width + x) * 3]; };
  EXPECT_EQ(px(0, 0)[0] + px(0, 0)[1] + px(0, 0)[2], 0);  // black corner
  EXPECT_EQ(px(32, 32)[2], 255);                          // red disc first
  EXPECT_EQ(px(32, 32)[0], 0);
  EXPECT_EQ(px(66 + 32, 32)[0], 255);  // white disc at x 66
  EXPECT_EQ(px(66 + 32, 32)[1], 255);
  int nw = 0, nh = 0;
  // At one sample per screen pixel the strip is 16 high and 130 * 16 / 64 = 32.5 wide, cut to 32.
  // At half size it takes 32 rows, and the width of 65 comes down to the even 64.
  ASSERT_TRUE(StripOverlaySize(s.width, s.height, 704, 576, 704, 576, &nw, &nh));
  EXPECT_EQ(nw, 32);
  EXPECT_EQ(nh, 16);
  // Smaller on screen: more picture samples for the same 16 screen pixels.
  ASSERT_TRUE(StripOverlaySize(s.width, s.height, 704, 576, 352, 288, &nw, &nh));
  EXPECT_EQ(nw, 64);
  EXPECT_EQ(nh, 32);
  EXPECT_FALSE(StripOverlaySize(s.width, s.height, 704, 576, 0, 288, &nw, &nh));
}

// Each plane starts with its own constant, so a sample that differs from it was written by the
// blend. The chroma planes are w / 2 by h / 2, which suits even sizes.
struct Planes {
  int w, h;
  std::vector<uint8_t> y, u, v;
  Planes(int w_, int h_) : w(w_), h(h_), y(w_ * h_, 100), u((w_ / 2) * (h_ / 2), 50), v((w_ / 2) * (h_ / 2), 60) {}
};

TEST(IconStrip, BlendWritesTopRightCornerOnly) {
  const IconStrip s = MakeIconStrip(true, false, true);
  const std::vector<uint8_t> ov = StripToYuv(s, 32, 16);
  ASSERT_EQ(ov.size(), 32u * 16 * 3 / 2 + 10);
  Planes p(704, 576);
  BlendOverlay(p.y.data(), p.v.data(), p.u.data(), p.w, p.w / 2, p.w / 2, p.w, p.h, ov.data(), 32, 16);
  int changed = 0;
  for (int r = 0; r < p.h; ++r)
    for (int c = 0; c < p.w; ++c)
      if (p.y[r * p.w + c] != 100) {
        ++changed;
        EXPECT_LT(r, 16);
        // The strip ends 2 samples short of the right edge: 704 - 2 - 32 = 670 is its first column
        // and 701 its last. In the chroma planes these halve to 335 and 350.
        EXPECT_GE(c, 670);
        EXPECT_LT(c, 702);
      }
  EXPECT_GT(changed, 50);
  for (int r = 0; r < p.h / 2; ++r)
    for (int c = 0; c < p.w / 2; ++c)
      if (p.u[r * (p.w / 2) + c] != 50) {
        EXPECT_LT(r, 8);
        EXPECT_GE(c, 335);
        EXPECT_LT(c, 351);
      }
}

TEST(IconStrip, BlendIsClippedToSmallPictures) {
  const IconStrip s = MakeIconStrip(true, true, true);
  const std::vector<uint8_t> ov = StripToYuv(s, 96, 32);
  ASSERT_FALSE(ov.empty());
  // The strip is wider and taller than the picture: guarded vectors catch any stray write.
  Planes p(40, 20);
  std::vector<uint8_t> guard_y(p.y), guard_u(p.u);
  // Unclipped rows 20 to 31 would start at offsets 800 to 1240 of an 800-byte plane, well within a
  // guard of 4096 bytes.
  guard_y.resize(guard_y.size() + 4096, 7);
  guard_u.resize(guard_u.size() + 4096, 7);
  std::vector<uint8_t> guard_v(guard_u);
  BlendOverlay(guard_y.data(), guard_v.data(), guard_u.data(), 40, 20, 20, 40, 20, ov.data(), 96, 32);
  for (size_t i = p.y.size(); i < guard_y.size(); ++i) ASSERT_EQ(guard_y[i], 7) << i;
  for (size_t i = p.u.size(); i < guard_u.size(); ++i) ASSERT_EQ(guard_u[i], 7) << i;
}

// Drives the zoom code with a hand-set clock. Picture and client area are both 704 x 576, so while
// the whole picture is shown a mouse point is also a picture sample.
struct ZoomFixture : testing::Test {
  ZOOM_STATE z;
  RECT src{};
  std::vector<int> cursors;
  uint32_t now = 10000;
  void Msg(UINT msg, int x, int y, WPARAM wp = 0) {
    // The WORD casts keep the low 16 bits, so a negative coordinate is packed as a real mouse
    // message carries it.
    const LPARAM lp = static_cast<LPARAM>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
    ZoomMouseEvent(z, src, 704, 576, 704, 576, msg, wp, lp, now, [this](int c) { cursors.push_back(c); });
  }
  void Start(int level) {
    z.level = level;
    SetZoomRect(z, src, 704, 576, 0, 0, 704, 576);
  }
};

TEST_F(ZoomFixture, DragZoomsIntoArea) {
  Start(1);
  Msg(zq::WM_LBUTTONDOWN, 100, 100);
  now += 1000;
  Msg(zq::WM_MOUSEMOVE, 300, 250);
  Msg(zq::WM_LBUTTONUP, 300, 250);
  // The area keeps the drag's width and centre, but its height comes from the picture's shape: 200
  // * 576 / 704 gives 163, and around the centre row 175 that runs from 94 to 257.
  ExpectRect(src, 100, 94, 300, 257);
  EXPECT_EQ(z.dragging, 0);
  EXPECT_EQ(cursors.front(), 1);
}

TEST_F(ZoomFixture, NarrowDragGivesMinimumWidth) {
  Start(1);
  Msg(zq::WM_LBUTTONDOWN, 100, 100);
  now += 1000;
  Msg(zq::WM_LBUTTONUP, 120, 130);
  // The drag is only 20 wide; the window stops at its minimum width of 40.
  EXPECT_EQ(z.w, 40);
}

TEST_F(ZoomFixture, ZoomOutSmallDragNothingClickZoomsOut) {
  Start(2);
  SetZoomRect(z, src, 704, 576, 100, 100, 200, 163);
  Msg(zq::WM_LBUTTONDOWN, 100, 100);
  now += 1000;
  Msg(zq::WM_LBUTTONUP, 108, 100);
  // A slow drag of 8 pixels at level 2 leaves the window as it was, while the quick press and
  // release on one point below widens it by half, from 200 to 300.
  EXPECT_EQ(z.w, 200);
  Msg(zq::WM_LBUTTONDOWN, 352, 288);
  now += 100;
  Msg(zq::WM_LBUTTONUP, 352, 288);
  EXPECT_EQ(z.w, 300);
  EXPECT_EQ(z.h, 576 * 300 / 704);
}

TEST_F(ZoomFixture, WheelSteps) {
  Start(1);
  // The wheel delta travels in the high word of wParam. Turning back from the whole picture
  // changes nothing, as the window cannot outgrow it.
  Msg(zq::WM_MOUSEWHEEL, 300, 300, static_cast<WPARAM>(MAKELONG(0, static_cast<WORD>(-120))));
  ExpectRect(src, 0, 0, 704, 576);
  SetZoomRect(z, src, 704, 576, 10, 10, 60, 49);
  Msg(zq::WM_MOUSEWHEEL, 30, 30, static_cast<WPARAM>(MAKELONG(0, 120)));
  EXPECT_EQ(z.w, 40);
  EXPECT_EQ(z.h, 32);
  // The window is already at the minimum, so another step in must leave it at 40 x 32.
  Msg(zq::WM_MOUSEWHEEL, 30, 30, static_cast<WPARAM>(MAKELONG(0, 120)));
  EXPECT_EQ(z.w, 40);
  EXPECT_EQ(z.h, 32);
}

TEST_F(ZoomFixture, MessagesWithWmUserAndNegativePoints) {
  Start(1);
  Msg(zq::WM_LBUTTONDOWN + WM_USER, -5, -7);
  EXPECT_EQ(z.dragging, 1);
  // The point must be read as signed and then clamped to 0; read as unsigned, -5 would be 65531,
  // far beyond the right edge.
  EXPECT_EQ(z.sx, 0);
  EXPECT_EQ(z.sy, 0);
}

TEST(Zoom, ZeroClientSizeAndZoomOffIgnored) {
  ZOOM_STATE z;
  RECT src{};
  z.level = 1;
  SetZoomRect(z, src, 704, 576, 0, 0, 704, 576);
  int calls = 0;
  // With a client area of 0 x 0 there is no scale from window to picture, so both messages must
  // leave the state alone.
  ZoomMouseEvent(z, src, 704, 576, 0, 0, zq::WM_LBUTTONDOWN, 0, 0, 0, [&](int) { ++calls; });
  ZoomMouseEvent(z, src, 704, 576, 0, 0, zq::WM_MOUSEWHEEL, 0, 0, 0, [&](int) { ++calls; });
  EXPECT_EQ(z.dragging, 0);
  EXPECT_EQ(z.w, 704);
  z.level = 0;
  ZoomMouseEvent(z, src, 704, 576, 704, 576, zq::WM_LBUTTONDOWN, 0, 0, 0, [&](int) { ++calls; });
  EXPECT_EQ(z.dragging, 0);
}

TEST(Zoom, SetZoomRectRefusesOversizedWindows) {
  ZOOM_STATE z;
  RECT src{};
  EXPECT_EQ(SetZoomRect(z, src, 704, 576, 0, 0, 800, 100), -1);
  EXPECT_EQ(SetZoomRect(z, src, 704, 576, 0, 0, 100, 600), -2);
  EXPECT_EQ(SetZoomRect(z, src, 704, 576, 650, 550, 100, 50), 0);
  // A window that fits in size but not in place is moved, not cut: 650 + 100 passes 704, so left
  // becomes 604, and 550 + 50 passes 576, so top becomes 526.
  ExpectRect(src, 604, 526, 704, 576);
}

TEST(Gamma, TableValues) {
  CVideoRender r(nullptr);
  EXPECT_FALSE(r.TableActive());
  r.SetGamma(1.0, 1);
  // A gamma of 1.0 maps each value to itself, yet the table still counts as active; the second
  // argument switches it, not the gamma value.
  EXPECT_TRUE(r.TableActive());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(r.GammaTable()[i], i);
  r.SetGamma(2.0, 1);
  // The exponent is 1 / gamma: 255 * sqrt(64 / 255) = 127.75, cut to 127.
  EXPECT_EQ(r.GammaTable()[64], 127);
  EXPECT_EQ(r.GammaTable()[255], 255);
  r.SetGamma(2.0, 0);
  EXPECT_FALSE(r.TableActive());
  r.SetGamma(-1, 1);  // clamped to 0.1: dark values crushed
  EXPECT_EQ(r.GammaTable()[128], 0);
}

TEST(Volume, MillibelTable) {
  // Attenuation falls tenfold for every 50 steps of volume, cut toward zero: volume 10 gives -7000
  // * 10^(-0.2) = -4416.7, stored as -4416.
  const int want[11] = {-7000, -4416, -2786, -1758, -1109, -700, -441, -278, -175, -110, -70};
  for (int v = 0; v <= 100; v += 10) EXPECT_EQ(VolumeToMillibels(v), want[v / 10]) << v;
  // A millibel is a hundredth of a decibel, so -2000 is -20 dB, an amplitude of one tenth.
  EXPECT_NEAR(MillibelsToGain(-2000), 0.1, 1e-9);
}

TEST(SoundRing, WrapsAndCountsQueuedBytes) {
  CSoundRing ring(20480);
  std::vector<uint8_t> block(19000, 1);
  ring.Start();
  ASSERT_TRUE(ring.Write(block.data(), 19000));
  std::vector<uint8_t> out(19000);
  ring.Play(out.data(), 19000);  // cursor catches up
  std::vector<uint8_t> b2(3000);
  // A ramp shows up bytes out of order across the wrap, which a constant block would hide.
  for (int i = 0; i < 3000; ++i) b2[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(ring.Write(b2.data(), 3000));
  // 19000 + 3000 - 20480 = 1520: the first 1480 bytes fill the ring's end and the rest go to its
  // start.
  EXPECT_EQ(ring.WritePosition(), 1520);
  EXPECT_EQ(ring.Queued(), 3000);
  std::vector<uint8_t> got(3000);
  ring.Play(got.data(), 3000);
  EXPECT_EQ(got, b2);
  // One byte more than the ring holds is refused.
  EXPECT_FALSE(ring.Write(std::vector<uint8_t>(20481).data(), 20481));
}

}  // namespace
}  // namespace zqplayer
