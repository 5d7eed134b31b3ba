// The presenter's failure counters and its copy-once marker, through the
// render control with a backend that fails locks and presents on request.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/render/display_geometry.h"
#include "korvane/render/media_render_ctrl.h"
#include "korvane/render/video_render.h"
#include "platform/surface.h"
#include "tests/common/solid_picture.h"

namespace korvane {
namespace {

// Counts devices made; fails locks or presents on request; shows frames on the surface.
class FakeBackend : public CSurfaceBackend {
 public:
  struct State {
    int creates = 0;
    int releases = 0;
    bool lockOk = true;
    bool presentOk = true;
  };
  explicit FakeBackend(State* s) : m_s(s) {}
  int CreateDevice(HWND window) override {
    ++m_s->creates;
    return CSurfaceBackend::CreateDevice(window);
  }
  void ReleaseDevice() override { ++m_s->releases; }
  bool LockSurface() override { return m_s->lockOk; }
  bool Present(HWND window, std::vector<uint8_t>& frame, int w, int h) override {
    return m_s->presentOk && CSurfaceBackend::Present(window, frame, w, h);
  }

 private:
  State* m_s;
};

struct KorvanePresenter : testing::Test {
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(160, 100);
  HWND window = zq::RegisterSurface(surface);
  FakeBackend::State state;
  CMediaRenderCtrl render{nullptr, std::make_unique<FakeBackend>(&state)};
  std::vector<uint8_t> pic = zq_test::SolidRecord(64, 48, zq_test::kPictureColour);

