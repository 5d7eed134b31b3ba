// The render control and presenter on an in-memory surface: layout, icons,
// callbacks, QR reports, device counters, snapshots and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/codepage.h"
#include "platform/surface.h"
#include "player/render/media_render_ctrl.h"
#include "player/render/overlay.h"
#include "render_fixtures.h"
#include "tests/common/solid_picture.h"

namespace zqplayer {
namespace {

// Counts device creations and fails locks or presents on request; shows frames on the surface.
class CountingBackend : public CSurfaceBackend {
 public:
  struct Counts {
    int creates = 0;
    bool lock_ok = true;
    bool lost = false;
  };
  explicit CountingBackend(Counts* c) : c_(c) {}
  int CreateDevice(HWND) override {
    ++c_->creates;
    return 0;
  }
  void ReleaseDevice() override {}
  bool LockSurface() override { return c_->lock_ok; }
  bool UnlockSurface() override { return true; }
  PresentResult Present(HWND window, std::vector<uint8_t>& frame, int w, int h) override {
    return c_->lost ? kDeviceLost : CSurfaceBackend::Present(window, frame, w, h);
  }

 private:
  Counts* c_;
};

struct SurfaceFixture : testing::Test {
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(400, 400);
  HWND hwnd = zq::RegisterSurface(surface);
  ~SurfaceFixture() override { zq::UnregisterSurface(hwnd); }
};

VIDEO_MEDIA_INFO Video(int w, int h, int depth = kDisplayDepth) {
  VIDEO_MEDIA_INFO v{};
  std::strcpy(v.szCodecName, "H264");
  v.nWidth = w;
  v.nHeight = h;
  v.nColorFormat = depth;
  v.nFrameRate = 25;
  return v;
}

struct CtrlFixture : SurfaceFixture {
  FakeOwner owner;
  CMediaRenderCtrl ctrl;
  LONG id = 0;
  void SetUp() override {
    ctrl.SetOwner(&owner);
    ctrl.SetWindow(hwnd);
    ctrl.Add(L"ZqPlayer", &id);
  }
  int Describe(int w, int h, int depth = kDisplayDepth) {
    const VIDEO_MEDIA_INFO v = Video(w, h, depth);
    int r = 99;
    ctrl.SetVideoParam(id, &v, sizeof v, &r);
    return r;
  }
  int Draw(std::vector<uint8_t>& rec) {
    PLAYER_FRAME_INFO info{1, 0, 40.0};
    int r = 99;
    ctrl.DisplayFrame(id, rec.data(), static_cast<int>(rec.size()), &info, 16, &r);
    return r;
  }
};

TEST_F(CtrlFixture, LetterboxedPictureOnSurface) {
  ASSERT_EQ(Describe(352, 288), 0);
  auto rec = MakeRecord(352, 288);
  ASSERT_EQ(Draw(rec), 0);
  int w = 0, h = 0;
  const std::vector<uint8_t> px = surface->Pixels(&w, &h);
  ASSERT_EQ(w, 400);
  ASSERT_EQ(h, 400);
  const RECT t = ctrl.Target();
  EXPECT_EQ(t.top, 36);
  EXPECT_EQ(t.bottom, 362);
  auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; };
  for (int y : {0, 35, 362, 399}) EXPECT_EQ(at(200, y)[0] + at(200, y)[1] + at(200, y)[2], 0) << y;
  EXPECT_NE(std::memcmp(at(10, 100), at(300, 100), 3), 0);  // gradient, not uniform
  EXPECT_EQ(at(200, 200)[3], 255);
}

// The cell as the presenter leaves it, at every width: the picture's colour
// over the whole target and black around it, whatever the surface handed
// back (frames of an earlier, larger picture of another colour), scaled or
// not, whole or letterboxed, zoomed or not.
TEST_F(CtrlFixture, EveryPixelOfTheTargetAtEveryWidth) {
  using namespace zq_test;
  const Bgr want = Bt601(kPictureColour);
  for (int h : {1, 3, 37, 120})
    for (int w : TargetWidths()) {
      surface->Resize(w, h);
      struct Shown {
        int pw, ph;
        bool fill;
        bool zoom;
      };
      const Shown shown[] = {{w, std::max(h, 2), true, false},
                             {2 * w, 2 * h, true, false},
                             {352, 288, true, false},
                             {352, 288, false, false},
                             {352, 288, true, true}};
      for (const Shown& s : shown) {
        if (s.pw < 61 || s.ph < 21) continue;  // no display for pictures that small
        SCOPED_TRACE(testing::Message() << "cell " << w << "x" << h << ", picture " << s.pw << "x" << s.ph
                                        << (s.fill ? " filled" : " letterboxed") << (s.zoom ? ", zoomed" : ""));
        // Both of the surface's buffers hold the earlier picture.
        ctrl.SetFullFillStatus(1);
        ASSERT_EQ(Describe(704, 576), 0);
        for (int i = 0; i < 2; ++i) {
          auto earlier = SolidRecord(704, 576, kSentinelColour);
          ASSERT_EQ(Draw(earlier), 0);
        }
        ctrl.SetFullFillStatus(s.fill ? 1 : 0);
        ASSERT_EQ(Describe(s.pw, s.ph), 0);
        int r = 0;
        if (s.zoom) {
          ctrl.SetZoomRectOn(id, 1, &r);
          ASSERT_EQ(ctrl.SetZoomRect(3, 5, s.pw - 9, s.ph - 11), 0);
        }
        auto rec = SolidRecord(s.pw, s.ph, kPictureColour);
        ASSERT_EQ(Draw(rec), 0);
        ctrl.SetZoomRectOn(id, 0, &r);
        int fw = 0, fh = 0;
        const std::vector<uint8_t> px = surface->Pixels(&fw, &fh);
        ASSERT_EQ(fw, w);
        ASSERT_EQ(fh, h);
        const RECT t = ctrl.Target();
        const int tw = t.right - t.left, th = t.bottom - t.top;
        if (tw < 1 || th < 1) continue;  // nothing to show in a sliver of a cell
        // The picture's first samples become its shown mark (0): the pixels they reach are left out.
        const RECT mark{t.left, t.top, t.left + 4 + 4 * ((tw + s.pw - 1) / s.pw),
                        t.top + 4 + 4 * ((th + s.ph - 1) / s.ph)};
        // libswscale's fast linear filter rounds a uniform picture a few steps off where it shrinks it a lot.
        const bool scaled = s.pw != tw && s.pw != 2 * tw;
        EXPECT_EQ(WrongPixels(px.data(), w * 4, 4, t, want, scaled ? 10 : 3, s.zoom ? RECT{} : mark), "");
        const Bgr black{0, 0, 0};
        for (const RECT& outside : {RECT{0, 0, w, t.top}, RECT{0, t.bottom, w, h}, RECT{0, t.top, t.left, t.bottom},
                                    RECT{t.right, t.top, w, t.bottom}})
          EXPECT_EQ(WrongPixels(px.data(), w * 4, 4, outside, black, 0), "") << "beside the target";
      }
    }
}

TEST_F(CtrlFixture, RefusalsAndTinyPictures) {
  EXPECT_EQ(Describe(704, 576, 16), -3);
  EXPECT_EQ(Describe(0, 576), -2);
  const VIDEO_MEDIA_INFO v = Video(352, 288);
  int r = 0;
  ctrl.SetVideoParam(id + 1000, &v, sizeof v, &r);
  EXPECT_EQ(r, -4);
  ctrl.SetVideoParam(id, &v, 535, &r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(Describe(60, 480), 0);
  EXPECT_EQ(ctrl.Width(), 0);
  auto rec = MakeRecord(60, 480);
  EXPECT_EQ(Draw(rec), -1);
  EXPECT_EQ(Describe(640, 20), 0);
  EXPECT_EQ(ctrl.Width(), 0);
}

TEST_F(CtrlFixture, BadPicturesNeverCrash) {
  ASSERT_EQ(Describe(353, 289), 0);  // odd sizes
  auto rec = MakeRecord(353, 289);
  EXPECT_EQ(Draw(rec), 0);
  std::vector<uint8_t> shortrec(rec.begin(), rec.begin() + rec.size() / 2);
  EXPECT_EQ(Draw(shortrec), -1);
  CPresentedPicture shown;
  EXPECT_EQ(ctrl.DrawFrame(nullptr, 100, 0, 0, &shown), -1);
  auto bad = MakeRecord(353, 289);
  const int32_t zero = 0;
  std::memcpy(bad.data(), &zero, 4);  // Y stride 0
  EXPECT_EQ(Draw(bad), -1);
  surface->Resize(0, 0);  // a hidden window keeps its last layout
  EXPECT_EQ(Draw(rec), 0);
}

// The icons go on what is shown, at its top right, and never into the decoded
// picture, which the decode callback and the recordings get.
TEST_F(CtrlFixture, IconStripShownAtTopRightOnly) {
  surface->Resize(704, 576);
  ASSERT_EQ(Describe(704, 576), 0);
  auto rec = MakeRecord(704, 576);
  const auto before = rec;
  ASSERT_EQ(Draw(rec), 0);
  int w = 0, h = 0;
  const std::vector<uint8_t> plain = surface->Pixels(&w, &h);
  ctrl.SetShowICO(1, 1, 1, 0);
  ASSERT_EQ(Draw(rec), 0);
  EXPECT_EQ(ctrl.OverlayWidth(), 32);
  EXPECT_EQ(ctrl.OverlayHeight(), 16);
  EXPECT_EQ(rec, before);
  const std::vector<uint8_t> with_icons = surface->Pixels(&w, &h);
  ASSERT_EQ(with_icons.size(), plain.size());
  int changed = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      if (std::memcmp(&with_icons[(static_cast<size_t>(r) * w + c) * 4], &plain[(static_cast<size_t>(r) * w + c) * 4],
                      3) != 0) {
        ++changed;
        ASSERT_LT(r, 17);
        ASSERT_GE(c, 668);
      }
  EXPECT_GT(changed, 0);
  ctrl.SetShowICO(1, 0, 0, 0);
  auto rec2 = MakeRecord(704, 576);
  Draw(rec2);
  EXPECT_EQ(ctrl.OverlayWidth(), 0);
}

// The icons of a picture far larger than its window: the strip, 16 screen
// pixels high, would be many times the picture; it is made no larger than the
// picture, and the discs still show where the whole strip puts them: a sample
// well inside a disc takes its colour, one well outside every disc is left.
TEST_F(CtrlFixture, IconStripOfALargePictureInATinyWindowIsBoundedByThePicture) {
  struct Case {
    int pw, ph, cw, ch;
  } cases[] = {{1920, 1080, 32, 12}, {1920, 1080, 4, 2}, {3840, 2160, 40, 10}, {704, 576, 704, 576}};
  const IconStrip strip = MakeIconStrip(true, false, true);  // record (red) and talk (white)
  const double centres[] = {31.5, 66 + 31.5};
  const int disc_y[] = {81, 235};  // BT.601 luma of pure red and of white
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " in " << c.cw << "x" << c.ch);
    surface->Resize(c.cw, c.ch);
    ASSERT_EQ(Describe(c.pw, c.ph), 0);
    ctrl.SetShowICO(1, 1, 1, 0);
    auto decoded = MakeRecord(c.pw, c.ph);
    const auto before = decoded;
    ASSERT_EQ(Draw(decoded), 0);
    EXPECT_EQ(decoded, before);
    // What is shown: the picture with the control's overlay on it.
    auto rec = decoded;
    {
      uint8_t* y = rec.data() + 16;
      uint8_t* v = y + static_cast<size_t>(c.pw) * c.ph;
      uint8_t* u = v + static_cast<size_t>(c.pw / 2) * (c.ph / 2);
      BlendOverlay(y, v, u, c.pw, c.pw / 2, c.pw / 2, c.pw, c.ph, ctrl.OverlayYuv().data(), ctrl.OverlayWidth(),
                   ctrl.OverlayHeight());
    }
    EXPECT_GT(ctrl.OverlayWidth(), 0);
    EXPECT_LE(ctrl.OverlayWidth(), c.pw);
    EXPECT_LE(ctrl.OverlayHeight(), c.ph);
    // Where the whole strip lies: its size for this target, its right edge 2 samples from the picture's.
    const RECT t = ctrl.Target();
    int nw = 0, nh = 0;
    ASSERT_TRUE(StripOverlaySize(strip.width, strip.height, c.pw, c.ph, t.right - t.left, t.bottom - t.top, &nw, &nh));
    const int left = c.pw - nw - 2;
    int inside = 0;
    for (int r = 0; r < c.ph; r += 5)
      for (int x = std::max(left, 1); x < c.pw - 2; x += 5) {
        const double sx = (x - left + 0.5) * strip.width / nw, sy = (r + 0.5) * strip.height / nh;
        double nearest = 1e9;
        int disc = 0;
        for (int i = 0; i < 2; ++i) {
          const double d = std::hypot(sx - centres[i], sy - 31.5) - 28.0;
          if (std::abs(d) < std::abs(nearest)) nearest = d, disc = i;
        }
        const size_t at = 16 + static_cast<size_t>(r) * c.pw + x;
        if (nearest < -8) {
          ++inside;
          ASSERT_NEAR(rec[at], disc_y[disc], 12) << "row " << r << " column " << x;
        } else if (nearest > 8) {
          ASSERT_EQ(rec[at], before[at]) << "row " << r << " column " << x;
        }
      }
    EXPECT_EQ(inside > 0, c.cw != 4) << "the 4 x 2 window sees only the strip's dark corner";
  }
}

