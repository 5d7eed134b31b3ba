// The display as a host drives it through the exports: a window and a decode
// callback in either order, playing again after everything was stopped or
// the video switched off, an area that reaches past the window, the zoom
// across picture sizes and its drag rectangle, pictures smaller than their
// description, pictures of odd size, a switch between two ports, and a
// stream described only in band, and titles in every language the product speaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "platform/codepage.h"
#include "platform/surface.h"
#include "tests/common/frame_compare.h"
#include "tests/common/glyph_ink.h"
#include "tests/common/media_records.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"
#include "tests/korvane_host/sharp_clip.h"

namespace {

constexpr int kW = 176, kH = 144, kFrames = 30, kGop = 10;
constexpr int kUnknownPort = -999989;
constexpr RECT kWhole{0, 0, kW, kH};

LPARAM At(int x, int y) { return LPARAM((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

// Offers a frame until the decoder takes it; false when it is refused for another reason.
bool Push(long port, const zq_test::EncodedFrame& f) {
  for (;;) {
    const int r = IP_KVW_InputVideoData(port, const_cast<unsigned char*>(f.data.data()), f.data.size(), f.key, 0);
    if (r == 0) return true;
    if (r != -999974 && r != -19909 && r != -1000003) {  // not a full ring nor a decoder reopening
      ADD_FAILURE() << "input refused: " << r;
      return false;
    }
    zq_test::SleepMs(5);
  }
}

bool PushRange(long port, const zq_test::Clip& clip, int from, int to) {
  for (int i = from; i < to; ++i)
    if (!Push(port, clip.frames[size_t(i)])) return false;
  return true;
}

// A host window (an in-memory surface) and what it shows.
class Window {
 public:
  Window(int w, int h) : m_surface(std::make_shared<zq::MemorySurface>(w, h)), m_hwnd(zq::RegisterSurface(m_surface)) {}
  ~Window() { zq::UnregisterSurface(m_hwnd); }
  HWND Hwnd() const { return m_hwnd; }
  zq::MemorySurface& Surface() { return *m_surface; }
  // Waits until the window of w x h shows `expected` inside `box`.
  bool Shows(const std::vector<uint8_t>& expected, int w, int h, RECT box) {
    return zq_test::WaitFor(
        [&] {
          int pw = 0, ph = 0;
          m_last = m_surface->Pixels(&pw, &ph);
          return pw == w && ph == h && zq_test::MeanDiff(m_last, expected, w, box) < 3.0;
        },
        20000);
  }
  const std::vector<uint8_t>& Last() const { return m_last; }

 private:
  std::shared_ptr<zq::MemorySurface> m_surface;
  HWND m_hwnd;
  std::vector<uint8_t> m_last;
};

// The first wheel turn's zoom around the centre of a kW x kH picture: 117 x 95
// from (30, 25), shown from even edges.
zq_test::Picture ZoomedOnCentre(const zq_test::Picture& ref) {
  const uint8_t* planes[3] = {&ref.y[26 * kW + 30], &ref.u[13 * (kW / 2) + 15], &ref.v[13 * (kW / 2) + 15]};
  const int strides[3] = {kW, kW / 2, kW / 2};
  return zq_test::CropPicture(planes, strides, 118, 94);
}

class KorvaneDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sharp_ = new zq_test::SharpClip(zq_test::MakeSharpClip(kW, kH, kFrames, kGop)); }
  static void TearDownTestSuite() {
    delete sharp_;
    sharp_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(IP_KVW_Init(), 0); }
  void TearDown() override { IP_KVW_ReleaseAll(); }

  static int Open(long port, const VIDEO_MEDIA_INFO& info) {
    return IP_KVW_OpenStream(port, 0, reinterpret_cast<unsigned char*>(const_cast<VIDEO_MEDIA_INFO*>(&info)),
                             sizeof info, 0, 0);
  }
  // Opens the stream and shows it in the window, each picture as soon as it is decoded.
  static void OpenAndPlay(long port, const VIDEO_MEDIA_INFO& info, HWND window, bool fullFill) {
    ASSERT_EQ(Open(port, info), 0);
    ASSERT_EQ(IP_KVW_Play(port, window), 0);
    ASSERT_EQ(IP_KVW_SetFullFillStatus(port, fullFill ? 1 : 0), 0);
    ASSERT_EQ(IP_KVW_SetPlayMode(port, 0), 0);
  }
  // Frame i of the clip as a w x h window with full fill shows it.
  static std::vector<uint8_t> Whole(int i, int w, int h) {
    return zq_test::ScaledInto(sharp_->ref[size_t(i)], w, h, RECT{0, 0, w, h});
  }

  static zq_test::SharpClip* sharp_;
};

zq_test::SharpClip* KorvaneDisplay::sharp_ = nullptr;

std::atomic<int> g_callbackPictures{0};
std::atomic<int> g_callbackWidth{0};

int CountPicture(LONG, char*, LONG, FRAME_INFO* info, void*, LONG) {
  if (info->nType == 1) {
    g_callbackWidth = info->nWidth;
    ++g_callbackPictures;
  }
  return 0;
}

// A decode callback with no window takes the pictures; a window bound after
// it takes them over (the callback is dropped); a callback set after the
// window takes them back.
TEST_F(KorvaneDisplay, WindowAndDecodeCallbackInEitherOrder) {
  const zq_test::Clip& clip = sharp_->clip;
  Window window(kW, kH);
  constexpr long kPort = 41;
  g_callbackPictures = 0;
  ASSERT_EQ(Open(kPort, zq_test::VideoRecord("H264", kW, kH)), 0);
  ASSERT_EQ(IP_KVW_SetDecCallBack(kPort, &CountPicture, nullptr), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, 0), 0);
  ASSERT_EQ(IP_KVW_SetPlayMode(kPort, 0), 0);
  ASSERT_TRUE(PushRange(kPort, clip, 0, kGop));
  ASSERT_TRUE(zq_test::WaitFor([] { return g_callbackPictures.load() == kGop; }, 20000)) << g_callbackPictures;
  EXPECT_EQ(g_callbackWidth.load(), kW);
  EXPECT_EQ(window.Surface().PresentCount(), 0);

  ASSERT_EQ(IP_KVW_Play(kPort, window.Hwnd()), 0);
  ASSERT_TRUE(PushRange(kPort, clip, kGop, 2 * kGop));
  EXPECT_TRUE(window.Shows(Whole(2 * kGop - 1, kW, kH), kW, kH, kWhole));
  EXPECT_EQ(g_callbackPictures.load(), kGop);

  ASSERT_EQ(IP_KVW_SetDecCallBack(kPort, &CountPicture, nullptr), 0);
  ASSERT_TRUE(PushRange(kPort, clip, 2 * kGop, kFrames));
  EXPECT_TRUE(zq_test::WaitFor([] { return g_callbackPictures.load() == 2 * kGop; }, 20000)) << g_callbackPictures;
  EXPECT_TRUE(window.Shows(Whole(2 * kGop - 1, kW, kH), kW, kH, kWhole));  // the window keeps its last
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
}

// Play brings the display back after everything was stopped (IP_KVW_CloseAll)
// and after the host switched the video off.
TEST_F(KorvaneDisplay, PlayAgainAfterCloseAllOrVideoOff) {
  const zq_test::Clip& clip = sharp_->clip;
  Window window(kW, kH);
  constexpr long kPort = 42;
  OpenAndPlay(kPort, zq_test::VideoRecord("H264", kW, kH), window.Hwnd(), false);
  ASSERT_TRUE(PushRange(kPort, clip, 0, kGop));
  ASSERT_TRUE(window.Shows(Whole(kGop - 1, kW, kH), kW, kH, kWhole));

  ASSERT_EQ(IP_KVW_CloseAll(), 0);
  unsigned char* key = const_cast<unsigned char*>(clip.frames[kGop].data.data());
  EXPECT_EQ(IP_KVW_InputVideoData(kPort, key, clip.frames[kGop].data.size(), 1, 0), kUnknownPort);  // stopped
  ASSERT_EQ(IP_KVW_Play(kPort, window.Hwnd()), 0);
  ASSERT_TRUE(PushRange(kPort, clip, kGop, 2 * kGop));
  EXPECT_TRUE(window.Shows(Whole(2 * kGop - 1, kW, kH), kW, kH, kWhole));

  ASSERT_EQ(IP_KVW_SetVideoOn(kPort, 0), 0);
  EXPECT_EQ(IP_KVW_InputVideoData(kPort, key, clip.frames[kGop].data.size(), 1, 0), kUnknownPort);  // video off
  ASSERT_EQ(IP_KVW_Play(kPort, window.Hwnd()), 0);
  ASSERT_TRUE(PushRange(kPort, clip, 2 * kGop, kFrames));
  EXPECT_TRUE(window.Shows(Whole(kFrames - 1, kW, kH), kW, kH, kWhole));
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
}

// An area reaching past the window, and a window shrunk under its area, show
// the picture letterboxed in the part of the area inside the window.
TEST_F(KorvaneDisplay, PlayByAreaKeepsToTheWindow) {
  const zq_test::Clip& clip = sharp_->clip;
  Window window(200, 150);
  constexpr long kPort = 43;
  ASSERT_EQ(Open(kPort, zq_test::VideoRecord("H264", kW, kH)), 0);
  ASSERT_EQ(IP_KVW_PlayByArea(kPort, window.Hwnd(), RECT{100, 50, 900, 700}), 0);
  ASSERT_EQ(IP_KVW_SetPlayMode(kPort, 0), 0);
  ASSERT_TRUE(PushRange(kPort, clip, 0, kGop));
  // 100 x 100 of the area is inside: 176 x 144 keeps its aspect in 100 x 81, on even lines.
  const int last = kGop - 1;
  EXPECT_TRUE(window.Shows(zq_test::ScaledInto(sharp_->ref[last], 200, 150, RECT{100, 60, 200, 140}), 200, 150,
                           RECT{100, 60, 200, 140}));
  EXPECT_LT(zq_test::MeanDiff(window.Last(), std::vector<uint8_t>(window.Last().size(), 0), 200, RECT{0, 0, 100, 150}),
            1.0);  // left of the area nothing is drawn

  window.Surface().Resize(120, 100);  // 20 x 50 of the area is left
  ASSERT_TRUE(PushRange(kPort, clip, kGop, 2 * kGop));
  const RECT box{100, 68, 120, 82};
  EXPECT_TRUE(window.Shows(zq_test::ScaledInto(sharp_->ref[2 * kGop - 1], 120, 100, box), 120, 100, box));
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
}

// With a display area the mouse is measured within it: the wheel zooms in
// around the area's centre, and the motion grid's cells lie over the area.
// Block counts whose product does not fit a grid are refused (the grid in
// force stays), and a title placed at the ends of the int range is clipped.
TEST_F(KorvaneDisplay, MouseAndGridWithinTheDisplayArea) {
  constexpr int kWinW = 300, kWinH = 200;
  constexpr RECT kArea{100, 40, 100 + kW, 40 + kH};  // the picture fills it
  Window window(kWinW, kWinH);
  constexpr long kPort = 48;
  ASSERT_EQ(Open(kPort, zq_test::VideoRecord("H264", kW, kH)), 0);
  ASSERT_EQ(IP_KVW_PlayByArea(kPort, window.Hwnd(), kArea), 0);
  ASSERT_EQ(IP_KVW_SetPlayMode(kPort, 0), 0);
  char title[] = "T";
  ASSERT_EQ(IP_KVW_SetShowTitle(kPort, title, INT_MAX - 3, INT_MAX - 3, 1), 0);

  char grid[] = "0000", ab[] = "ab";
  ASSERT_EQ(IP_KVW_SetMotionDetectConfig(kPort, 2, 2, grid), 0);
  const struct {
    long columns, rows;
  } refused[] = {{3, 6148914691236517206L}, {6148914691236517206L, 3}, {-1, -2}, {0x100000001L, 2}, {LONG_MIN, 0}};
  for (const auto& r : refused) IP_KVW_SetMotionDetectConfig(kPort, r.columns, r.rows, ab);
  char out[8] = {};
  ASSERT_EQ(IP_KVW_GetMotionDetectConfigString(kPort, out), 0);
  EXPECT_STREQ(out, "0000");
  ASSERT_TRUE(PushRange(kPort, sharp_->clip, 0, kGop));
  ASSERT_TRUE(zq_test::WaitFor([&] { return window.Surface().PresentCount() >= kGop; }, 20000));
  // A click at (80, 60) of the area: its top-left cell, where the window's own
  // measure would take the bottom-right one.
  for (UINT msg : {0x201u, 0x202u}) ASSERT_EQ(IP_KVW_InputMouseEvent(kPort, long(msg), 0, At(180, 100)), 0);
  ASSERT_EQ(IP_KVW_GetMotionDetectConfigString(kPort, out), 0);
  EXPECT_STREQ(out, "1000");
  ASSERT_EQ(IP_KVW_SetMotionDetectConfigOn(kPort, 0), 0);
  ASSERT_EQ(IP_KVW_SetShowTitle(kPort, title, 0, INT_MIN, 1), 0);

  // The wheel over the area's centre zooms in on the picture's.
  ASSERT_EQ(IP_KVW_SetZoomRectOn(kPort, 1), 1);
  ASSERT_EQ(IP_KVW_InputMouseEvent(kPort, 0x200, 0, At(188, 112)), 0);
  ASSERT_EQ(IP_KVW_InputMouseEvent(kPort, 0x20A, 0x00780000, At(188, 112)), 0);
  const zq_test::Picture zoomed = ZoomedOnCentre(sharp_->ref[kGop - 1]);
  EXPECT_TRUE(window.Shows(zq_test::ScaledInto(zoomed, kWinW, kWinH, kArea), kWinW, kWinH, kArea));
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
}

// Pictures at most 60 wide or 20 high are not shown, 62 x 22 are; a zoom
// cursor goes back to the arrow when the stream is closed.
TEST_F(KorvaneDisplay, TinyPicturesAndTheCursorAtClose) {
  const struct {
    int w, h;
    bool shown;
  } cases[] = {{64, 20, false}, {60, 48, false}, {62, 22, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    zq_test::VideoClipSpec spec;
    spec.encoder = "mpeg4";
    spec.width = c.w;
    spec.height = c.h;
    spec.frames = 3;
    spec.gop = 3;
    const zq_test::Clip clip = zq_test::EncodeVideo(spec);
    Window window(120, 80);
    constexpr long kPort = 49;
    OpenAndPlay(kPort, zq_test::VideoRecord("MP4V", c.w, c.h), window.Hwnd(), true);
    ASSERT_TRUE(PushRange(kPort, clip, 0, spec.frames));
    if (c.shown) {
      EXPECT_TRUE(zq_test::WaitFor([&] { return window.Surface().PresentCount() >= spec.frames; }, 20000));
      ASSERT_EQ(IP_KVW_SetZoomRectOn(kPort, 1), 1);
      ASSERT_EQ(IP_KVW_InputMouseEvent(kPort, 0x200, 0, At(60, 40)), 0);
      EXPECT_EQ(window.Surface().Cursor(), zq::SurfaceCursor::kZoomIn);
      ASSERT_EQ(IP_KVW_CloseStream(kPort), 0);
      EXPECT_EQ(window.Surface().Cursor(), zq::SurfaceCursor::kArrow);
    } else {
      long waiting = -1;
      ASSERT_TRUE(zq_test::WaitFor([&] { return IP_KVW_GetBufferCount(kPort, &waiting) == 0 && waiting == 0; }));
      zq_test::SleepMs(500);  // what was decoded has reached the display by now
      EXPECT_EQ(window.Surface().PresentCount(), 0);
    }
    EXPECT_EQ(IP_KVW_Stop(kPort), 0);
  }
}

// Zoom turned on before the picture size is known shows the kWhole picture;
// a zoomed part of one picture size falls back to the kWhole picture when the
// stream changes to a smaller size.
TEST_F(KorvaneDisplay, ZoomFollowsThePictureSize) {
  constexpr int kSmallW = 96, kSmallH = 80;
  const zq_test::SharpClip small = zq_test::MakeSharpClip(kSmallW, kSmallH, kGop, kGop);
  Window window(kW, kH);
  constexpr long kPort = 44;
  VIDEO_MEDIA_INFO refused = zq_test::VideoRecord("h264", kW, kH);
  ASSERT_EQ(Open(kPort, refused), -999990);  // the port and its display exist, no size yet
  ASSERT_EQ(IP_KVW_SetZoomRectOn(kPort, 1), 1);
  OpenAndPlay(kPort, zq_test::VideoRecord("H264", kW, kH), window.Hwnd(), true);
  ASSERT_EQ(IP_KVW_GetZoomRectStatus(kPort), 1);
  ASSERT_TRUE(PushRange(kPort, sharp_->clip, 0, kGop));
  ASSERT_TRUE(window.Shows(Whole(kGop - 1, kW, kH), kW, kH, kWhole));

  // The wheel zooms in on the centre.
  ASSERT_EQ(IP_KVW_InputMouseEvent(kPort, 0x200, 0, At(88, 72)), 0);
  ASSERT_EQ(IP_KVW_InputMouseEvent(kPort, 0x20A, 0x00780000, At(88, 72)), 0);
  const zq_test::Picture zoomed = ZoomedOnCentre(sharp_->ref[kGop - 1]);
  ASSERT_TRUE(window.Shows(zq_test::ScaledInto(zoomed, kW, kH, kWhole), kW, kH, kWhole));

  ASSERT_TRUE(PushRange(kPort, small.clip, 0, kGop));
  EXPECT_TRUE(window.Shows(zq_test::ScaledInto(small.ref.back(), kW, kH, kWhole), kW, kH, kWhole));
  int w = 0, h = 0;
  EXPECT_EQ(IP_KVW_GetWidthHeight(kPort, &w, &h), 0);
  EXPECT_EQ(w, kSmallW);
  EXPECT_EQ(h, kSmallH);
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
}

// A description taller than the decoded pictures (1088 lines for 1080, here
// 160 for 144): the display takes the decoded size and keeps it when the
// window is bound again or the stream reopened with the same description,
// also with the zoom on.
TEST_F(KorvaneDisplay, DisplaySizeFollowsTheDecodedPicture) {
  const zq_test::Clip& clip = sharp_->clip;
  Window window(kW, kH);
  constexpr long kPort = 45;
  const VIDEO_MEDIA_INFO tall = zq_test::VideoRecord("H264", kW, 160);
  OpenAndPlay(kPort, tall, window.Hwnd(), true);
  ASSERT_EQ(IP_KVW_SetZoomRectOn(kPort, 3), 3);
  ASSERT_TRUE(PushRange(kPort, clip, 0, kGop));
  ASSERT_TRUE(window.Shows(Whole(kGop - 1, kW, kH), kW, kH, kWhole));
  int w = 0, h = 0;
  EXPECT_EQ(IP_KVW_GetWidthHeight(kPort, &w, &h), 0);
  EXPECT_EQ(h, kH);

  ASSERT_EQ(IP_KVW_Play(kPort, window.Hwnd()), 0);
  ASSERT_TRUE(PushRange(kPort, clip, kGop, 2 * kGop));
  EXPECT_TRUE(window.Shows(Whole(2 * kGop - 1, kW, kH), kW, kH, kWhole));

  ASSERT_EQ(Open(kPort, tall), 0);
  ASSERT_TRUE(PushRange(kPort, clip, 2 * kGop, kFrames));
  EXPECT_TRUE(window.Shows(Whole(kFrames - 1, kW, kH), kW, kH, kWhole));
  EXPECT_EQ(IP_KVW_GetWidthHeight(kPort, &w, &h), 0);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
}

// MPEG-4 pictures of odd width and height in one colour show in that colour
// up to the last line and column.
TEST_F(KorvaneDisplay, OddPictureSizesShowWhole) {
  constexpr int kOddW = 175, kOddH = 143;
  zq_test::VideoClipSpec spec;
  spec.encoder = "mpeg4";
  spec.width = kOddW;
  spec.height = kOddH;
  spec.frames = 5;
  spec.gop = 5;
  spec.draw = [](int, zq_test::Picture& p) {
    std::fill(p.y.begin(), p.y.end(), uint8_t(100));
    std::fill(p.u.begin(), p.u.end(), uint8_t(90));
    std::fill(p.v.begin(), p.v.end(), uint8_t(200));
  };
  const zq_test::Clip clip = zq_test::EncodeVideo(spec);
  Window window(200, 160);
  constexpr long kPort = 46;
  OpenAndPlay(kPort, zq_test::VideoRecord("MP4V", kOddW, kOddH), window.Hwnd(), true);
  ASSERT_TRUE(PushRange(kPort, clip, 0, spec.frames));
  ASSERT_TRUE(zq_test::WaitFor([&] { return window.Surface().PresentCount() >= spec.frames; }, 20000));
  int pw = 0, ph = 0;
  const std::vector<uint8_t> shown = window.Surface().Pixels(&pw, &ph);
  ASSERT_EQ(pw, 200);
  ASSERT_EQ(ph, 160);
  const uint8_t* centre = &shown[(80 * 200 + 100) * 4];
  EXPECT_GT(centre[2], 150);  // red
  EXPECT_LT(centre[1], 100);
  int off = 0;
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x)
      for (int k = 0; k < 3; ++k) off += std::abs(int(shown[(size_t(y) * pw + x) * 4 + k]) - int(centre[k])) > 12;
  EXPECT_EQ(off, 0);
  int w = 0, h = 0;
  EXPECT_EQ(IP_KVW_GetWidthHeight(kPort, &w, &h), 0);
  EXPECT_EQ(w, kOddW);
  EXPECT_EQ(h, kOddH);
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
}

// Pixels of exactly that colour on the one-pixel outline of r.
int OutlinePixels(const std::vector<uint8_t>& shown, int width, RECT r, const uint8_t bgr[3]) {
  int n = 0;
  auto is = [&](int x, int y) { return std::memcmp(&shown[(size_t(y) * width + x) * 4], bgr, 3) == 0; };
  for (int x = r.left; x <= r.right; ++x) n += is(x, r.top) + is(x, r.bottom);
  for (int y = r.top + 1; y < r.bottom; ++y) n += is(r.left, y) + is(r.right, y);
  return n;
}

// The host's window hands its mouse messages on: while the user drags to
// zoom in (red) or out (blue) the window shows the rectangle dragged so far,
// cut to the picture, and it goes with the button.
TEST_F(KorvaneDisplay, ZoomDragShowsItsRectangle) {
  Window window(200, kH);  // full fill: the picture is 176 wide from x = 12
  constexpr long kPort = 47;
  OpenAndPlay(kPort, zq_test::VideoRecord("H264", kW, kH), window.Hwnd(), false);
  zq::SetMouseHandler(window.Hwnd(), [](UINT msg, WPARAM wParam, LPARAM lParam) {
    IP_KVW_InputMouseEvent(kPort, long(msg), unsigned(wParam), long(lParam));
  });
  ASSERT_TRUE(PushRange(kPort, sharp_->clip, 0, kGop));
  const RECT picture{12, 0, 188, kH};
  ASSERT_TRUE(window.Shows(zq_test::ScaledInto(sharp_->ref[kGop - 1], 200, kH, picture), 200, kH, picture));

  constexpr uint8_t kRed[3] = {0, 0, 255}, kBlue[3] = {255, 0, 0};
  const RECT drawn{40, 30, 187, 110};  // dragged from (40, 30) to (195, 110): the right edge stays on the picture
  const int outline = 2 * (drawn.right - drawn.left + 1) + 2 * (drawn.bottom - drawn.top - 1);
  const struct {
    int mode;
    const uint8_t* colour;
  } cases[] = {{1, kRed}, {2, kBlue}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(IP_KVW_SetZoomRectOn(kPort, c.mode), c.mode);
    const std::tuple<UINT, WPARAM, int, int> drag[] = {{zq::WM_MOUSEMOVE, 0, 40, 30},
                                                       {zq::WM_LBUTTONDOWN, 1, 40, 30},
                                                       {zq::WM_MOUSEMOVE, 1, 90, 70},
                                                       {zq::WM_MOUSEMOVE, 1, 195, 110}};  // 1: the left button is down
    for (const auto& [msg, wParam, x, y] : drag)
      ASSERT_TRUE(zq::DispatchMouseEvent(window.Hwnd(), msg, wParam, At(x, y)));
    EXPECT_TRUE(zq_test::WaitFor(
        [&] {
          int pw = 0, ph = 0;
          const std::vector<uint8_t> shown = window.Surface().Pixels(&pw, &ph);
          return pw == 200 && OutlinePixels(shown, pw, drawn, c.colour) == outline;
        },
        20000));
    ASSERT_TRUE(zq::DispatchMouseEvent(window.Hwnd(), zq::WM_LBUTTONUP, 0, At(195, 110)));
    EXPECT_TRUE(zq_test::WaitFor(
        [&] {
          int pw = 0, ph = 0;
          const std::vector<uint8_t> shown = window.Surface().Pixels(&pw, &ph);
          return pw == 200 && OutlinePixels(shown, pw, drawn, c.colour) == 0;
        },
        20000));
  }
  zq::SetMouseHandler(window.Hwnd(), nullptr);
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
}

// A switch from one port to another in the same window: the new port takes
// nothing until its first key frame (a real one, whatever the host flags);
// that frame completes the switch, from then on only the new port is shown
// and the old one takes nothing.
TEST_F(KorvaneDisplay, SwitchVideoCompletesAtTheNextKeyFrame) {
  constexpr int kSmallW = 96, kSmallH = 80;
  const zq_test::SharpClip small = zq_test::MakeSharpClip(kSmallW, kSmallH, kGop, kGop);
  const zq_test::Clip& clip = sharp_->clip;
  Window window(kW, kH);
  constexpr long kOld = 51, kNew = 52;
  OpenAndPlay(kOld, zq_test::VideoRecord("H264", kW, kH), window.Hwnd(), true);
  OpenAndPlay(kNew, zq_test::VideoRecord("H264", kSmallW, kSmallH), window.Hwnd(), true);
  ASSERT_TRUE(PushRange(kOld, clip, 0, kGop));
  ASSERT_TRUE(window.Shows(Whole(kGop - 1, kW, kH), kW, kH, kWhole));

  EXPECT_EQ(IP_KVW_SwitchVideo(kOld, kUnknownPort), kUnknownPort);
  ASSERT_EQ(IP_KVW_SwitchVideo(kOld, kNew), 0);
  const zq_test::EncodedFrame& inter = small.clip.frames[1];
  ASSERT_FALSE(inter.key);
  EXPECT_EQ(IP_KVW_InputVideoData(kNew, const_cast<unsigned char*>(inter.data.data()), inter.data.size(), 0, 0),
            kUnknownPort);  // not switched yet: the new port's video is off
  EXPECT_EQ(IP_KVW_InputVideoData(kNew, const_cast<unsigned char*>(inter.data.data()), inter.data.size(), 1, 0),
            kUnknownPort);  // flagged key, but none: still not switched
  ASSERT_TRUE(PushRange(kOld, clip, kGop, 2 * kGop));
  EXPECT_TRUE(window.Shows(Whole(2 * kGop - 1, kW, kH), kW, kH, kWhole));

  ASSERT_TRUE(PushRange(kNew, small.clip, 0, kGop));  // its key frame first
  EXPECT_TRUE(window.Shows(zq_test::ScaledInto(small.ref.back(), kW, kH, kWhole), kW, kH, kWhole));
  const zq_test::EncodedFrame& key = clip.frames[2 * kGop];
  ASSERT_TRUE(key.key);
  EXPECT_EQ(IP_KVW_InputVideoData(kOld, const_cast<unsigned char*>(key.data.data()), key.data.size(), 1, 0),
            kUnknownPort);  // the old port's video is off now
  EXPECT_EQ(IP_KVW_Stop(kOld), 0);
  EXPECT_EQ(IP_KVW_Stop(kNew), 0);
}

// The platform's 44-byte stream header in front of a frame.
std::vector<uint8_t> InbandHeader(const char* codec, int width, int height, int frameRate) {
  std::vector<uint8_t> h(44, 0);
  const int32_t fields[] = {0x716F7861 /* "axoq" */, 44};
  std::memcpy(h.data(), fields, sizeof fields);
  std::memcpy(&h[8], codec, std::strlen(codec));
  const int32_t video[] = {width, height, 0, frameRate, 0};
  std::memcpy(&h[24], video, sizeof video);
  return h;
}

// A host that describes its stream only in band: the port exists and shows
// in a window, and the header in front of the first key frame opens the
// decoder; later headers in front of frames are passed over.
TEST_F(KorvaneDisplay, StreamOpenedByItsInbandHeader) {
  const zq_test::Clip& clip = sharp_->clip;
  Window window(kW, kH);
  constexpr long kPort = 53;
  unsigned char none[44] = {'x'};
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, none, sizeof none, 0, 0), -999990);  // the port, no description
  ASSERT_EQ(IP_KVW_Play(kPort, window.Hwnd()), 0);
  ASSERT_EQ(IP_KVW_SetFullFillStatus(kPort, 1), 0);
  ASSERT_EQ(IP_KVW_SetPlayMode(kPort, 0), 0);
  const std::vector<uint8_t> header = InbandHeader("H264", kW, kH, 25);
  for (int i = 0; i < kFrames; ++i) {
    zq_test::EncodedFrame f = clip.frames[size_t(i)];
    if (f.key) f.data.insert(f.data.begin(), header.begin(), header.end());
    ASSERT_TRUE(Push(kPort, f)) << i;
    if (i == kGop - 1) {
      ASSERT_TRUE(window.Shows(Whole(i, kW, kH), kW, kH, kWhole));
    }
  }
  EXPECT_TRUE(window.Shows(Whole(kFrames - 1, kW, kH), kW, kH, kWhole));
  int w = 0, h = 0;
  EXPECT_EQ(IP_KVW_GetWidthHeight(kPort, &w, &h), 0);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
}