  void SetUp() override {
    ASSERT_EQ(render.SetWindow(window, nullptr), 0);
    render.SetVideoSize(64, 48);
  }
  ~KorvanePresenter() override { zq::UnregisterSurface(window); }
  int Show() { return render.Show(pic.data(), int(pic.size())); }
  bool wide = false;
};

// Lock failures in a row are counted; one more than the limit makes the
// device again and raises the limit by 50; a lock resets count and limit.
// Present failures: more than 100 in a row make the device again.
TEST_F(KorvanePresenter, FailuresCountAndRebuildTheDevice) {
  struct Run {
    int pictures;
    bool lockOk, presentOk;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    int creates, lockFailures, limit, presentFailures, lastResult;
  };
  const Case cases[] = {
      {"up to the limit", {{3000, false, true}}, 1, 3000, 3000, 0, 0},
      {"past the limit", {{3001, false, true}}, 2, 0, 3050, 0, 0},
      {"up to the raised limit", {{3001, false, true}, {3050, false, true}}, 2, 3050, 3050, 0, 0},
      {"past the raised limit", {{3001, false, true}, {3051, false, true}}, 3, 0, 3100, 0, 0},
      {"a lock resets count and limit", {{3001, false, true}, {5, false, true}, {1, true, true}}, 2, 0, 3000, 0, 0},
      {"100 failed presents", {{100, true, false}}, 1, 0, 3000, 100, -1},
      {"101 failed presents", {{101, true, false}}, 2, 0, 3000, 0, -1},
      {"a present resets the count", {{100, true, false}, {1, true, true}, {100, true, false}}, 1, 0, 3000, 100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = FakeBackend::State{};
    // A new window size makes a new device with fresh counters.
    wide = !wide;
    surface->Resize(wide ? 162 : 160, 100);
    ASSERT_EQ(Show(), 0);
    state.creates = 0;
    int last = 0;
    for (const Run& run : c.runs) {
      state.lockOk = run.lockOk;
      state.presentOk = run.presentOk;
      for (int i = 0; i < run.pictures; ++i) last = i % 2 ? render.Redraw() : Show();
    }
    EXPECT_EQ(last, c.lastResult);
    EXPECT_EQ(state.creates, c.creates - 1) << "devices made again";
    EXPECT_EQ(render.Presenter().LockFailures(), c.lockFailures);
    EXPECT_EQ(render.Presenter().LockFailureLimit(), c.limit);
    EXPECT_EQ(render.Presenter().PresentFailures(), c.presentFailures);
  }
}

// The presenter alone: a second init answers -9999998 until the device is
// released; a window gone by the 101st failed present is not made a device again.
TEST_F(KorvanePresenter, SecondInitAndVanishedWindow) {
  FakeBackend::State s;
  CVideoRender video(std::make_unique<FakeBackend>(&s));
  EXPECT_EQ(video.ReleaseDirectX(), -9999998);
  EXPECT_EQ(video.InitDirectXDraw(0, 64, 48), -9999999);
  ASSERT_EQ(video.InitDirectXDraw(window, 64, 48), 0);
  EXPECT_EQ(video.InitDirectXDraw(window, 64, 48), -9999998);
  EXPECT_EQ(s.creates, 1);
  EXPECT_EQ(video.ReleaseDirectX(), 0);
  EXPECT_EQ(video.InitDirectXDraw(window, 64, 48), 0);
  EXPECT_EQ(s.creates, 2);

  s.presentOk = false;
  std::vector<uint8_t> frame(64 * 48 * 4);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(video.Present(frame, 64, 48), -1);
  zq::UnregisterSurface(window);
  EXPECT_EQ(video.Present(frame, 64, 48), -1);
  EXPECT_EQ(video.PresentFailures(), 0);
  EXPECT_EQ(s.creates, 2);
  window = zq::RegisterSurface(surface);
}

// A redraw of the same picture in the same place composes the frame again
// without copying the picture; what changes the copy (a new picture, the
// placement, the adjustments, the grid, the icons) copies it again. Every
// redraw still presents the whole frame, whatever older frame the surface
// handed back.
TEST_F(KorvanePresenter, UnchangedPictureIsCopiedOnce) {
  using namespace zq_test;
  struct Case {
    const char* name;
    std::function<int()> act;
    bool copied;
  };
  const Case cases[] = {
      {"a redraw", [&] { return render.Redraw(); }, false},
      {"a new title", [&] { return render.SetShowTitle("", 0, 0, 0) + render.Redraw(); }, false},
      {"the same picture shown again", [&] { return Show(); }, true},
      {"another redraw", [&] { return render.Redraw(); }, false},
      {"new adjustments", [&] { return render.Tables().SetGamma(1.0, 0), render.Redraw(); }, true},
      {"full fill off", [&] { return render.SetFullFillStatus(0) + render.Redraw(); }, true},
      {"full fill off again", [&] { return render.SetFullFillStatus(0) + render.Redraw(); }, false},
      {"icons", [&] { return render.SetStatusIcons(false, false, false), render.Redraw(); }, true},
      {"the grid's mode set", [&] { return render.Grid().SetOn(false), render.Redraw(); }, true},
      {"a window of another size", [&] { return surface->Resize(150, 110), render.Redraw(); }, true},
      {"a last redraw", [&] { return render.Redraw(); }, false},
  };
  // Both of the surface's buffers hold an earlier picture of another colour.
  render.SetFullFillStatus(1);
  render.SetVideoSize(704, 576);
  for (int i = 0; i < 2; ++i) {
    const std::vector<uint8_t> earlier = SolidRecord(704, 576, kSentinelColour);
    ASSERT_EQ(render.Show(earlier.data(), int(earlier.size())), 0);
  }
  render.SetVideoSize(64, 48);
  ASSERT_EQ(Show(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = render.Presenter().Copies();
    ASSERT_EQ(c.act(), 0);
    EXPECT_EQ(render.Presenter().Copies() - before, c.copied ? 1 : 0);
    int w = 0, h = 0;
    const std::vector<uint8_t> px = surface->Pixels(&w, &h);
    const RECT t = DestinationRect(w, h, 64, 48, render.GetFullFillStatus() != 0);
    EXPECT_EQ(WrongPixels(px.data(), w * 4, 4, t, Bt601(kPictureColour), 3), "");
    const Bgr black{0, 0, 0};
    for (const RECT& outside : {RECT{0, 0, w, t.top}, RECT{0, t.bottom, w, h}, RECT{0, t.top, t.left, t.bottom},
                                RECT{t.right, t.top, w, t.bottom}})
      EXPECT_EQ(WrongPixels(px.data(), w * 4, 4, outside, black, 0), "") << "beside the picture";
  }
}

}  // namespace
}  // namespace korvane
