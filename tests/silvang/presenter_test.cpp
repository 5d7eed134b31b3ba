// The presenter on an in-memory window surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "platform/surface.h"
#include "silvang/render/color_convert.h"
#include "silvang/render/video_renderer.h"
#include "tests/common/solid_picture.h"
#include "tests/common/test_clips.h"

using namespace silvang;

namespace {

struct Window {
  std::shared_ptr<zq::MemorySurface> surface;
  HWND hwnd;
  Window(int w, int h) : surface(std::make_shared<zq::MemorySurface>(w, h)), hwnd(zq::RegisterSurface(surface)) {}
  ~Window() { zq::UnregisterSurface(hwnd); }
  std::vector<uint8_t> Pixels() {
    int w, h;
    return surface->Pixels(&w, &h);
  }
};

// Fills a YV12 back surface from a decoded picture (packed planes).
void Fill(VideoRenderer& r, BackSurface* s, const zq_test::Picture& p) {
  uint8_t* base = r.LockBuffer(s);
  const int pitch = r.GetSurfacelPitch(s), cp = pitch / 2;
  uint8_t* v = base + static_cast<size_t>(pitch) * p.height;
  uint8_t* u = v + static_cast<size_t>(cp) * (p.height / 2);
  for (int y = 0; y < p.height; ++y) std::memcpy(base + y * pitch, &p.y[y * p.width], p.width);
  for (int y = 0; y < p.height / 2; ++y) {
    std::memcpy(u + y * cp, &p.u[y * p.width / 2], p.width / 2);
    std::memcpy(v + y * cp, &p.v[y * p.width / 2], p.width / 2);
  }
}

TEST(SilvangPresenter, PictureMatchesAnIndependentConversion) {
  const zq_test::Clip clip = zq_test::EncodeVideo("libx264", 352, 288, 1, 1);
  const auto pictures = zq_test::DecodeDirect("h264", clip);
  ASSERT_EQ(pictures.size(), 1u);
  const auto& p = pictures[0];
  // Reference: the converter's own 13-bit tables, computed here.
  std::vector<uint8_t> ref(352 * 288 * 4);
  YV12ToRGB32(ref.data(), 352 * 4, p.y.data(), p.u.data(), p.v.data(), 352, 176, 352, 288, false);

  for (bool yuv : {true, false}) {
    SCOPED_TRACE(yuv);
    Window win(352, 288);
    VideoRenderer r;
    ASSERT_TRUE(r.DirectXInitDraw(win.hwnd));
    BackSurface* s = yuv ? r.AllocBackSurfaceYUV(352, 288) : r.AllocBackSurfaceRGB(352, 288);
    ASSERT_NE(s, nullptr);
    if (yuv)
      Fill(r, s, p);
    else
      std::memcpy(r.LockBuffer(s), ref.data(), ref.size());
    const RECT all{0, 0, 352, 288};
    ASSERT_TRUE(r.UnlockBuffer(s, all, all, nullptr, nullptr));
    const auto shown = win.Pixels();
    ASSERT_EQ(shown.size(), ref.size());
    double diff = 0;
    int n = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      if (i % 4 == 3) continue;
      diff += std::abs(int(shown[i]) - int(ref[i]));
      ++n;
    }
    EXPECT_LT(diff / n, 3.0);
  }
}

TEST(SilvangPresenter, BandsAndZoomFrame) {
  Window win(40, 30);
  VideoRenderer r;
  ASSERT_TRUE(r.DirectXInitDraw(win.hwnd));
  BackSurface* s = r.AllocBackSurfaceRGB(4, 4);
  std::memset(r.LockBuffer(s), 0xFF, s->data.size());  // white
  const RECT src{0, 0, 4, 4}, full{0, 0, 40, 30};
  ASSERT_TRUE(r.UnlockBuffer(s, full, src, &full, nullptr));
  auto px = [&](const std::vector<uint8_t>& f, int x, int y) { return &f[(y * 40 + x) * 4]; };
  // A band of 2 rows keeps what it showed; one of 5 is painted black.
  ASSERT_TRUE(r.UnlockBuffer(s, RECT{0, 2, 40, 28}, src, &full, nullptr));
  EXPECT_EQ(px(win.Pixels(), 0, 0)[0], 0xFF);
  ASSERT_TRUE(r.UnlockBuffer(s, RECT{0, 5, 40, 25}, src, &full, nullptr));
  auto f = win.Pixels();
  EXPECT_EQ(px(f, 0, 0)[0], 0);
  EXPECT_EQ(px(f, 0, 29)[1], 0);
  EXPECT_EQ(px(f, 0, 10)[0], 0xFF);
  // A zoom-in drag draws a red frame, zoom-out a blue one, inside the destination.
  ZoomDrawState zoom{1, true, {10, 10}, {30, 20}};
  ASSERT_TRUE(r.UnlockBuffer(s, full, src, nullptr, &zoom));
  f = win.Pixels();
  EXPECT_EQ(px(f, 10, 10)[2], 0xFF);
  EXPECT_EQ(px(f, 10, 10)[0], 0);
  EXPECT_EQ(px(f, 11, 15)[1], 0);
  EXPECT_EQ(px(f, 20, 15)[1], 0xFF);  // inside stays the picture
  zoom.mode = 2;
  ASSERT_TRUE(r.UnlockBuffer(s, full, src, nullptr, &zoom));
  f = win.Pixels();
  EXPECT_EQ(px(f, 30, 20)[0], 0xFF);
  EXPECT_EQ(px(f, 30, 20)[2], 0);
}