struct Seen {
  int calls = 0;
  FRAME_INFO info{};
  const char* data = nullptr;
  std::vector<std::string> texts;
};

int OnDecoded(LONG, char* data, LONG, FRAME_INFO* info, void* user, LONG) {
  auto* s = static_cast<Seen*>(user);
  ++s->calls;
  s->info = *info;
  s->data = data;
  return 0;
}

int OnQr(LONG, const char* text, void* user) {
  static_cast<Seen*>(user)->texts.push_back(text);
  return 0;
}

TEST_F(CtrlFixture, DecodeCallbackGetsFrameInfo) {
  Seen seen;
  owner.dec = OnDecoded;
  owner.dec_user = &seen;
  ASSERT_EQ(Describe(352, 288), 0);
  auto rec = MakeRecord(352, 288);
  Draw(rec);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.data, reinterpret_cast<const char*>(rec.data()));
  EXPECT_EQ(seen.info.nWidth, 352);
  EXPECT_EQ(seen.info.nHeight, 288);
  EXPECT_EQ(seen.info.nFrameRate, 25);
  EXPECT_EQ(seen.info.nType, 1);
  owner.stream = 30;
  Draw(rec);
  EXPECT_EQ(seen.info.nFrameRate, 30);
  owner.measured = 12;
  Draw(rec);
  EXPECT_EQ(seen.info.nFrameRate, 12);
}

