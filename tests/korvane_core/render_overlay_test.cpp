// What the render control adds to the pictures it shows on an in-memory
// surface (the status icons, the title, the snapshot files), and a picture
// shown in a window less than half its height.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/decoded_picture.h"
#include "korvane/render/display_geometry.h"
#include "korvane/render/media_render_ctrl.h"
#include "platform/clock.h"
#include "platform/surface.h"
#include "tests/common/solid_picture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A decoded-picture record: the top half luma `top`, the bottom half `bottom`, neutral chroma.
std::vector<uint8_t> Picture(int w, int h, uint8_t top = 128, uint8_t bottom = 128) {
  std::vector<uint8_t> rec(size_t(DecodedPictureLength(w, w / 2, w / 2, h)), 128);
  const int32_t strides[4] = {w, w / 2, w / 2, 0};
  std::memcpy(rec.data(), strides, sizeof strides);
  for (int row = 0; row < h; ++row) std::memset(&rec[16 + size_t(row) * w], row < h / 2 ? top : bottom, size_t(w));
  return rec;
}

// '#' in the pattern stands for one digit.
bool Fits(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
  return true;
}

struct Bgr {
  int b, g, r;
};

class Screen {
 public:
  Screen(int w, int h)
      : m_surface(std::make_shared<zq::MemorySurface>(w, h)), m_window(zq::RegisterSurface(m_surface)) {}
  ~Screen() { zq::UnregisterSurface(m_window); }
  HWND Window() const { return m_window; }
  // Reads the last presented frame.
  void Grab() { m_pixels = m_surface->Pixels(&m_w, &m_h); }
  std::vector<uint8_t> Pixels(int* w, int* h) { return m_surface->Pixels(w, h); }
  Bgr At(int x, int y) const {
    const uint8_t* p = &m_pixels[(size_t(y) * m_w + x) * 4];
    return {p[0], p[1], p[2]};
  }
  int CountRed(int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, m_h); ++y)
      for (int x = std::max(left, 0); x < std::min(right, m_w); ++x) {
        const Bgr c = At(x, y);
        n += c.r > 150 && c.g < 100 && c.b < 100;
      }
    return n;
  }

 private:
  std::shared_ptr<zq::MemorySurface> m_surface;
  HWND m_window;
  std::vector<uint8_t> m_pixels;
  int m_w = 0, m_h = 0;
};

enum class Colour { kGrey, kRed, kBlue, kWhite };

bool Is(const Bgr& c, Colour want) {
  switch (want) {
    case Colour::kGrey:
      return std::abs(c.r - 128) < 12 && std::abs(c.g - 128) < 12 && std::abs(c.b - 128) < 12;
    case Colour::kRed:
      return c.r > 180 && c.g < 80 && c.b < 80;
    case Colour::kBlue:
      return c.b > 180 && c.r < 80 && c.g < 80;
    case Colour::kWhite:
      return c.r > 200 && c.g > 200 && c.b > 200;
  }
  return false;
}