// A back surface of one colour: YV12 planes, or B, G, R, 0 pixels.
void FillSolid(VideoRenderer& r, BackSurface* s, zq_test::Yuv c) {
  uint8_t* base = r.LockBuffer(s);
  if (!s->yuv) {
    const zq_test::Bgr bgr = zq_test::Bt601(c);
    for (size_t i = 0; i + 3 < s->data.size(); i += 4) {
      base[i] = static_cast<uint8_t>(bgr.b);
      base[i + 1] = static_cast<uint8_t>(bgr.g);
      base[i + 2] = static_cast<uint8_t>(bgr.r);
      base[i + 3] = 0;
    }
    return;
  }
  const size_t luma = static_cast<size_t>(s->pitch) * s->height,
               chroma = static_cast<size_t>(s->pitch / 2) * ((s->height + 1) / 2);
  std::memset(base, c.y, luma);
  std::memset(base + luma, c.v, chroma);
  std::memset(base + luma + chroma, c.u, chroma);
}

// Every pixel of the destination at every width, YV12 or RGB, scaled or not:
// the picture's colour over all of it after a larger picture of another
// colour filled the window, and black bands beside it.
TEST(SilvangPresenter, EveryPixelOfTheDestinationAtEveryWidth) {
  using namespace zq_test;
  const Bgr want = Bt601(kPictureColour);
  for (int h : {1, 3, 37, 120})
    for (int w : TargetWidths())
      for (bool yuv : {true, false})
        for (bool inside : {false, true}) {
          // Inside: a window wider than the destination, with bands of 4 and 6 pixels.
          const int ww = inside ? w + 10 : w;
          const RECT full{0, 0, ww, h}, dst{inside ? 4 : 0, 0, inside ? w + 4 : w, h};
          Window win(ww, h);
          VideoRenderer r;
          ASSERT_TRUE(r.DirectXInitDraw(win.hwnd));
          BackSurface* earlier = r.AllocBackSurfaceYUV(704, 576);
          FillSolid(r, earlier, kSentinelColour);
          ASSERT_TRUE(r.UnlockBuffer(earlier, full, RECT{0, 0, 704, 576}, nullptr, nullptr));
          for (const int pw : {std::max(w, 2), 352}) {
            const int ph = pw == 352 ? 288 : std::max(h, 2);
            SCOPED_TRACE(testing::Message() << "destination " << w << "x" << h << (inside ? " inside" : "") << ", "
                                            << (yuv ? "YV12 " : "RGB ") << pw << "x" << ph);
            BackSurface* s = yuv ? r.AllocBackSurfaceYUV(pw, ph) : r.AllocBackSurfaceRGB(pw, ph);
            ASSERT_NE(s, nullptr);
            FillSolid(r, s, kPictureColour);
            ASSERT_TRUE(r.UnlockBuffer(s, dst, RECT{0, 0, pw, ph}, inside ? &full : nullptr, nullptr));
            const std::vector<uint8_t> px = win.Pixels();
            ASSERT_EQ(px.size(), static_cast<size_t>(ww) * h * 4);
            // libswscale's fast linear filter rounds a uniform picture a few steps off where it shrinks it,
            // more where it shrinks it to a few rows; from RGB, which it scales through 4:2:0, an odd row's last
            // pixel a little more. Still far from the earlier colour and from black.
            const int tolerance = pw == w && ph == h ? 3 : ph > 16 * h ? 24 : yuv ? 10 : 16;
            EXPECT_EQ(WrongPixels(px.data(), ww * 4, 4, dst, want, tolerance), "");
            if (inside) {
              EXPECT_EQ(WrongPixels(px.data(), ww * 4, 4, RECT{0, 0, 4, h}, Bgr{0, 0, 0}, 0), "") << "left band";
              EXPECT_EQ(WrongPixels(px.data(), ww * 4, 4, RECT{w + 4, 0, ww, h}, Bgr{0, 0, 0}, 0), "") << "right band";
            }
            r.FreeBackSurface(s);
          }
        }
}

TEST(SilvangPresenter, FailuresAreCounted) {
  VideoRenderer r;
  EXPECT_FALSE(r.DirectXInitDraw(0));
  EXPECT_EQ(r.LockBuffer(nullptr), nullptr);
  EXPECT_EQ(r.FailedLocks(), 1);
  EXPECT_EQ(r.AllocBackSurfaceYUV(0, 10), nullptr);
  EXPECT_EQ(r.GetSurfacelPitch(nullptr), -1);
  {
    Window win(8, 8);  // registered only in this scope
    ASSERT_TRUE(r.DirectXInitDraw(win.hwnd));
  }
  BackSurface* s = r.AllocBackSurfaceRGB(2, 2);
  const RECT all{0, 0, 2, 2};
  EXPECT_FALSE(r.UnlockBuffer(s, all, all, nullptr, nullptr));
  EXPECT_EQ(r.FailedBlits(), 1);
  // A released display takes its failures with it: the next one starts clean.
  r.ReleaseDirectDraw();
  EXPECT_EQ(r.FailedLocks(), 0);
  EXPECT_EQ(r.FailedBlits(), 0);
  EXPECT_EQ(r.AllocBackSurfaceRGB(8193, 2), nullptr);
  EXPECT_EQ(r.AllocBackSurfaceYUV(2, 8193), nullptr);
}

}  // namespace