TEST_F(CtrlFixture, QrCodeReportedOncePerNewText) {
  Seen seen;
  owner.qr_on = true;
  owner.qr = OnQr;
  owner.qr_user = &seen;
  ASSERT_EQ(Describe(352, 288), 0);
  auto with = [&](const std::string& text) {
    auto rec = MakeRecord(352, 288, 0, 16);  // strides wider than the picture
    if (!text.empty()) DrawQr(rec, 352, 288, text, 200);
    Draw(rec);
  };
  with("SN-0001");
  with("SN-0001");
  with("");  // no code: nothing, last text kept
  with("SN-0001");
  with("SN-0002");
  with("SN-0001");
  EXPECT_EQ(seen.texts, (std::vector<std::string>{"SN-0001", "SN-0002", "SN-0001"}));
}

// A code seen while the callbacks are held (a set-up under way) is not lost:
// it is reported with the next picture that shows it once they are free.
TEST_F(CtrlFixture, QrCodeSeenWhileCallbacksAreHeldIsReportedAfterwards) {
  Seen seen;
  owner.qr_on = true;
  owner.qr_user = &seen;
  ASSERT_EQ(Describe(352, 288), 0);
  auto rec = MakeRecord(352, 288, 0, 16);
  DrawQr(rec, 352, 288, "SN-0003", 200);
  owner.qr = nullptr;  // held
  Draw(rec);
  EXPECT_TRUE(seen.texts.empty());
  owner.qr = OnQr;
  Draw(rec);
  Draw(rec);
  EXPECT_EQ(seen.texts, std::vector<std::string>{"SN-0003"});
}