// The icons that are on sit side by side in the order record, sound, talk, 24
// window pixels high at the top of the picture, right-aligned 2 picture pixels
// from its right edge; the picture shows through everywhere else.
TEST(KorvaneRenderOverlay, StatusIconsSitAtTheTopRightOfThePicture) {
  struct Case {
    int vw, vh, cw, ch;
    bool record, talk, sound;
    std::vector<Colour> icons;  // left to right
  };
  const Case cases[] = {
      {320, 240, 320, 240, true, false, false, {Colour::kRed}},
      {640, 480, 320, 240, true, true, true, {Colour::kRed, Colour::kBlue, Colour::kWhite}},
      {352, 288, 400, 400, false, true, true, {Colour::kBlue, Colour::kWhite}},  // letterboxed, bars above and below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.vw << "x" << c.vh << " in " << c.cw << "x" << c.ch);
    Screen screen(c.cw, c.ch);
    CMediaRenderCtrl render;
    ASSERT_EQ(render.SetWindow(screen.Window(), nullptr), 0);
    render.SetVideoSize(c.vw, c.vh);
    render.SetStatusIcons(c.record, c.talk, c.sound);
    const std::vector<uint8_t> pic = Picture(c.vw, c.vh);
    ASSERT_EQ(render.Show(pic.data(), int(pic.size())), 0);
    screen.Grab();

    const RECT dst = DestinationRect(c.cw, c.ch, c.vw, c.vh, false);
    const double scale = 24.0 / 64;  // icon pixels to window pixels
    const int n = int(c.icons.size());
    const double right = dst.right - 2.0 * (dst.right - dst.left) / c.vw;
    const double left = right - (66 * n - 2) * scale;
    const int y = dst.top + 12;
    for (int i = 0; i < n; ++i) {
      const int x = int(left + (66 * i + 32) * scale);
      EXPECT_TRUE(Is(screen.At(x, y), c.icons[size_t(i)])) << "icon " << i << " at " << x << "," << y;
    }
    EXPECT_TRUE(Is(screen.At(int(left) - 6, y), Colour::kGrey));
    EXPECT_TRUE(Is(screen.At(int(left + 32 * scale), dst.top + 30), Colour::kGrey));

    render.SetStatusIcons(false, false, false);
    ASSERT_EQ(render.Redraw(), 0);
    screen.Grab();
    EXPECT_TRUE(Is(screen.At(int(left + 32 * scale), y), Colour::kGrey));
  }
}

// A window less than half the picture's height shows every other line of the
// whole picture: its bright top half above, its dark bottom half below.
TEST(KorvaneRenderOverlay, SmallWindowShowsEveryOtherLineOfTheWholePicture) {
  Screen screen(320, 200);
  CMediaRenderCtrl render;
  ASSERT_EQ(render.SetWindow(screen.Window(), nullptr), 0);
  render.SetVideoSize(640, 480);
  const std::vector<uint8_t> pic = Picture(640, 480, 235, 16);
  ASSERT_EQ(render.Show(pic.data(), int(pic.size())), 0);
  screen.Grab();
  const RECT dst = DestinationRect(320, 200, 640, 480, false);
  const int mid = (dst.left + dst.right) / 2;
  EXPECT_GT(screen.At(mid, dst.top + 10).g, 230);
  EXPECT_LT(screen.At(mid, dst.bottom - 10).g, 20);
}

