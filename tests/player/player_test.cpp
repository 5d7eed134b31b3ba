// The player object and the manager, driven directly: flip bits, QR switch,
// buffering rules, decoder events, and players released without waiting.
#include "player/player.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "media_fixtures.h"
#include "platform/clock.h"
#include "platform/surface.h"
#include "player/player_manager.h"
#include "tests/common/wait_for.h"

namespace zqplayer {
namespace {

struct PlayerObject : testing::Test {
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(320, 240);
  HWND hwnd = zq::RegisterSurface(surface);
  CPlayer player;
  LONG id = 0;
  void SetUp() override { ASSERT_EQ(player.Create(hwnd, L"ZqPlayer", &id), 0); }
  ~PlayerObject() override { zq::UnregisterSurface(hwnd); }
  // G.711 sound, switched on.
  void SetupSound() {
    AUDIO_MEDIA_INFO audio = PcmuInfo();
    int r = 99;
    player.SetupDecoder(0, id, &audio, sizeof audio, &r);
    ASSERT_EQ(r, 0);
    player.SetAudioOn(1);
  }
  int SetupVideo() {
    VIDEO_MEDIA_INFO v = H264Info();
    int r = 99;
    player.SetupDecoder(1, id, &v, sizeof v, &r);
    return r;
  }
};

TEST_F(PlayerObject, FlipBitsToggle) {
  struct Step {
    int type, bits;
  } steps[] = {{1, 1}, {1, 0}, {3, 3}, {1, 2}, {6, 0}, {0, 0}, {2, 2}, {0, 0}};
  for (const Step& s : steps) {
    player.SetFlipType(s.type);
    EXPECT_EQ(player.GetFlipBits(), s.bits) << s.type;
  }
}

int Qr(LONG, const char*, void*) { return 0; }

TEST_F(PlayerObject, QrScanOnlyForOne) {
  int user = 0;
  player.SetQRcodeScan(2, Qr, &user);
  EXPECT_FALSE(player.QRScanOn());
  void* got = nullptr;
  EXPECT_EQ(player.GetQRCallBack(&got), &Qr);
  EXPECT_EQ(got, &user);
  player.SetQRcodeScan(1, Qr, &user);
  EXPECT_TRUE(player.QRScanOn());
}

TEST_F(PlayerObject, BufferingRules) {
  EXPECT_EQ(player.GetBufferWindow().high_ms, 50);
  player.SetBufferTick(9000);
  EXPECT_EQ(player.GetBufferWindow().low_ms, 8950);
  EXPECT_EQ(player.GetBufferWindow().high_ms, 9000);
  const int count = player.GetBufferCount();
  player.SetBufferCount(500);  // no video decoder: nothing changes
  EXPECT_EQ(player.GetBufferCount(), count);
  ASSERT_EQ(SetupVideo(), 0);
  player.SetBufferCount(500);
  EXPECT_EQ(player.GetBufferCount(), 500);
  player.SetBufferCount(3);
  EXPECT_EQ(player.GetBufferCount(), 500);
}

TEST_F(PlayerObject, DecoderEventsAndReadBeforeAnyPicture) {
  EXPECT_EQ(player.OnDecoderEvent(2025, nullptr, 0), 0);
  EXPECT_EQ(player.OnDecoderEvent(WM_MPEG4_STATEEVENT_MSG, nullptr, 0), -2);
  VIDEO_MEDIA_INFO v{};
  DECODER_EVENT_DATA data{id + 1, &v};
  EXPECT_EQ(player.OnDecoderEvent(WM_MPEG4_STATEEVENT_MSG, &data, 0), -2);
  v.nWidth = 704;
  v.nHeight = 576;
  v.nColorFormat = kDisplayDepth;
  EXPECT_EQ(player.OnDecoderEvent(WM_MPEG4_STATEEVENT_MSG, &data, 0), 0);
  EXPECT_EQ(player.RenderCtrl()->Width(), 704);
  char buf[32];
  int size = sizeof buf, r = 0;
  player.ReadOneFrame(id, buf, &size, &r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(size, 0);
}

class FakeClock : public zq::ClockSource {
 public:
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
  std::atomic<uint64_t> now{1000000};
};

TEST_F(PlayerObject, InputRateMeasuredOverFiveSecondWindows) {
  FakeClock clock;
  zq::SetClockSourceForTest(&clock);
  struct Restore {
    ~Restore() { zq::SetClockSourceForTest(nullptr); }
  } restore;
  ASSERT_EQ(SetupVideo(), 0);  // stream rate 25: the measurement is held to 12..37
  struct Phase {
    int frames, gap_ms, want;
  } phases[] = {{501, 10, 37}, {26, 200, 12}, {126, 40, 25}};  // each ends a window
  for (const Phase& p : phases) {
    for (int i = 0; i < p.frames; ++i) {
      clock.now += p.gap_ms;
      player.MeasureInputRate();
    }
    EXPECT_EQ(player.MeasuredFrameRate(), p.want) << p.gap_ms;
  }
}

// Installs a test clock for a test's scope; at its end the sleeps the clock holds are let go first.
template <class Clock>
struct InstalledClock {
  explicit InstalledClock(Clock& c) : clock(c) { zq::SetClockSourceForTest(&c); }
  ~InstalledClock() {
    clock.Finish();
    zq::SetClockSourceForTest(nullptr);
  }
  Clock& clock;
};

// The render threads' clock for the back-off: the audio loop's back-off sleeps
// (100 ms steps; nothing else in an audio-only player sleeps that long) are
// counted, and the first one waits until the test lets it go.
class BackOffClock : public zq::ClockSource {
 public:
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override {
    if (ms == 100) {
      std::unique_lock<std::mutex> g(m);
      ++backoff_sleeps;
      cv.notify_all();
      cv.wait(g, [&] { return released; });
    }
    now += ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool WaitForBackOff() {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(30), [&] { return backoff_sleeps > 0; });
  }
  void Finish() {
    std::lock_guard<std::mutex> g(m);
    released = true;
    cv.notify_all();
  }
  int BackOffSleeps() {
    std::lock_guard<std::mutex> g(m);
    return backoff_sleeps;
  }
  std::atomic<uint64_t> now{1000000};
  std::mutex m;
  std::condition_variable cv;
  int backoff_sleeps = 0;
  bool released = false;
};

// On a machine whose sound does not work each write fails and the audio loop
// backs off for 2 s; a stop request ends the back-off instead of waiting it out
// (every stop of a cell would wait for it, under the host's locks).
TEST_F(PlayerObject, AStopEndsTheSoundBackOff) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  struct Restore {
    ~Restore() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  } restore;
  BackOffClock clock;
  InstalledClock<BackOffClock> installed(clock);
  ASSERT_NO_FATAL_FAILURE(SetupSound());
  int r = 0;
  std::vector<uint8_t> frame(320, 0x55);
  for (int f = 0; f < 12; ++f) {
    PLAYER_FRAME_INFO info{1, 0, 40.0 * f};
    player.DecodeFrame(0, id, frame.data(), static_cast<int>(frame.size()), &info, 16, &r);
  }
  ASSERT_TRUE(clock.WaitForBackOff());
  player.CloseDecoder(0, id, &r);  // asks the audio threads to stop
  clock.Finish();
  EXPECT_TRUE(zq_test::WaitFor([&] { return player.ThreadsEnded(); }, 30000));
  EXPECT_EQ(clock.BackOffSleeps(), 1);
}

// The audio render loop's clock, driven by the test: each pass of the loop
// begins with a 1 ms sleep (the only one in an audio-only player), which waits
// for Step; the time stands still.
class StepClock : public zq::ClockSource {
 public:
  uint64_t NowMs() override { return 1000000; }
  void SleepMs(uint32_t ms) override {
    if (ms == 1) {
      std::unique_lock<std::mutex> g(m);
      ++entered;
      cv.notify_all();
      cv.wait(g, [&] { return granted >= entered || open; });
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Lets the loop run one pass; true once it is back at the start of the next.
  bool Step() {
    std::unique_lock<std::mutex> g(m);
    if (!cv.wait_for(g, std::chrono::seconds(30), [&] { return entered > granted; })) return false;
    ++granted;
    cv.notify_all();
    return cv.wait_for(g, std::chrono::seconds(30), [&] { return entered > granted; });
  }
  void Finish() {
    std::lock_guard<std::mutex> g(m);
    open = true;
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  uint64_t entered = 0, granted = 0;
  bool open = false;
};

// G.711 sound starts once 10 blocks wait, with 5 played at once (and the
// pass's own block); after the sound output has run dry it waits for 10 again.
TEST_F(PlayerObject, SoundPrimesWithFiveBlocksAndPrimesAgainAfterRunningDry) {
  StepClock clock;
  InstalledClock<StepClock> installed(clock);
  ASSERT_NO_FATAL_FAILURE(SetupSound());
  int r = 0;
  CG711DecoderCtrl* decoder = player.AudioDecoder();
  auto waiting = [&] { return decoder->GetBufferCount(id, id + 1); };
  int fed = 0;
  auto feed = [&](int frames) {
    std::vector<uint8_t> frame(320, 0x55);
    for (int f = 0; f < frames; ++f, ++fed) {
      PLAYER_FRAME_INFO info{1, 0, 40.0 * fed};
      player.DecodeFrame(0, id, frame.data(), static_cast<int>(frame.size()), &info, 16, &r);
    }
  };
  // Each pass once the decoder has turned what waits into PCM blocks (it keeps at most 8 ahead).
  auto passes = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(zq_test::WaitFor(
          [&] { return decoder->GetOutputQueue()->GetCount(id + 1) == std::min(waiting(), 8); }, 30000));
      ASSERT_TRUE(clock.Step());
    }
  };
  CSoundBuffer* out = player.RenderCtrl()->SoundOut()->Buffer();
  ASSERT_NE(out, nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    feed(9);
    passes(3);
    EXPECT_EQ(waiting(), 9);  // nothing played below 10
    feed(1);
    passes(1);
    // From here the card stands still; the test moves its cursor.
    out->StopDevice();
    EXPECT_EQ(waiting(), 4);  // 5 at once, then this pass's block
    passes(4);
    EXPECT_EQ(waiting(), 0);
    // The card plays what was written: the ring runs dry.
    for (int i = 0; i < 2; ++i) {  // a pass may rewind the ring once as it mutes it
      std::vector<uint8_t> played(static_cast<size_t>(out->Ring().Size()));
      out->Ring().Play(played.data(), out->Ring().Queued());
      passes(1);
    }
  }
}

TEST(PlayerManager, PlayersReleasedWithoutWaitAreFreedLater) {
  auto surface = std::make_shared<zq::MemorySurface>(320, 240);
  const HWND hwnd = zq::RegisterSurface(surface);
  CPlayerManager& m = CPlayerManager::Instance();
  ASSERT_EQ(m.Init(), 0);
  const int id = m.CreatePlayer(hwnd);
  ASSERT_GE(id, 1);
  std::weak_ptr<CPlayer> weak = m.Find(id);
  VIDEO_MEDIA_INFO v = H264Info();
  int r = 0;
  m.Find(id)->SetupDecoder(1, id, &v, sizeof v, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(m.ReleaseWithoutWait(id), 0);
  EXPECT_EQ(m.ReleaseWithoutWait(id), -999998);
  EXPECT_EQ(m.RetiredCount(), 1u);
  // Once its threads have ended the next manager call frees it.
  for (int i = 0; i < 200 && m.RetiredCount() > 0; ++i) {
    zq::Sleep(10);
    const int other = m.CreatePlayer(hwnd);
    m.DeletePlayer(other);
  }
  EXPECT_EQ(m.RetiredCount(), 0u);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(m.ReleaseAll(), 0);
  zq::UnregisterSurface(hwnd);
}

}  // namespace
}  // namespace zqplayer