// The scan reads the picture to its last column at every width: a code that
// ends there is read.
TEST_F(CtrlFixture, QrCodeAtThePicturesRightEdgeIsRead) {
  Seen seen;
  owner.qr_on = true;
  owner.qr = OnQr;
  owner.qr_user = &seen;
  const std::vector<int> widths = {251, 315, 531, 694, 695, 955};
  for (int w : widths) {
    ASSERT_EQ(Describe(w, 240), 0);
    auto rec = MakeRecord(w, 240, 0, 5);
    DrawQr(rec, w, 240, "SN-" + std::to_string(w), 200, w - 200);
    Draw(rec);
  }
  ASSERT_EQ(seen.texts.size(), widths.size());
  for (size_t i = 0; i < widths.size(); ++i) EXPECT_EQ(seen.texts[i], "SN-" + std::to_string(widths[i]));
}

TEST_F(CtrlFixture, SnapshotsServedByNextPictures) {
  const std::string dir = ::testing::TempDir() + "/ctrl_snaps";
  std::filesystem::remove_all(dir);
  ASSERT_EQ(Describe(352, 288), 0);
  int r = 0;
  ctrl.SetPlayOn(id, 0, &r);
  EXPECT_EQ(ctrl.SnapShot(id, 2, zq::Utf8ToWideLenient(dir).c_str()), 1);
  EXPECT_EQ(ctrl.SnapShot(id + 1000, 2, L"x"), 0);
  ctrl.SetPlayOn(id, 1, &r);
  auto rec = MakeRecord(352, 288);
  Draw(rec);
  EXPECT_EQ(ctrl.SnapShot(id, 0, nullptr), 0);  // same folder
  Draw(rec);
  Draw(rec);  // no request left
  int bmp = 0, yuv = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("YUV_352x288_", 0) == 0) {
      ++yuv;
      EXPECT_EQ(e.file_size(), 352u * 288 * 3 / 2);
    } else if (name.rfind("Pic_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".bmp") {
      ++bmp;
      EXPECT_EQ(e.file_size(), 54u + 352 * 4 * 288);
    }
  }
  EXPECT_EQ(bmp, 1);
  EXPECT_EQ(yuv, 1);
}

