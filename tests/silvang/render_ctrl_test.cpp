// The render control on an in-memory window surface and SDL's dummy sound driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "platform/surface.h"
#include "silvang/render/color_convert.h"
#include "silvang/render/media_render_ctrl.h"
#include "tests/common/solid_picture.h"
#include "tests/common/test_clips.h"
#include "tests/silvang/full_screen_site.h"

using namespace silvang;

namespace {

struct Owner : CRenderOwner {
  std::string capture;
  std::vector<std::pair<int, std::string>> events;
  int draws = 0;
  void DrawTitleAndIcons(HWND, const TitleOverlay& o, uint8_t* frame, int w, int h) override {
    ++draws;
    silvang::DrawTitleAndIcons(frame, w, h, o);
  }
  std::vector<HWND> barWindows;
  void MoveControlBars(HWND window) override { barWindows.push_back(window); }
  int BottomMargin() override { return 0; }
  std::string CaptureDir() override { return capture; }
  void PostPlayerEvent(int code, const std::string& text) override { events.emplace_back(code, text); }
  std::vector<UINT> mouse;
  std::vector<WPARAM> mouseW;
  void FireMouseEvent(long, UINT msg, WPARAM w, LPARAM) override {
    mouse.push_back(msg);
    mouseW.push_back(w);
  }
  struct Posted {
    UINT msg;
    WPARAM w;
    LPARAM l;
    bool operator==(const Posted&) const = default;
  };
  std::vector<Posted> posted;
  void PostMouseMessage(UINT msg, WPARAM w, LPARAM l) override { posted.push_back({msg, w, l}); }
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
      for (int c = 0; c < 3; ++c)
        diff += std::abs(int(px[(y * 704 + 176 + x) * 4 + c]) - int(ref[(y * 352 + x) * 4 + c]));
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

// Pictures of odd sizes fill the window to its last column and row, after a
// picture of another colour was shown: the back surface's last chroma column
// and row are written too.
TEST(SilvangRenderCtrl, OddPictureSizesReachTheLastColumnAndRow) {
  using namespace zq_test;
  for (const auto& size : {std::pair{161, 121}, std::pair{175, 131}, std::pair{353, 289}, std::pair{354, 290}}) {
    const int w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Fixture f(w, h);
    f.ctrl.SetFullFillStatus(1);
    const auto p = Video(w, h);
    int out = 1;
    f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
    ASSERT_EQ(out, 0);
    for (const Yuv colour : {kSentinelColour, kPictureColour}) {
      const auto rec = SolidRecord(w, h, colour, 0, true);
      f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
      ASSERT_EQ(out, 0);
    }
    int fw, fh;
    const auto px = f.surface->Pixels(&fw, &fh);
    ASSERT_EQ(fw, w);
    ASSERT_EQ(fh, h);
    EXPECT_EQ(WrongPixels(px.data(), w * 4, 4, RECT{0, 0, w, h}, Bt601(kPictureColour), 3), "");
  }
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
  // The JPEG image chooses the file: written as JPEG; not saved (the bitmap under the
  // JPEG name); not made at all (a BMP file).
  struct Case {
    int jpeg;  // -2: the real encoder
    const char* ending;
    bool bitmap;
  } cases[] = {{-2, ".jpg", false}, {1, ".jpg", true}, {-1, ".bmp", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jpeg);
    char t[] = "/tmp/silvang_snap_XXXXXX";
    const std::string dir = mkdtemp(t);
    Fixture f(352, 288);
    f.owner.capture = dir;
    if (c.jpeg != -2) f.ctrl.SetJpegWriter([&c](const std::string&, const uint8_t*, int, int, int) { return c.jpeg; });
    const auto p = Video(352, 288);
    int out;
    f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
    EXPECT_EQ(f.ctrl.SnapShot(f.id, 0, nullptr), 0);
    EXPECT_TRUE(f.ctrl.SnapshotFiles().empty());
    f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
    const auto files = f.ctrl.SnapshotFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(dir + "/capimg_", 0), 0u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), c.ending);
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 54u);
    if (c.bitmap) {
      // "BM", 54 header bytes and the rows of 32-bit pixels, bottom row first.
      const size_t image = 288 * 352 * 4;
      EXPECT_EQ(bytes[0], 'B');
      EXPECT_EQ(bytes[1], 'M');
      EXPECT_EQ(bytes.size(), 54 + image);
      uint32_t size, width, height;
      std::memcpy(&size, &bytes[2], 4);
      std::memcpy(&width, &bytes[18], 4);
      std::memcpy(&height, &bytes[22], 4);
      EXPECT_EQ(size, 54 + image);
      EXPECT_EQ(width, 352u);
      EXPECT_EQ(height, 288u);
      EXPECT_EQ(bytes[28], 32);
    } else {
      EXPECT_EQ(bytes[0], 0xFF);
      EXPECT_EQ(bytes[1], 0xD8);  // JPEG
    }
    ASSERT_EQ(f.owner.events.size(), 1u);
    EXPECT_EQ(f.owner.events[0], std::make_pair(7, files[0]));
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

// A new folder the control's snapshots of 352 x 288 pictures go into.
std::string SnapshotsIntoNewFolder(Fixture& f) {
  char t[] = "/tmp/silvang_snap_XXXXXX";
  const std::string dir = mkdtemp(t);
  f.owner.capture = dir;
  const auto p = Video(352, 288);
  int out;
  f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
  return dir;
}

// A snapshot whose name is taken (another of the same second, or another
// control's in a shared folder) gets the next free "-1" name: the file at the
// name is kept, and the new picture is written and told all the same.
TEST(SilvangRenderCtrl, SnapshotNeverReplacesAFile) {
  const auto pic = OnePicture();
  const auto rec = Record(pic);
  Fixture f(352, 288);
  int out;
  const std::string dir = SnapshotsIntoNewFolder(f);
  // The names of this second and the next few are taken.
  std::vector<std::string> taken;
  for (int ahead = 0; ahead < 5; ++ahead) {
    std::time_t when = std::time(nullptr) + ahead;
    std::tm local{};
    localtime_r(&when, &local);
    char name[300];
    std::snprintf(name, sizeof name, "%s/capimg_%04d%02d%02d%02d%02d%02d_%08ld.jpg", dir.c_str(), local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, f.id);
    std::ofstream(name) << "keep";
    taken.push_back(name);
  }
  f.ctrl.SnapShot(f.id, 0, nullptr);
  f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
  ASSERT_EQ(f.ctrl.SnapshotFiles().size(), 1u);
  const std::string made = f.ctrl.SnapshotFiles()[0];
  EXPECT_EQ(made.substr(made.size() - 6), "-1.jpg");
  EXPECT_GT(std::filesystem::file_size(made), 100u);
  ASSERT_EQ(f.owner.events.size(), 1u);
  EXPECT_EQ(f.owner.events[0], std::make_pair(7, made));
  for (const auto& name : taken) {
    std::ifstream in(name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep") << name;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A page that snapshots on a timer: every picture is written and told, and
// the control remembers only the newest names, not one per snapshot for ever.
TEST(SilvangRenderCtrl, SnapshotNamesKeptAreBounded) {
  const auto pic = OnePicture();
  const auto rec = Record(pic);
  Fixture f(352, 288);
  int out;
  const std::string dir = SnapshotsIntoNewFolder(f);
  f.ctrl.SetJpegWriter([](const std::string&, const uint8_t*, int, int, int) { return -1; });  // small BMPs
  const size_t taken = CMediaRenderCtrl::kKeptSnapshotNames + 5;
  for (size_t i = 0; i < taken; ++i) {
    f.ctrl.SnapShot(f.id, 0, nullptr);
    f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
  }
  ASSERT_EQ(f.owner.events.size(), taken);
  const auto kept = f.ctrl.SnapshotFiles();
  ASSERT_EQ(kept.size(), CMediaRenderCtrl::kKeptSnapshotNames);
  EXPECT_EQ(kept.back(), f.owner.events.back().second);
  EXPECT_EQ(kept.front(), f.owner.events[taken - kept.size()].second);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, taken);
  std::system(("rm -rf '" + dir + "'").c_str());
}

bool IsRed(const uint8_t* q) { return q[2] > 150 && q[1] < 90 && q[0] < 90; }
// Pixels of the colour in a box of the frame.
int CountIn(const std::vector<uint8_t>& px, int w, int l, int t, int r, int b, bool (*is)(const uint8_t*)) {
  int n = 0;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) n += is(&px[(static_cast<size_t>(y) * w + x) * 4]);
  return n;
}

TEST(SilvangRenderCtrl, TitleLinesAndIconsAreDrawnOverThePicture) {
  const auto pic = OnePicture();
  const auto rec = Record(pic);
  Fixture f(352, 288);
  const auto p = Video(352, 288);
  int out;
  f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
  // A flat grey picture, so that only the overlay is red.
  auto grey = rec;
  ASSERT_GT(grey.size(), 16u);
  std::memset(grey.data() + 16, 128, grey.size() - 16);
  auto show = [&] {
    f.ctrl.DisplayFrame(f.id, grey.data(), static_cast<int>(grey.size()), nullptr, &out);
    int w, h;
    return f.surface->Pixels(&w, &h);
  };
  f.ctrl.SetShowTitle(f.id, "CAM one", 100, 50, 1, &out);
  EXPECT_EQ(CountIn(show(), 352, 0, 0, 352, 288, IsRed), 0);  // no line ends with "\r\n"
  f.ctrl.SetShowTitle(f.id, "CAM one\r\nsecond\r\nnot drawn", 100, 50, 1, &out);
  auto px = show();
  EXPECT_GT(CountIn(px, 352, 100, 50, 170, 70, IsRed), 10);  // the first line
  EXPECT_GT(CountIn(px, 352, 100, 70, 170, 90, IsRed), 10);  // the second, 20 pixels lower
  EXPECT_EQ(CountIn(px, 352, 0, 90, 352, 288, IsRed), 0);    // text after the last break
  f.ctrl.SetShowTitle(f.id, nullptr, 0, 0, 0, &out);
  EXPECT_EQ(CountIn(show(), 352, 0, 0, 352, 288, IsRed), 0);

  // Icons of bits 0 and 3 at x 0 and 20 (the next drawn icon), none at 40.
  f.ctrl.SetShowICO(f.id, 0x9, 200, &out);
  px = show();
  auto notGrey = [](const uint8_t* q) { return std::abs(q[0] - q[1]) > 40 || std::abs(q[1] - q[2]) > 40; };
  EXPECT_EQ(CountIn(px, 352, 2, 202, 14, 214, notGrey), 12 * 12);
  EXPECT_EQ(CountIn(px, 352, 22, 202, 34, 214, notGrey), 12 * 12);
  EXPECT_EQ(CountIn(px, 352, 40, 200, 60, 216, notGrey), 0);
  EXPECT_EQ(f.owner.draws, 3);  // not called while neither title nor icons are shown
}

// The page's title is kept to 255 bytes: whole lines, then what fits of the
// next with its break, never a part of a character.
TEST(SilvangRenderCtrl, LongTitlesKeepTheLinesThatFitWholeCharacters) {
  const std::string zhong = "\xE4\xB8\xAD";  // 3 bytes
  auto times = [](const std::string& s, int n) {
    std::string r;
    while (n-- > 0) r += s;
    return r;
  };
  const std::string line = times(zhong, 12) + "\r\n";  // 38 bytes
  struct Case {
    const char* name;
    std::string text, kept;
  };
  const Case cases[] = {
      {"fits", times(line, 6), times(line, 6)},
      {"inside a character", times(line, 8), times(line, 6) + times(zhong, 8) + "\r\n"},
      {"between its break", std::string(254, 'a') + "\r\nb\r\n", std::string(253, 'a') + "\r\n"},
      {"after a break", std::string(252, 'a') + "\r\n" + times(zhong, 2) + "\r\n", std::string(252, 'a') + "\r\n"},
      {"tail not drawn", times(line, 6) + times(zhong, 20), times(line, 6) + times(zhong, 9)},
      {"one long line", times(zhong, 100) + "\r\n", times(zhong, 84) + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kept = BoundTitle(c.text, 255);
    EXPECT_LE(kept.size(), 255u);
    EXPECT_EQ(kept, c.kept);
  }
}

bool IsGreen(const uint8_t* q) { return q[1] > 150 && q[0] < 120 && q[2] < 120; }

TEST(SilvangRenderCtrl, StatusPaintingWritesItsText) {
  struct Case {
    int state;
    int textLeft;  // where the text starts, -1 for none
  } cases[] = {{0, -1}, {1, 320 - 40}, {4, -1}, {12, 320 - 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const auto px = StatusFrame(c.state, 640, 360);
    ASSERT_EQ(px.size(), 640u * 360 * 4);
    const int all = CountIn(px, 640, 0, 0, 640, 360, IsGreen);
    if (c.textLeft < 0) {
      EXPECT_EQ(std::count(px.begin(), px.end(), 0), static_cast<long>(px.size()));
      continue;
    }
    EXPECT_GT(all, 20);
    EXPECT_EQ(CountIn(px, 640, c.textLeft, 180, 640, 200, IsGreen), all);  // from (w/2 - n, h/2) down
  }
  EXPECT_TRUE(StatusFrame(1, 0, 10).empty());
}

TEST(SilvangRenderCtrl, FullScreenMovesThePictureToTheSitesWindowAndBack) {
  const auto pic = OnePicture();
  const auto rec = Record(pic);
  Fixture f(352, 288);
  const auto p = Video(352, 288);
  int out = 0;
  f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
  EXPECT_EQ(f.ctrl.SetFullScreen(1, &out), 1);  // no site: nothing done
  silvang_test::FullScreenSite site;
  f.ctrl.SetFullScreenSite(&site);
  site.refuse = true;
  EXPECT_EQ(f.ctrl.SetFullScreen(1, &out), 1);
  EXPECT_FALSE(f.ctrl.IsFullScreen());
  site.refuse = false;
  // A second switch while one is under way changes nothing.
  int inner = 0;
  site.whileCreating = [&] { inner = f.ctrl.SetFullScreen(0, &out); };
  out = 0;
  EXPECT_EQ(f.ctrl.SetFullScreen(1, &out), 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(inner, 1);
  EXPECT_TRUE(f.ctrl.IsFullScreen());
  EXPECT_EQ(f.ctrl.FullScreenWindow(), site.window);
  EXPECT_FALSE(site.controlShown);
  EXPECT_EQ(f.owner.barWindows, std::vector<HWND>{site.window});
  // The focus click at the window's centre is posted as the full-screen window's press and
  // release, wParam 255; the page hears of it when the control takes them.
  const LPARAM centre = (300 << 16) | 400;
  EXPECT_EQ(f.owner.posted, (std::vector<Owner::Posted>{{0x601, 255, centre}, {0x602, 255, centre}}));
  EXPECT_TRUE(f.owner.mouse.empty());

  const int before = f.surface->PresentCount();
  f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
  EXPECT_EQ(f.surface->PresentCount(), before);
  // A new set-up names the control's window again: the picture stays in full screen.
  f.ctrl.SetDisplayWindow(f.hwnd);
  f.ctrl.ClearVideoParam();
  f.ctrl.SetVideoParam(f.id, &p, sizeof p, &out);
  const int fullBefore = site.full->PresentCount();
  f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
  EXPECT_EQ(f.surface->PresentCount(), before);
  EXPECT_GT(site.full->PresentCount(), fullBefore);
  int w, h;
  const auto px = site.full->Pixels(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(f.ctrl.HorizontalMargin(), (800 - 352 * 600 / 288) / 2);
  // The full-screen window's mouse reaches the page.
  f.owner.mouse.clear();
  f.ctrl.OnFullScreenMouse(0x600, 0, 0);
  EXPECT_EQ(f.owner.mouse, std::vector<UINT>{0x600});

  // A double click goes back; the control's window shows again, black.
  f.ctrl.OnLButtonDblClk(0x603, 0, 0);
  EXPECT_FALSE(f.ctrl.IsFullScreen());
  EXPECT_EQ(f.ctrl.FullScreenWindow(), 0);
  EXPECT_EQ(site.destroyed, 1);
  EXPECT_TRUE(site.controlShown);
  EXPECT_EQ(f.owner.barWindows.back(), f.hwnd);
  const auto back = f.surface->Pixels(&w, &h);
  EXPECT_EQ(std::count(back.begin(), back.end(), 0), static_cast<long>(back.size()));
  f.ctrl.DisplayFrame(f.id, rec.data(), static_cast<int>(rec.size()), nullptr, &out);
  EXPECT_EQ(f.surface->PresentCount(), before + 2);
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
  EXPECT_FALSE(f.ctrl.IsSoundPaused());  // applied at once: the queued sound plays on
  f.ctrl.SetSoundOn(f.id, 1, &out);
  EXPECT_FALSE(f.ctrl.IsSoundPaused());  // on already: nothing to start again
  f.ctrl.SetSoundOn(f.id, 0, &out);
  f.ctrl.SetSoundOn(f.id, 1, &out);
  EXPECT_TRUE(f.ctrl.IsSoundPaused());  // on again: the next write starts the sound afresh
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
  f.ctrl.DoZoomAction(0x20A, 0xFF880000, 0);         // wheel back grows it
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
