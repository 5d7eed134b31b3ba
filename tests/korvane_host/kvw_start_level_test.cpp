// The buffer a host asks for and the pool it gives, pushed at 25 frames a
// second on a clock the test turns: every setting shows pictures, a frame the
// player answered 0 for is shown (to a host that drops what is refused, up to
// a skip to a key frame), and a host that waits while the input is full goes on.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "platform/clock.h"
#include "platform/surface.h"
#include "tests/common/index_clip.h"
#include "tests/common/media_records.h"

namespace {

constexpr int kFrameMs = 40;  // 25 frames a second
constexpr int kRingFull = -999974, kDecoderReopening = -1000003;

// The clock of the host (the test's thread) and of the players' video
// decoding and pacing: it moves only when the test moves it. Every other
// thread keeps the real clock.
class TurnedClock : public zq::ClockSource {
 public:
  uint64_t NowMs() override { return Turned() ? now_.load() : RealMs(); }
  void SleepMs(uint32_t ms) override {
    if (!Turned()) return std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (std::this_thread::get_id() != host_ && ThreadName() == "videoplyth") ++pacingSleeps_;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Moves the clock on and waits until the pacing threads have looked at the new time.
  void Advance(int ms) {
    const uint64_t seen = pacingSleeps_.load();
    now_ += uint64_t(ms);
    for (int i = 0; i < 10000 && pacingSleeps_.load() < seen + 2; ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }

 private:
  static std::string ThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
  }
  bool Turned() const {
    if (std::this_thread::get_id() == host_) return true;
    const std::string name = ThreadName();
    return name == "videoplyth" || name == "videodecth";
  }
  static uint64_t RealMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  const std::thread::id host_ = std::this_thread::get_id();
  std::atomic<uint64_t> now_{RealMs()};
  std::atomic<uint64_t> pacingSleeps_{0};
};

struct Setting {
  int bufferMs;
  unsigned long pool;  // 0: the default
  int frames;
  bool allShown = true;
};

// Picture numbers as text, so that a failure shows every one of them.
std::string Text(const std::vector<int>& v) {
  std::string s;
  for (int i : v) s += std::to_string(i) + " ";
  return s;
}

std::string Name(const Setting& s) { return std::to_string(s.bufferMs) + " ms, pool " + std::to_string(s.pool); }

enum class HostKind {
  kWaitsWhileFull,  // asks IP_KVW_BufferIsFull before each frame, and waits while it answers 1
  kPushesOnTime,    // gives each frame at its time whatever the answer
};

class KorvaneStartLevel : public ::testing::TestWithParam<HostKind> {
 protected:
  void SetUp() override {
    window_ = zq::RegisterSurface(surface_);
    zq::SetClockSourceForTest(&clock_);
    ASSERT_EQ(IP_KVW_Init(), 0);
  }
  void TearDown() override {
    zq::SetClockSourceForTest(nullptr);  // the real clock again before the threads are stopped
    IP_KVW_ReleaseAll();
    zq::UnregisterSurface(window_);
  }