TEST_F(CtrlFixture, MotionGridAndSoundBufferSizes) {
  BSTR grid = nullptr;
  ctrl.GetMotionDetectConfigString(id, &grid);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(std::wstring(grid), std::wstring(48, L'1'));
  std::free(grid);
  int r = 0;
  ctrl.SetMotionDetectConfig(id, 22, 18, std::wstring(396, L'0').c_str(), &r);
  EXPECT_EQ(r, 0);
  ctrl.SetMotionDetectConfig(id, 22, 18, std::wstring(395, L'1').c_str(), &r);
  EXPECT_EQ(r, -2);
  ctrl.GetMotionDetectConfigString(id, &grid);
  EXPECT_EQ(std::wstring(grid), std::wstring(396, L'0'));
  std::free(grid);
  struct Case {
    const char* name;
    int bytes;
  } cases[] = {{"aac", 61440},       {"MPEG4-GENERIC", 61440}, {"mpeg4-generic", 61440}, {"PCMU", 20480},
               {"MP4A-LATM", 61440}, {"PCMA", 20480},          {"g711", 20480},          {"L16", 20480}};
  for (const Case& c : cases) {
    AUDIO_MEDIA_INFO a{};
    std::strcpy(a.szCodecName, c.name);
    a.nSampleRate = 8000;
    a.nBitsPerSample = 16;
    a.nChannels = 1;
    ctrl.SetAudioParam(id, &a, sizeof a, &r);
    EXPECT_EQ(ctrl.SoundBufferSize(), c.bytes) << c.name;
  }
}

