// The render control on an in-memory window surface and SDL's dummy sound driver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/surface.h"
#include "silvang/render/color_convert.h"
#include "silvang/render/media_render_ctrl.h"
#include "tests/common/test_clips.h"

using namespace silvang;

namespace {

struct Owner : CRenderOwner {
  std::string capture;
  std::vector<std::pair<int, std::string>> events;
  int draws = 0;
  void DrawTitleAndIcons(HWND) override { ++draws; }
  int BottomMargin() override { return 0; }
  std::string CaptureDir() override { return capture; }
  void PostPlayerEvent(int code, const std::string& text) override { events.emplace_back(code, text); }
  std::vector<UINT> mouse;
  void FireMouseEvent(long, UINT msg, WPARAM, LPARAM) override { mouse.push_back(msg); }
};

VIDEO_STREAM_PARAM Video(int w, int h, int colors = 32) {
  VIDEO_STREAM_PARAM p{};
  std::strcpy(p.codec, "H264");
  p.width = w;
  p.height = h;
  p.colors = colors;
  p.framerate = 25;
  return p;
}

// A decoded picture record of a packed picture.
std::vector<uint8_t> Record(const zq_test::Picture& p) {
  const int32_t s[4] = {p.width, p.width / 2, p.width / 2, 0};
  std::vector<uint8_t> r(16);
  std::memcpy(r.data(), s, 16);
  r.insert(r.end(), p.y.begin(), p.y.end());
  r.insert(r.end(), p.v.begin(), p.v.end());
  r.insert(r.end(), p.u.begin(), p.u.end());
  return r;
}

struct Fixture {
  std::shared_ptr<zq::MemorySurface> surface;
  HWND hwnd;
  Owner owner;
  CMediaRenderCtrl ctrl{&owner};
  long id;
  Fixture(int w, int h) : surface(std::make_shared<zq::MemorySurface>(w, h)), hwnd(zq::RegisterSurface(surface)) {
    ctrl.SetDisplayWindow(hwnd);
    id = ctrl.Add("Video");
  }
  ~Fixture() { zq::UnregisterSurface(hwnd); }
};

zq_test::Picture OnePicture() {
  const auto clip = zq_test::EncodeVideo("libx264", 352, 288, 1, 1);
  return zq_test::DecodeDirect("h264", clip).at(0);
}

TEST(SilvangRenderCtrl, VideoRecordChecks) {
  Fixture f(352, 288);
  struct Case {
    long id;
    VIDEO_STREAM_PARAM p;
    int length, expect;
    bool display;
  } cases[] = {
      {f.id + 1, Video(352, 288), 312, -4, false}, {f.id, Video(0, 288), 312, -2, false},
      {f.id, Video(352, 0), 312, -3, false},       {f.id, Video(352, 288, 24), 312, -3, false},
      {f.id, Video(352, 288), 311, -1, false},     {f.id, Video(160, 120), 312, 0, false},
      {f.id, Video(161, 121), 312, 0, true},
  };
  for (const auto& c : cases) {
    int out = 99;
    f.ctrl.SetVideoParam(c.id, &c.p, c.length, &out);
    EXPECT_EQ(out, c.expect) << c.p.width << "x" << c.p.height << " bits " << c.p.colors;
    EXPECT_EQ(f.ctrl.HasDisplay(), c.display) << c.p.width;
  }
  int out = 0;
  f.ctrl.SetVideoParam(f.id, nullptr, 312, &out);
  EXPECT_EQ(out, -1);
}

TEST(SilvangRenderCtrl, FramesKeepTheirAspectWithBlackBars) {
  const auto pic = OnePicture();
  const auto rec = Record(pic);
  std::vector<uint8_t> ref(352 * 288 * 4);
  YV12ToRGB32(ref.data(), 352 * 4, pic.y.data(), pic.u.data(), pic.v.data(), 352, 176, 352, 288, false);

  Fixture f(704, 288);
  const auto p = Video(352, 288);
  int out = 1;
  f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
  ASSERT_EQ(out, 0);
  f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(f.ctrl.HorizontalMargin(), 176);
  EXPECT_EQ(f.ctrl.VerticalMargin(), 0);
  int w, h;
  const auto px = f.surface->Pixels(&w, &h);
  ASSERT_EQ(w, 704);
  double diff = 0;
  for (int y = 0; y < 288; ++y)
    for (int x = 0; x < 352; ++x)
      for (int c = 0; c < 3; ++c) diff += std::abs(int(px[(y * 704 + 176 + x) * 4 + c]) - int(ref[(y * 352 + x) * 4 + c]));
  EXPECT_LT(diff / (352 * 288 * 3), 3.0);
  EXPECT_EQ(px[(100 * 704 + 10) * 4 + 1], 0);  // the left bar

  // Stretched: no bars.
  f.ctrl.SetFullFillStatus(1);
  f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
  EXPECT_EQ(f.ctrl.HorizontalMargin(), 0);
  // A wrong id or a stopped display takes nothing.
  f.ctrl.DisplayFrame(f.id + 1, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
  EXPECT_EQ(out, -1);
}

TEST(SilvangRenderCtrl, GridEditingOutlinesCellsInRed) {
  const auto pic = OnePicture();
  const auto rec = Record(pic);
  Fixture f(352, 288);
  const auto p = Video(352, 288);
  int out;
  f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
  f.ctrl.SetMotionDetectConfig(f.id, 4, 4, "1000000000000000", &out);
  ASSERT_EQ(out, 0);
  f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
  int w, h;
  const auto px = f.surface->Pixels(&w, &h);
  auto red = [&](int x, int y) {
    const uint8_t* q = &px[(y * w + x) * 4];
    return q[2] > 150 && q[1] < 90 && q[0] < 90;
  };
  EXPECT_TRUE(red(1, 1));      // the picture's border
  EXPECT_TRUE(red(87, 40));    // the right edge of the first cell (88 pixels wide)
  EXPECT_FALSE(red(175, 40));  // the second cell is "0"
}

TEST(SilvangRenderCtrl, SnapshotIsWrittenWithTheNextFrame) {
  const auto pic = OnePicture();
  const auto rec = Record(pic);
  char t[] = "/tmp/silvang_snap_XXXXXX";
  const std::string dir = mkdtemp(t);
  Fixture f(352, 288);
  f.owner.capture = dir;
  const auto p = Video(352, 288);
  int out;
  f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
  EXPECT_EQ(f.ctrl.SnapShot(f.id, 0, nullptr), 0);
  EXPECT_TRUE(f.ctrl.SnapshotFiles().empty());
  f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
  const auto files = f.ctrl.SnapshotFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind(dir + "/capimg_", 0), 0u);
  std::ifstream in(files[0], std::ios::binary);
  EXPECT_EQ(in.get(), 0xFF);
  EXPECT_EQ(in.get(), 0xD8);  // JPEG
  ASSERT_EQ(f.owner.events.size(), 1u);
  EXPECT_EQ(f.owner.events[0], std::make_pair(7, files[0]));
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(SilvangRenderCtrl, SoundFollowsOnOffAndPause) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  Fixture f(352, 288);
  AUDIO_STREAM_PARAM a{};
  std::strcpy(a.codec, "PCMU");
  a.samplerate = 8000;
  a.bitspersample = 16;
  a.channels = 1;
  int out = 1;
  f.ctrl.SetAudioParam(f.id, &a, sizeof a, &out);
  EXPECT_EQ(out, 0);
  f.ctrl.SetAudioParam(f.id + 1, &a, sizeof a, &out);
  EXPECT_EQ(out, -1);
  std::vector<uint8_t> pcm(640, 0);
  f.ctrl.PlayAudio(f.id, pcm.data(), 640, nullptr, &out);
  EXPECT_EQ(out, -1);  // sound off
  EXPECT_TRUE(f.ctrl.IsSoundPaused());
  f.ctrl.SetSoundOn(f.id, 1, &out);
  f.ctrl.GetSoundOn(f.id, &out);
  EXPECT_EQ(out, 1);
  f.ctrl.PlayAudio(f.id, pcm.data(), 640, nullptr, &out);
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(f.ctrl.IsSoundPaused());
  f.ctrl.SetSoundVolume(f.id, 50, &out);
  EXPECT_TRUE(f.ctrl.IsSoundPaused());  // the next write applies the volume
  f.ctrl.Stop(&out);
  EXPECT_EQ(out, -1);
  f.ctrl.GetSoundOn(f.id, &out);
  EXPECT_EQ(out, 0);
}

LPARAM Point(int x, int y) { return static_cast<LPARAM>((y << 16) | (x & 0xFFFF)); }

TEST(SilvangZoom, WheelShrinksAboutThePointerUntil40) {
  Fixture f(640, 360);
  const auto p = Video(1280, 720);
  int out;
  f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
  f.ctrl.SetZoomRectOn(1, &out);
  EXPECT_EQ(out, 1);
  f.ctrl.DoZoomAction(0x200, 0, Point(320, 180));  // the pointer, at the centre
  f.ctrl.DoZoomAction(0x20A, 0x00780000, 0);       // wheel forward
  RECT z = f.ctrl.ZoomRect();                      // x, y, width, height
  EXPECT_EQ(z.right, 853);
  EXPECT_EQ(z.bottom, 479);
  EXPECT_EQ(z.left, 640 - 853 / 2);
  for (int i = 0; i < 20; ++i) f.ctrl.DoZoomAction(0x20A, 0x00780000, 0);
  z = f.ctrl.ZoomRect();
  EXPECT_LE(z.right, 60);
  const RECT before = z;
  f.ctrl.DoZoomAction(0x20A, 0x00780000, 0);
  EXPECT_EQ(f.ctrl.ZoomRect().right, before.right);  // no smaller once at 40 or less
  f.ctrl.DoZoomAction(0x20A, 0xFF880000, 0);        // wheel back grows it
  EXPECT_GT(f.ctrl.ZoomRect().right, before.right);
  EXPECT_EQ(f.ctrl.SetZoomRectOn(7, &out), 0);
  EXPECT_EQ(out, 0);
}

TEST(SilvangZoom, RectangleStaysInsideThePicture) {
  Fixture f(640, 360);
  const auto p = Video(1280, 720);
  int out;
  f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
  EXPECT_EQ(f.ctrl.OnZoomChange(1200, 700, 200, 100), 0);
  RECT z = f.ctrl.ZoomRect();
  EXPECT_EQ(z.left, 1080);
  EXPECT_EQ(z.top, 620);
  EXPECT_EQ(f.ctrl.OnZoomChange(-10, 0, 1400, 100), -1);
  EXPECT_EQ(f.ctrl.OnZoomChange(0, -10, 100, 800), -2);
  EXPECT_EQ(f.ctrl.ZoomRect().left, 1080);  // not stored
  // Pan: dragging left by a quarter of the window moves the view right by a quarter of the rectangle.
  f.ctrl.SetZoomRectOn(3, &out);  // from off: the whole picture
  EXPECT_EQ(f.ctrl.ZoomRect().right, 1280);
  f.ctrl.OnZoomChange(0, 0, 640, 360);
  f.ctrl.DoZoomAction(0x201, 0, Point(400, 100));
  f.ctrl.DoZoomAction(0x200, 0, Point(240, 100));
  f.ctrl.DoZoomAction(0x202, 0, Point(240, 100));
  z = f.ctrl.ZoomRect();
  EXPECT_EQ(z.left, 160);
  EXPECT_EQ(z.top, 0);
}

TEST(SilvangZoom, GridCellsToggleByClick) {
  Fixture f(400, 300);
  const auto p = Video(400, 300);
  int out;
  f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
  EXPECT_EQ(f.ctrl.GetMotionDetectConfigString(f.id).size(), 48u);  // the default, never drawn
  f.ctrl.SetMotionDetectConfig(f.id, 4, 4, "123", &out);
  EXPECT_EQ(out, -2);
  f.ctrl.SetMotionDetectConfig(f.id + 1, 4, 4, "0000000000000000", &out);
  EXPECT_EQ(out, -1);
  f.ctrl.SetMotionDetectConfig(f.id, 4, 4, "0000000000000000", &out);
  EXPECT_EQ(out, 0);
  f.ctrl.OnLButtonUp(0x202, 0, Point(150, 100));  // column 1, row 1 (100 x 75 cells)
  EXPECT_EQ(f.ctrl.GetMotionDetectConfigString(f.id), "0000010000000000");
  f.ctrl.OnLButtonUp(0x202, 0, Point(150, 100));
  EXPECT_EQ(f.ctrl.GetMotionDetectConfigString(f.id), "0000000000000000");
  f.ctrl.OnLButtonUp(0x202, 0, Point(100, 100));  // on a cell edge: nothing
  EXPECT_EQ(f.ctrl.GetMotionDetectConfigString(f.id), "0000000000000000");
  EXPECT_EQ(f.ctrl.GetMotionDetectConfigString(f.id + 1), "");
  f.ctrl.OnRButtonUp(0x205, 0, 0);
  f.ctrl.OnLButtonDblClk(0x203, 0, 0);
  EXPECT_EQ(f.owner.mouse, (std::vector<UINT>{0x205, 0x203}));
}

}  // namespace
