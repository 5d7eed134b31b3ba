// The player object and the manager, driven directly: flip bits, QR switch,
// buffering rules, decoder events, and players released without waiting.
#include "player/player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "media_fixtures.h"
#include "platform/clock.h"
#include "platform/surface.h"
#include "player/player_manager.h"

namespace zqplayer {
namespace {

struct PlayerObject : testing::Test {
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(320, 240);
  HWND hwnd = zq::RegisterSurface(surface);
  CPlayer player;
  LONG id = 0;
  void SetUp() override { ASSERT_EQ(player.Create(hwnd, L"ZqPlayer", &id), 0); }
  ~PlayerObject() override { zq::UnregisterSurface(hwnd); }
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