// Every pixel of the picture's rectangle at every width, whole, letterboxed,
// zoomed or in a display area of a larger window: the picture's colour after
// an earlier, larger picture of another colour filled the window, black around.
TEST(KorvaneRenderOverlay, EveryPixelOfThePictureAtEveryWidth) {
  using namespace zq_test;
  const zq_test::Bgr want = Bt601(kPictureColour);
  for (int h : {2, 3, 37, 120})
    for (int w : TargetWidths()) {
      if (w < 2) continue;  // no frame for a window narrower than 2 pixels
      struct Layout {
        bool fill, zoom, area, native;  // native: the picture as large as its rectangle (odd edges come in by one)
      };
      for (const Layout l :
           {Layout{true, false, false, false}, Layout{false, false, false, false}, Layout{true, true, false, false},
            Layout{true, false, true, false}, Layout{true, false, false, true}}) {
        const int pw = l.native ? w & ~1 : 352, ph = l.native ? h & ~1 : 288;
        if (pw <= 60 || ph <= 20) continue;  // pictures that small are not shown
        SCOPED_TRACE(testing::Message() << w << "x" << h << (l.fill ? " filled" : " letterboxed")
                                        << (l.zoom ? ", zoomed" : "") << (l.area ? ", in an area" : "") << ", picture "
                                        << pw << "x" << ph);
        // The area lies 5 pixels from the left, 2 from the top, 4 from the right and 2 from the bottom.
        const int cw = l.area ? w + 9 : w, ch = l.area ? h + 4 : h;
        const RECT area{5, 2, 5 + w, 2 + h};
        Screen screen(cw, ch);
        CMediaRenderCtrl render;
        ASSERT_EQ(render.SetWindow(screen.Window(), l.area ? &area : nullptr), 0);
        render.SetFullFillStatus(1);
        render.SetVideoSize(704, 576);
        for (int i = 0; i < 2; ++i) {
          const std::vector<uint8_t> earlier = SolidRecord(704, 576, kSentinelColour);
          ASSERT_EQ(render.Show(earlier.data(), int(earlier.size())), 0);
        }
        render.SetFullFillStatus(l.fill ? 1 : 0);
        render.SetVideoSize(pw, ph);
        if (l.zoom) {
          render.Zoom().SetZoomRectOn(1);
          ASSERT_EQ(render.Zoom().SetZoomRect(3, 5, 300, 240), 0);
        }
        RECT t = DestinationRect(w, h, pw, ph, l.fill);
        if (l.area) t = RECT{t.left + area.left, t.top + area.top, t.right + area.left, t.bottom + area.top};
        const bool empty = t.right <= t.left || t.bottom <= t.top;
        const std::vector<uint8_t> pic = SolidRecord(pw, ph, kPictureColour);
        ASSERT_EQ(render.Show(pic.data(), int(pic.size())), empty ? -1 : 0);
        if (empty) continue;  // nothing to show in a sliver of a window
        int fw = 0, fh = 0;
        const std::vector<uint8_t> px = screen.Pixels(&fw, &fh);
        ASSERT_EQ(fw, cw);
        ASSERT_EQ(fh, ch);
        // libswscale's linear filter rounds a uniform picture a few steps off where it shrinks it a lot.
        EXPECT_EQ(WrongPixels(px.data(), cw * 4, 4, t, want, l.native ? 3 : 10), "");
        const zq_test::Bgr black{0, 0, 0};
        for (const RECT& outside : {RECT{0, 0, cw, t.top}, RECT{0, t.bottom, cw, ch}, RECT{0, t.top, t.left, t.bottom},
                                    RECT{t.right, t.top, cw, t.bottom}})
          EXPECT_EQ(WrongPixels(px.data(), cw * 4, 4, outside, black, 0), "") << "beside the picture";
      }
    }
}

// The title is red text at its window position (here over the black bar above
// a letterboxed picture), held to the 22 rows below that position, and gone
// when it is switched off, also from frames drawn into buffers that once held it.
TEST(KorvaneRenderOverlay, TitleIsDrawnAtItsWindowPosition) {
  Screen screen(400, 400);
  CMediaRenderCtrl render;
  ASSERT_EQ(render.SetWindow(screen.Window(), nullptr), 0);
  render.SetVideoSize(352, 288);
  ASSERT_EQ(render.SetShowTitle("Gate 3 North", 10, 8, 1), 0);
  const std::vector<uint8_t> pic = Picture(352, 288);
  ASSERT_EQ(render.Show(pic.data(), int(pic.size())), 0);
  screen.Grab();
  EXPECT_GT(screen.CountRed(10, 8, 200, 30), 40);
  EXPECT_EQ(screen.CountRed(0, 0, 400, 8), 0);
  EXPECT_EQ(screen.CountRed(0, 30, 400, 400), 0);
  EXPECT_EQ(screen.CountRed(0, 0, 10, 400), 0);

  ASSERT_EQ(render.Show(pic.data(), int(pic.size())), 0);  // the surface's buffers both hold the title now

  ASSERT_EQ(render.SetShowTitle("Gate 3 North", 0, 0, 0), 0);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(frame == 0 ? render.Redraw() : render.Show(pic.data(), int(pic.size())), 0);
    screen.Grab();
    EXPECT_EQ(screen.CountRed(0, 0, 400, 400), 0) << "frame " << frame;
  }
}

class SnapshotOwner : public CEventCallBackClass {
 public:
  int OnRenderVideoChange(int, int) override { return 0; }
  int OnRenderAudioChange(int, int, int, int) override { return 0; }
  int OnNotify(int, int, int, int) override { return 0; }
  int OnStatusEvent(int event, const char* text) override {
    events.emplace_back(event, text);
    return -1;
  }
  int OnInputEmpty(int) override { return 0; }
  std::vector<std::pair<int, std::string>> events;
};

class KorvaneSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("korvane-snap-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(render.SetWindow(screen.Window(), nullptr), 0);
    render.SetVideoSize(64, 48);
  }
  void TearDown() override { fs::remove_all(dir); }
  int ShowPicture() { return render.Show(pic.data(), int(pic.size())); }
  // Files under the dated folders, as (folder name, file name).
  std::vector<std::pair<std::string, std::string>> FolderFiles() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && e.path().parent_path() != dir)
        out.emplace_back(e.path().parent_path().filename().string(), e.path().filename().string());
    return out;
  }
  static std::vector<uint8_t> Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir;
  Screen screen{80, 60};
  SnapshotOwner owner;
  CMediaRenderCtrl render{&owner};
  const std::vector<uint8_t> pic = Picture(64, 48, 235, 16);  // bright top half, dark bottom half
};

// A named request made before any picture is refused with -999983 but stays
// queued: the next picture lands in that file, as a BMP of the picture as
// decoded, and the owner hears of it.
TEST_F(KorvaneSnapshot, NamedBitmapIsTheDecodedPicture) {
  const std::string file = (dir / "gate.bmp").string();
  EXPECT_EQ(render.CatchPicByFileName(0, file), -999983);
  ASSERT_EQ(ShowPicture(), 0);
  const std::vector<uint8_t> bmp = Read(file);
  ASSERT_EQ(bmp.size(), 54u + 64 * 48 * 3);
  int32_t w, h;
  int16_t bits;
  std::memcpy(&w, &bmp[18], 4);
  std::memcpy(&h, &bmp[22], 4);
  std::memcpy(&bits, &bmp[28], 2);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(bits, 24);
  const auto pixel = [&](int x, int y) { return bmp[54 + size_t(47 - y) * 64 * 3 + size_t(x) * 3]; };  // rows bottom up
  EXPECT_GT(pixel(10, 2), 230);
  EXPECT_LT(pixel(10, 45), 20);
  ASSERT_EQ(owner.events.size(), 1u);
  EXPECT_EQ(owner.events[0], std::make_pair(7, file));
  // Taken once: the next picture writes nothing more.
  fs::remove(file);
  ASSERT_EQ(ShowPicture(), 0);
  EXPECT_FALSE(fs::exists(file));
}