// The header in front of the first key frame opens the stream on the host's
// input thread while another host thread opens it with its description (a
// host that does both): the one set-up does not race the other, and the port
// shows the stream.
TEST_F(KorvaneDisplay, InbandHeaderBesideAnOpenOnAnotherThread) {
  const zq_test::Clip& clip = sharp_->clip;
  const std::vector<uint8_t> header = InbandHeader("H264", kW, kH, 25);
  for (long port = 60; port < 64; ++port) {
    SCOPED_TRACE(port);
    Window window(kW, kH);
    unsigned char none[44] = {'x'};
    ASSERT_EQ(IP_KVW_OpenStream(port, 0, none, sizeof none, 0, 0), -999990);  // the port, no description
    ASSERT_EQ(IP_KVW_Play(port, window.Hwnd()), 0);
    ASSERT_EQ(IP_KVW_SetPlayMode(port, 0), 0);
    std::atomic<bool> go{false};
    std::thread input([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kFrames; ++i) {
        zq_test::EncodedFrame f = clip.frames[size_t(i)];
        if (f.key) f.data.insert(f.data.begin(), header.begin(), header.end());
        if (!Push(port, f)) return;
      }
    });
    VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", kW, kH);
    go = true;
    EXPECT_EQ(IP_KVW_OpenStream(port, 0, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0), 0);
    input.join();
    EXPECT_TRUE(window.Shows(Whole(kFrames - 1, kW, kH), kW, kH, kWhole));
    EXPECT_EQ(IP_KVW_Stop(port), 0);
  }
}

