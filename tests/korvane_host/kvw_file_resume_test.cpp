// A recording paused, or stepped, and played on again through the exports:
// after the resume the pictures come at the file's rate from where they
// stopped, never the missed ones at once. The file thread runs on a clock the
// test holds (it moves only as that thread sleeps, once the player has taken
// what it was given), so the count is the same on any machine.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/decoded_picture.h"
#include "korvane/Korvane.h"
#include "platform/clock.h"
#include "silvang/record_task.h"
#include "tests/common/at_scope_end.h"
#include "tests/common/index_clip.h"
#include "tests/common/wait_for.h"

namespace {

constexpr int kW = zq_test::kIndexWidth, kH = zq_test::kIndexHeight;
constexpr int kFrames = 400;  // 16 s at 25 frames a second
constexpr int kPlay = 1, kStep = 5, kPause = 7;
constexpr int64_t kFileIntervalMs = 1000 / 25;  // the recording's own pace: each picture reaches the host as decoded

uint64_t RealMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The file thread's clock: it moves only as that thread sleeps, and only
// once the player has taken every frame given (so pictures are counted at the
// time they were sent), and it stops at a gate the test sets. Every other
// thread keeps the real clock.
class FileThreadClock : public zq::ClockSource {
 public:
  uint64_t NowMs() override { return OnFileThread() ? now_.load() : RealMs(); }
  void SleepMs(uint32_t ms) override {
    if (!OnFileThread()) return std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    while (!released_.load() && port_.load() != 0) {
      long waiting = 0;
      if (IP_KVW_GetBufferCount(port_.load(), &waiting) != 0 || waiting == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::unique_lock<std::mutex> g(m_);
    if (now_.load() + ms > gate_ && !released_.load()) {
      parked_ = true;
      cv_.notify_all();
      cv_.wait(g, [&] { return now_.load() + ms <= gate_ || released_.load(); });
      parked_ = false;
    }
    now_ += ms;
  }

  uint64_t Now() const { return now_.load(); }
  void Watch(long port) { port_ = port; }
  // Lets the file thread run up to `ms` past now and waits until it stands there.
  bool RunFor(uint64_t ms) {
    std::unique_lock<std::mutex> g(m_);
    gate_ = now_.load() + ms;
    parked_ = false;
    cv_.notify_all();
    return cv_.wait_for(g, std::chrono::seconds(60), [&] { return parked_; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  static bool OnFileThread() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::strcmp(name, "CPlayAviFileThr") == 0;  // "CPlayAviFileThread", as the system cuts it
  }
  std::atomic<uint64_t> now_{RealMs()};
  std::atomic<long> port_{0};
  std::atomic<bool> released_{false};
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t gate_ = 0;  // the file thread stands at its first sleep until the test lets it run
  bool parked_ = false;
};

FileThreadClock* g_clock = nullptr;

// The pictures the host got: each one's number and the file thread's time then.
struct Seen {
  std::mutex m;
  std::vector<int> frames;
  std::vector<uint64_t> at;

  int Count(uint64_t from, uint64_t to) {
    std::lock_guard<std::mutex> g(m);
    int n = 0;
    for (uint64_t t : at) n += t >= from && t <= to;
    return n;
  }
  std::vector<int> Frames() {
    std::lock_guard<std::mutex> g(m);
    return frames;
  }
};

int OnPicture(LONG, char* data, LONG length, FRAME_INFO* info, void* user, LONG) {
  if (info->nType != 1) return 0;
  DecodedPictureView v;
  if (!ParseDecodedPicture(data, length, info->nHeight, &v)) return 0;
  const uint8_t* row = v.y + size_t(info->nHeight / 2) * v.strideY;
  const int index = zq_test::ReadPictureNumber([&](int x) { return row[x]; });
  Seen* seen = static_cast<Seen*>(user);
  std::lock_guard<std::mutex> g(seen->m);
  seen->frames.push_back(index);
  seen->at.push_back(g_clock->Now());
  return 0;
}

std::string RecordClip(const std::string& folder) {
  const zq_test::Clip clip = zq_test::MakeIndexClip(kFrames);
  silvang::RECORD_TASK_PARAM p{};
  p.video_type = 1;
  p.width = kW;
  p.height = kH;
  p.bitrate = 400000;
  p.framerate = 25;
  p.duration = 3600;
  silvang::CRecordTask task(p);
  const std::string path = folder + "/index.avi";
  EXPECT_TRUE(task.SetStorageBase(path.c_str()));
  EXPECT_EQ(task.RecordBegin(), 0);
  for (const zq_test::EncodedFrame& f : clip.frames)
    EXPECT_EQ(task.RecordOneVideoFrame(1, f.data.data(), int(f.data.size())), 0);
  EXPECT_EQ(task.RecordEnd(), 0);
  return path;
}

TEST(KorvaneFileResume, PlaysOnAtTheFilesRateAfterAPauseOrAStep) {
  char dir[] = "/tmp/korvane_resume_XXXXXX";
  const std::string folder = mkdtemp(dir);
  const std::string path = RecordClip(folder);
  struct Hold {
    const char* what;
    int command, param;
  };
  for (const Hold& hold : {Hold{"pause", kPause, 0}, Hold{"step of no frames", kStep, 0}}) {
    SCOPED_TRACE(hold.what);
    FileThreadClock clock;
    g_clock = &clock;
    zq::SetClockSourceForTest(&clock);
    Seen seen;
    ASSERT_EQ(IP_KVW_Init(), 0);
    const zq_test::AtScopeEnd release([] {
      IP_KVW_ReleaseAll();
      zq::SetClockSourceForTest(nullptr);
      g_clock = nullptr;
    });
    long port = 0;
    ASSERT_EQ(IP_KVW_OpenFile(&port, const_cast<char*>(path.c_str())), 0);
    clock.Watch(port);
    ASSERT_EQ(IP_KVW_SetDecCallBack(port, OnPicture, &seen), 0);
    ASSERT_EQ(IP_KVW_StartPlayFile(port, 0), 0);
    ASSERT_TRUE(clock.RunFor(2000));
    int before = -1;
    ASSERT_EQ(IP_KVW_GetPlayTime(port, &before), 0);
    ASSERT_EQ(IP_KVW_ControlPlay(port, hold.command, hold.param), 0);
    ASSERT_TRUE(clock.RunFor(4500));
    const uint64_t resumed = clock.Now();
    ASSERT_EQ(IP_KVW_ControlPlay(port, kPlay, 0), 0);
    ASSERT_TRUE(clock.RunFor(2000));
    int after = -1;
    ASSERT_EQ(IP_KVW_GetPlayTime(port, &after), 0);
    // Two seconds at the file's pace; the frames missed during the hold are not sent at once.
    const int expected = int(2000 / kFileIntervalMs);
    EXPECT_TRUE(zq_test::WaitFor([&] { return seen.Count(resumed, clock.Now()) >= expected - 3; }, 20000))
        << seen.Count(resumed, clock.Now());
    EXPECT_LE(seen.Count(resumed, clock.Now()), expected + 2);
    EXPECT_LE(after - before, 3) << before << " s before the hold, " << after << " s after";
    clock.Release();
    // Every picture in order, none twice, none left out.
    const std::vector<int> frames = seen.Frames();
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], int(i)) << "picture " << i;
    EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
    IP_KVW_ReleaseAll();
    zq::SetClockSourceForTest(nullptr);
    g_clock = nullptr;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
