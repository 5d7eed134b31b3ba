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
#include "tests/common/test_clips.h"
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

// Sleeps held for the test: each Enter waits until Step lets it go.
class SleepGate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> g(m_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(g, [&] { return granted_ >= entered_ || open_; });
  }
  // True once a sleep waits.
  bool WaitHeld() {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(30), [&] { return entered_ > granted_; });
  }
  // Lets the held sleep go; true once the next one waits.
  bool Step() {
    if (!WaitHeld()) return false;
    {
      std::lock_guard<std::mutex> g(m_);
      ++granted_;
      cv_.notify_all();
    }
    return WaitHeld();
  }
  void Finish() {
    std::lock_guard<std::mutex> g(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t entered_ = 0, granted_ = 0;
  bool open_ = false;
};

// The audio render loop's clock, driven by the test: each pass of the loop
// begins with a 1 ms sleep (no other thread of these tests sleeps exactly
// 1 ms), which waits for Step; the time stands still.
class StepClock : public zq::ClockSource {
 public:
  uint64_t NowMs() override { return 1000000; }
  void SleepMs(uint32_t ms) override {
    if (ms == 1)
      gate.Enter();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Lets the loop run one pass; true once it is back at the start of the next.
  bool Step() { return gate.Step(); }
  void Finish() { gate.Finish(); }
  SleepGate gate;
};

// True once the audio decoder has turned every frame it will take into a PCM
// block (it keeps at most 8 ahead), so that no frame is between its rings.
bool WaitDecoded(CG711DecoderCtrl* decoder) {
  return zq_test::WaitFor(
      [&] {
        const int in = decoder->GetInputRing()->GetCount();
        const uint64_t blocks = decoder->GetOutputQueue()->Written().Seq();
        return blocks + static_cast<uint64_t>(in) == decoder->GetInputRing()->Written().Seq() &&
               (in == 0 || decoder->GetOutputQueue()->GetCount(0) >= 8);
      },
      30000);
}

// Sound frames for the audio loop tests: what the decoder turns each into one PCM block.
struct SoundCase {
  const char* name;
  AUDIO_MEDIA_INFO info;
  std::vector<std::vector<uint8_t>> frames;
  int prime;    // blocks that must wait before sound starts
  int at_once;  // blocks played at once when it starts
};

std::vector<SoundCase> SoundCases() {
  AUDIO_MEDIA_INFO aac{};
  std::strcpy(aac.szCodecName, "MPEG4-GENERIC");
  aac.nSampleRate = 16000;
  aac.nBitsPerSample = 16;
  aac.nChannels = 1;
  return {{"G.711", PcmuInfo(), std::vector<std::vector<uint8_t>>(40, std::vector<uint8_t>(320, 0x55)), 10, 5},
          {"AAC", aac, zq_test::EncodeAac(16000, 1, 40).frames, 15, 7}};
}

// Sound starts once the priming count waits (G.711 10, AAC 15), with half of
// it (5, 7) played at once and the pass's own block; after the sound output
// has run dry it waits for the priming count again.
TEST_F(PlayerObject, SoundPrimesAndPrimesAgainAfterRunningDry) {
  for (const SoundCase& c : SoundCases()) {
    SCOPED_TRACE(c.name);
    CPlayer player;  // one per codec: a player's sound output keeps the size of its first setup
    LONG pid = 0;
    ASSERT_EQ(player.Create(hwnd, L"ZqPlayer", &pid), 0);
    StepClock clock;
    InstalledClock<StepClock> installed(clock);
    int r = 99;
    AUDIO_MEDIA_INFO info = c.info;
    player.SetupDecoder(0, pid, &info, sizeof info, &r);
    ASSERT_EQ(r, 0);
    player.SetAudioOn(1);
    CG711DecoderCtrl* decoder = player.AudioDecoder();
    // Blocks waiting once the decoder has taken what it will take.
    auto waiting = [&] { return WaitDecoded(decoder) ? decoder->GetBufferCount(pid, pid + 1) : -1; };
    size_t fed = 0;
    auto feed = [&](int frames) {
      for (int f = 0; f < frames; ++f, ++fed) {
        PLAYER_FRAME_INFO frame_info{1, 0, 40.0 * static_cast<double>(fed)};
        std::vector<uint8_t> frame = c.frames[fed % c.frames.size()];
        player.DecodeFrame(0, pid, frame.data(), static_cast<int>(frame.size()), &frame_info, 16, &r);
      }
    };
    auto passes = [&](int n) {
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(WaitDecoded(decoder));
        ASSERT_TRUE(clock.Step());
      }
    };
    CSoundBuffer* out = player.RenderCtrl()->SoundOut()->Buffer();
    ASSERT_NE(out, nullptr);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      feed(c.prime - 1);
      passes(3);
      EXPECT_EQ(waiting(), c.prime - 1);  // nothing played below the priming count
      feed(1);
      passes(1);
      // From here the card stands still; the test moves its cursor.
      out->StopDevice();
      EXPECT_EQ(waiting(), c.prime - c.at_once - 1);
      passes(c.prime);
      EXPECT_EQ(waiting(), 0);
      // The card plays what was written: the ring runs dry.
      for (int i = 0; i < 2; ++i) {  // a pass may rewind the ring once as it mutes it
        std::vector<uint8_t> played(static_cast<size_t>(out->Ring().Size()));
        out->Ring().Play(played.data(), out->Ring().Queued());
        passes(1);
      }
    }
    clock.Finish();
    player.Destroy(pid, &r);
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