// Three folder requests give three JPEG files, one on each of the next three
// pictures, in a folder named by the date; a named request in between replaces
// every pending folder request, and a folder request drops a pending named one.
TEST_F(KorvaneSnapshot, FolderRequestsAndNamedRequestsReplaceEachOther) {
  ASSERT_EQ(ShowPicture(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(render.SnapShot(dir.string()), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ShowPicture(), 0);
  const auto files = FolderFiles();
  ASSERT_EQ(files.size(), 3u);
  for (const auto& [folder, file] : files) {
    EXPECT_TRUE(Fits(folder, "####-##-##")) << folder;
    // A name taken in the same millisecond gets a number ("-1" ...).
    const size_t dash = file.find('-');
    EXPECT_TRUE(
        Fits(dash == std::string::npos ? file : file.substr(0, dash) + ".jpg", "capimg_##########_########.jpg"))
        << file;
    const std::vector<uint8_t> jpeg = Read(dir / folder / file);
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
  }
  ASSERT_EQ(owner.events.size(), 3u);
  for (const auto& [event, path] : owner.events) {
    EXPECT_EQ(event, 7);
    EXPECT_TRUE(fs::exists(path)) << path;
  }

  render.SnapShot(dir.string());
  render.SnapShot(dir.string());
  render.CatchPicByFileName(1, (dir / "named.jpg").string());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ShowPicture(), 0);
  EXPECT_TRUE(fs::exists(dir / "named.jpg"));
  EXPECT_EQ(FolderFiles().size(), 3u);

  render.CatchPicByFileName(1, (dir / "dropped.jpg").string());
  render.SnapShot(dir.string());
  for (int i = 0; i < 2; ++i) ASSERT_EQ(ShowPicture(), 0);
  EXPECT_FALSE(fs::exists(dir / "dropped.jpg"));
  EXPECT_EQ(FolderFiles().size(), 4u);
}

// Pictures of one tick make one first-choice name: each snapshot still keeps a
// file of its own. A request whose name the file system cannot take is
// refused at the call and writes nothing.
TEST_F(KorvaneSnapshot, NamesOfOneTickAreNumberedAndTooLongNamesAreRefused) {
  class FrozenClock : public zq::ClockSource {
   public:
    uint64_t NowMs() override { return 4242; }
    void SleepMs(uint32_t) override {}
  } frozen;
  zq::SetClockSourceForTest(&frozen);
  struct Restore {
    ~Restore() { zq::SetClockSourceForTest(nullptr); }
  } restore;
  ASSERT_EQ(ShowPicture(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(render.SnapShot(dir.string()), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ShowPicture(), 0);
  std::set<std::string> names;
  for (const auto& [folder, file] : FolderFiles()) names.insert(file);
  ASSERT_EQ(names.size(), 3u);
  ASSERT_EQ(owner.events.size(), 3u);
  for (const auto& [event, path] : owner.events) EXPECT_TRUE(names.count(fs::path(path).filename().string())) << path;

  std::string two_byte;
  for (int i = 0; i < 140; ++i) two_byte += "\xc3\xa9";  // 280 bytes
  const fs::path long_dir = dir / "long";
  const struct {
    const char* name;
    std::function<int()> request;
  } refused[] = {
      {"a 280-byte folder", [&] { return render.SnapShot((long_dir / two_byte).string()); }},
      {"a 280-byte file name", [&] { return render.CatchPicByFileName(1, (long_dir / (two_byte + ".jpg")).string()); }},
      {"beyond PATH_MAX",
       [&] {
         std::string deep = long_dir.string();
         for (int i = 0; i < 20; ++i) deep += "/" + std::string(250, 'd');
         return render.SnapShot(deep);
       }},
  };
  owner.events.clear();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request(), -999976);
    ASSERT_EQ(ShowPicture(), 0);
  }
  EXPECT_TRUE(owner.events.empty());
  EXPECT_FALSE(fs::exists(long_dir));
  EXPECT_EQ(FolderFiles().size(), 3u);
}

// A folder request into folders that do not exist yet makes every level of
// them: the picture is not lost for a missing parent.
TEST_F(KorvaneSnapshot, FolderRequestMakesEveryMissingLevel) {
  ASSERT_EQ(ShowPicture(), 0);
  const fs::path deep = dir / "文档" / "문서";
  EXPECT_EQ(render.SnapShot(deep.string()), 0);
  ASSERT_EQ(ShowPicture(), 0);
  ASSERT_EQ(owner.events.size(), 1u);
  const fs::path file = owner.events[0].second;
  EXPECT_EQ(file.parent_path().parent_path(), deep);
  EXPECT_TRUE(fs::is_regular_file(file)) << file;
}

// A named file replaces what has that name, but a link at that name is
// replaced, never written through; a missing folder fails without a file.
TEST_F(KorvaneSnapshot, NamedFileNeverWritesThroughALink) {
  ASSERT_EQ(ShowPicture(), 0);
  const fs::path target = dir / "kept.txt", link = dir / "shot.bmp", old = dir / "old.bmp";
  std::ofstream(target) << "kept";
  std::ofstream(old) << "old";
  fs::create_symlink(target, link);
  for (const fs::path& p : {link, old}) {
    render.CatchPicByFileName(0, p.string());
    ASSERT_EQ(ShowPicture(), 0);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p)));
    EXPECT_EQ(fs::file_size(p), 54u + 64 * 48 * 3);
  }
  EXPECT_EQ(Read(target), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
  owner.events.clear();
  render.CatchPicByFileName(0, (dir / "missing" / "x.bmp").string());
  ASSERT_EQ(ShowPicture(), 0);
  EXPECT_TRUE(owner.events.empty());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace korvane