TEST_F(CtrlFixture, ZoomCursorOnOwnWindowOnly) {
  ASSERT_EQ(Describe(704, 576), 0);
  int r = 0;
  ctrl.SetZoomRectOn(id, 1, &r);
  EXPECT_EQ(r, 1);
  ctrl.InputMouseEvent(zq::WM_MOUSEMOVE, 0, MAKELONG(10, 10));
  EXPECT_EQ(surface->Cursor(), zq::SurfaceCursor::kZoomIn);
  LONG out = 0;
  ctrl.Remove(id, &out);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(surface->Cursor(), zq::SurfaceCursor::kArrow);
}

struct PresenterFixture : SurfaceFixture {
  CountingBackend::Counts counts;
  CVideoRender render{nullptr, std::make_unique<CountingBackend>(&counts)};
  std::vector<uint8_t> rec = MakeRecord(352, 288);
  int Present(const MEDIA_ENTRY* entry = nullptr, RECT target = {0, 0, 400, 400}) {
    BYTE* base = rec.data() + 16;
    BYTE* planes[3] = {base, base + 352 * 288, base + 352 * 288 + 176 * 144};
    const int strides[3] = {352, 176, 176};
    const RECT src{0, 0, 352, 288};
    return render.DisplayYUVBuffer(planes, strides, &src, &target, entry);
  }
  // Makes the entry show a zoom drag (level 1) from one window point to another.
  static void Drag(MEDIA_ENTRY& entry, POINT from, POINT to) {
    entry.zoom.level = 1;
    entry.zoom.dragging = 1;
    entry.zoom.sx = from.x;
    entry.zoom.sy = from.y;
    entry.zoom.last = to;
  }
};

TEST_F(PresenterFixture, LockFailuresRebuildAfterLimit) {
  ASSERT_EQ(render.InitDirectXDraw(hwnd, 352, 288), 0);
  EXPECT_EQ(render.InitDirectXDraw(hwnd, 352, 288), -9999998);
  counts.lock_ok = false;
  for (int i = 0; i < 250; ++i) Present();
  EXPECT_EQ(counts.creates, 1);
  Present();
  EXPECT_EQ(counts.creates, 2);
  EXPECT_EQ(render.LockFailures(), 0);
  EXPECT_EQ(render.LockFailureLimit(), 300);
  for (int i = 0; i < 300; ++i) Present();
  EXPECT_EQ(counts.creates, 2);
  Present();
  EXPECT_EQ(counts.creates, 3);
}

TEST_F(PresenterFixture, LostDeviceRebuildAfter250) {
  ASSERT_EQ(render.InitDirectXDraw(hwnd, 352, 288), 0);
  counts.lost = true;
  for (int i = 0; i < 250; ++i) Present();
  EXPECT_EQ(counts.creates, 1);
  EXPECT_EQ(render.DeviceLostCount(), 250);
  Present();
  EXPECT_EQ(counts.creates, 2);
  EXPECT_EQ(render.DeviceLostCount(), 0);
}

TEST_F(PresenterFixture, RefusesMissingWindowAndHeldLock) {
  EXPECT_EQ(render.InitDirectXDraw(0, 352, 288), -9999999);
  EXPECT_EQ(render.InitDirectXDraw(hwnd + 100000, 352, 288), -9999999);
  EXPECT_EQ(Present(), -1);
}

TEST_F(PresenterFixture, ZoomFeedbackFrameClampedToTarget) {
  surface->Resize(640, 480);
  ASSERT_EQ(render.InitDirectXDraw(hwnd, 352, 288), 0);
  MEDIA_ENTRY entry;
  Drag(entry, {500, 400}, {20, 30});
  Present(&entry, RECT{40, 0, 600, 480});
  int w = 0, h = 0;
  const std::vector<uint8_t> px = surface->Pixels(&w, &h);
  ASSERT_EQ(w, 640);
  auto red = [&](int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return p[2] == 255 && p[1] == 0 && p[0] == 0;
  };
  EXPECT_TRUE(red(41, 30));
  EXPECT_TRUE(red(41, 399));
  EXPECT_TRUE(red(499, 30));
  EXPECT_TRUE(red(500, 100));
  EXPECT_TRUE(red(300, 400));
  EXPECT_FALSE(red(40, 100));
  EXPECT_FALSE(red(300, 29));
  EXPECT_FALSE(red(300, 100));
}