  TurnedClock clock_;
  std::shared_ptr<zq_test::IndexSurface> surface_ = std::make_shared<zq_test::IndexSurface>();
  HWND window_ = 0;
};

TEST_P(KorvaneStartLevel, EveryBufferAndPoolShowsWhatItTook) {
  const Setting settings[] = {
      {1000, 10, 200},              // a second of buffer with the smallest pool
      {3000, 0, 200},               // three seconds with the default pool
      {3000, 100, 200},             // ... and with a pool that holds them
      {INT_MAX, 10, 200},           // the largest buffer a host can ask for, the smallest pool
      {INT_MAX, 1, 200},            // a pool below the smallest counts as the smallest
      {-1, 10, 200},                // no buffer at all
      {100000, 3000, 1560, false},  // the largest pool: play starts before the input is full
  };
  // Frames go on after the ones counted, as a camera's do: the last counted
  // ones play while later ones wait, as a stream's pictures do.
  const int most = 1700;
  const zq_test::Clip clip = zq_test::MakeIndexClip(most);
  ASSERT_EQ(clip.frames.size(), size_t(most));
  long port = 30;
  for (const Setting& s : settings) {
    SCOPED_TRACE(Name(s));
    ++port;
    surface_ = std::make_shared<zq_test::IndexSurface>();
    zq::UnregisterSurface(window_);
    window_ = zq::RegisterSurface(surface_);
    VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", zq_test::kIndexWidth, zq_test::kIndexHeight);
    ASSERT_EQ(IP_KVW_OpenStream(port, 0, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, s.pool), 0);
    ASSERT_EQ(IP_KVW_SetBufferTick(port, s.bufferMs), 0);
    ASSERT_EQ(IP_KVW_Play(port, window_), 0);
    std::vector<int> taken;
    auto lastShown = [&] {
      const std::vector<int> shown = surface_->Shown();
      return shown.empty() ? -1 : shown.back();
    };
    int lastTaken = -1;  // of the counted frames
    for (int i = 0; i < s.frames || (lastShown() < lastTaken && i < most); ++i) {
      auto* data = const_cast<unsigned char*>(clip.frames[i].data.data());
      const unsigned long size = clip.frames[i].data.size();
      if (GetParam() == HostKind::kWaitsWhileFull) {
        // A host that waits while the input is full waits no longer than the pictures take to play.
        int waited = 0;
        while (IP_KVW_BufferIsFull(port, 0) == 1) {
          clock_.Advance(kFrameMs);
          ASSERT_LT(waited += kFrameMs, 60000) << "the input stays full at frame " << i;
        }
      }
      int r = IP_KVW_InputVideoData(port, data, size, 1, 0);
      while (r == kDecoderReopening) {  // the decoder opens its codec a moment after the set-up
        clock_.Advance(5);
        r = IP_KVW_InputVideoData(port, data, size, 1, 0);
      }
      if (r == 0) {
        taken.push_back(i);
        if (i < s.frames) lastTaken = i;
      } else {
        ASSERT_EQ(r, kRingFull) << "frame " << i;
        // Only a host that does not wait meets a full input.
        EXPECT_EQ(GetParam(), HostKind::kPushesOnTime) << "frame " << i;
      }
      clock_.Advance(kFrameMs);
    }
    // A decoder slower than the turned clock (a loaded machine, a sanitizer)
    // still holds taken frames: the clock turns on until they have played.
    for (int t = 0; lastShown() < lastTaken && t < 600000; t += kFrameMs) clock_.Advance(kFrameMs);
    // Every frame answered with 0 is shown, in order: none is lost in the player.
    std::vector<int> shown = surface_->Shown();
    const std::string all = "shown: " + Text(shown) + "\ntaken: " + Text(taken);
    shown.erase(std::remove_if(shown.begin(), shown.end(), [&](int i) { return i > lastTaken; }), shown.end());
    taken.erase(std::remove_if(taken.begin(), taken.end(), [&](int i) { return i > lastTaken; }), taken.end());
    ASSERT_FALSE(shown.empty());
    ASSERT_LE(shown.size(), taken.size());
    if (GetParam() == HostKind::kWaitsWhileFull) {
      EXPECT_EQ(shown, std::vector<int>(taken.begin(), taken.begin() + long(shown.size()))) << all;
      // Every one of them, unless the buffer asked for is longer than the frames given after them.
      if (s.allShown) {
        EXPECT_EQ(shown.size(), taken.size()) << all;
      }
      EXPECT_EQ(taken.size(), size_t(s.frames));
    } else {
      // A host that drops what is refused is a live one: the player may skip
      // the backlog it took, whole, up to a key frame (every frame here is one).
      // What is shown was taken, in order, up to the last frame taken.
      auto at = taken.begin();
      for (int i : shown) {
        at = std::find(at, taken.end(), i);
        ASSERT_NE(at, taken.end()) << "picture " << i << " shown out of order or not taken\n" << all;
        ++at;
      }
      // None is left unshown: the last one counted is shown, or a skip
      // passed over it to a later picture (a slow decoder's backlog).
      if (s.allShown) {
        EXPECT_TRUE(shown.back() == taken.back() || lastShown() > lastTaken) << all;
      }
    }
    EXPECT_EQ(IP_KVW_CloseStream(port), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, KorvaneStartLevel,
                         ::testing::Values(HostKind::kWaitsWhileFull, HostKind::kPushesOnTime),
                         [](const ::testing::TestParamInfo<HostKind>& p) {
                           return p.param == HostKind::kWaitsWhileFull ? std::string("WaitsWhileFull")
                                                                       : std::string("PushesOnTime");
                         });

}  // namespace