// A title in the host's code page shows its own glyphs, whatever the language:
// Chinese, Korean and Polish look as pango lays them out with its font
// fallback (here in the black bar above a letterboxed picture).
TEST_F(KorvaneDisplay, TitlesShowTheirOwnGlyphsInEveryLanguage) {
  const struct {
    unsigned codepage;
    const char* text;
  } cases[] = {{936, "Cam 1 \xE6\xB5\x8B\xE8\xAF\x95"},
               {949, "\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC 1"},
               {1250, "\xC5\x81\xC3\xB3\x64\xC5\xBA \xC4\x85\xC4\x99"}};
  constexpr int kWinW = 300, kWinH = 400, kBar = 76;  // the picture is 245 rows from row 77
  Window window(kWinW, kWinH);
  constexpr long kPort = 54;
  OpenAndPlay(kPort, zq_test::VideoRecord("H264", kW, kH), window.Hwnd(), false);
  int next = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codepage);
    int unknown = -1;
    const zq_test::InkMask expected = zq_test::PangoRedText(c.text, 16, &unknown);
    ASSERT_EQ(unknown, 0) << "no installed font has every glyph";
    const std::optional<std::string> host = zq::ConvertCodePage(c.text, 65001, c.codepage);
    ASSERT_TRUE(host);
    setenv("ZQ_ANSI_CODEPAGE", std::to_string(c.codepage).c_str(), 1);
    std::string title = *host;
    ASSERT_EQ(IP_KVW_SetShowTitle(kPort, title.data(), 10, 8, 1), 0);
    double difference = 1;
    const bool shown = zq_test::WaitFor(
        [&] {
          if (!Push(kPort, sharp_->clip.frames[size_t(next++ % kFrames)])) return false;
          int w = 0, h = 0;
          const std::vector<uint8_t> px = window.Surface().Pixels(&w, &h);
          if (w != kWinW || h != kWinH) return false;
          difference = zq_test::InkDifference(zq_test::RedInk(px, kWinW, 0, 0, kWinW, kBar), expected);
          return difference < 0.1;
        },
        20000);
    EXPECT_TRUE(shown) << "differing share " << difference;
  }
  unsetenv("ZQ_ANSI_CODEPAGE");
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
}

}  // namespace