// The surface hands back earlier frames, trimmed to their pixels: what the
// last picture did not draw is black again, not an earlier picture or frame.
TEST_F(PresenterFixture, EarlierFramesLeaveNoTrace) {
  ASSERT_EQ(render.InitDirectXDraw(hwnd, 352, 288), 0);
  MEDIA_ENTRY entry;
  Drag(entry, {390, 390}, {5, 5});
  Present(&entry);
  const RECT small{10, 20, 10 + 176, 20 + 144};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Present(nullptr, small), 0);
    int w = 0, h = 0;
    const std::vector<uint8_t> px = surface->Pixels(&w, &h);
    ASSERT_EQ(w, 400);
    for (const POINT at : {POINT{5, 100}, POINT{300, 5}, POINT{390, 200}, POINT{200, 390}, POINT{300, 300}}) {
      const uint8_t* p = &px[(static_cast<size_t>(at.y) * w + at.x) * 4];
      EXPECT_EQ(p[0] + p[1] + p[2], 0) << "frame " << i << " at " << at.x << "," << at.y;
    }
  }
}

// Gamma changes what is shown, never the decoded picture, however often it is presented.
TEST_F(PresenterFixture, GammaMapsWhatIsShownNotThePicture) {
  ASSERT_EQ(render.InitDirectXDraw(hwnd, 352, 288), 0);
  std::fill(rec.begin() + 16, rec.begin() + 16 + 352 * 288, uint8_t{64});
  std::fill(rec.begin() + 16 + 352 * 288, rec.end(), uint8_t{128});
  const std::vector<uint8_t> decoded = rec;
  const RECT whole{0, 0, 352, 288};
  ASSERT_EQ(Present(nullptr, whole), 0);
  int w = 0, h = 0;
  const uint8_t plain = surface->Pixels(&w, &h)[(100 * w + 100) * 4];
  render.SetGamma(2.0, 1);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Present(nullptr, whole), 0);
    EXPECT_EQ(rec, decoded);
    // Y 64 maps to 127: grey 64 shows as about 56, grey 127 as about 129.
    const uint8_t mapped = surface->Pixels(&w, &h)[(100 * w + 100) * 4];
    EXPECT_LT(plain, 70);
    EXPECT_GT(mapped, 120) << "present " << i;
  }
}

// An exact 2:1 target takes the one-pass path: each pixel is its 2x2 luma
// box with the picture's own U and V (not swapped), the letterbox stays black.
TEST_F(PresenterFixture, HalfSizeTargetShowsBoxedPixels) {
  ASSERT_EQ(render.InitDirectXDraw(hwnd, 352, 288), 0);
  const std::vector<uint8_t> original = rec;
  const RECT t{10, 20, 10 + 176, 20 + 144};
  ASSERT_EQ(Present(nullptr, t), 0);
  int w = 0, h = 0;
  const std::vector<uint8_t> px = surface->Pixels(&w, &h);
  ASSERT_EQ(w, 400);
  const uint8_t* y = original.data() + 16;
  int worst = 0;
  for (int row = 0; row < 144; ++row)
    for (int x = 0; x < 176; ++x) {
      const int sum = y[2 * row * 352 + 2 * x] + y[2 * row * 352 + 2 * x + 1] + y[(2 * row + 1) * 352 + 2 * x] +
                      y[(2 * row + 1) * 352 + 2 * x + 1];
      const double c = 1.164383 * (sum / 4.0 - 16), u = 110 - 128, v = 140 - 128;
      const double want[3] = {c + 2.017232 * u, c - 0.391762 * u - 0.812968 * v, c + 1.596027 * v};
      const uint8_t* p = &px[(static_cast<size_t>(t.top + row) * w + t.left + x) * 4];
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, static_cast<int>(std::lround(std::abs(p[k] - std::clamp(want[k], 0.0, 255.0)))));
      ASSERT_EQ(p[3], 255);
    }
  EXPECT_LE(worst, 1);
  for (const POINT at : {POINT{9, 100}, POINT{186, 100}, POINT{50, 19}, POINT{50, 164}}) {
    const uint8_t* p = &px[(static_cast<size_t>(at.y) * w + at.x) * 4];
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << at.x << "," << at.y;
  }
}

}  // namespace
}  // namespace zqplayer
