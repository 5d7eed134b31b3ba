// The worker-thread base: start, cooperative stop, bounded waits that never
// end a thread by force, pause handshake, names, render threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "player/thread_class.h"
#include "tests/common/wait_for.h"

namespace zqplayer {
namespace {

using Clock = std::chrono::steady_clock;
int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Polls IsRunning, optionally acknowledging pauses.
class PollingThread : public CThreadClass {
 public:
  explicit PollingThread(bool ackPause = false) : ack_(ackPause) {}
  ~PollingThread() override { Kill(-1); }
  int Thread() override {
    ++runs;
    while (IsRunning()) {
      if (ack_) AckPause();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
  }
  std::atomic<int> runs{0};

 private:
  bool ack_;
};

// Ignores the stop request until released.
class StubbornThread : public CThreadClass {
 public:
  ~StubbornThread() override {
    release = true;
    Kill(-1);
  }
  int Thread() override {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    finished = true;
    return 0;
  }
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
};

TEST(ThreadClass, StartStopAndIdleKill) {
  PollingThread t;
  EXPECT_EQ(t.Kill(100), 0);  // idle
  EXPECT_EQ(t.IsExitThread(), 1);
  ASSERT_EQ(t.Start(), 0);
  EXPECT_EQ(t.IsRunning(), 1);
  EXPECT_EQ(t.Start(), -1);  // already running
  EXPECT_EQ(t.Kill(0), 0);   // only asks (it returns while a held body runs on: see below)
  EXPECT_EQ(t.IsRunning(), 0);
  // The body ends by itself; a kill after that has nothing to wait for.
  for (int i = 0; i < 1000 && t.IsExitThread() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(t.IsExitThread(), 1);
  EXPECT_EQ(t.Kill(-1), 0);
  ASSERT_EQ(t.Start(), 0);  // again
  EXPECT_EQ(t.Kill(2000), 1);
  EXPECT_EQ(t.runs.load(), 2);
}

// Two host threads start one stopped thread object at once: one start wins,
// the other finds it running, and the body runs on, started once.
TEST(ThreadClass, TwoStartsAtOnceLeaveOneBodyRunning) {
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    PollingThread t;
    std::atomic<int> ready{0};
    int results[2] = {};
    auto start = [&](int i) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      results[i] = t.Start();
    };
    std::thread a(start, 0), b(start, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0] + results[1], -1);  // one 0, one -1
    EXPECT_EQ(t.IsRunning(), 1);
    EXPECT_EQ(t.Kill(5000), 1);
    EXPECT_EQ(t.runs.load(), 1);
  }
}

// The body holds on until released: every stop below that returns did so
// without waiting for it.
TEST(ThreadClass, BoundedKillLeavesStubbornBodyToFinish) {
  StubbornThread t;
  ASSERT_EQ(t.Start(), 0);
  EXPECT_EQ(t.Kill(0), 0);  // only asks
  EXPECT_EQ(t.IsRunning(), 0);
  EXPECT_EQ(t.Kill(100), 0);        // waits its 100 ms, not for the body
  EXPECT_FALSE(t.finished.load());  // not ended by force
  EXPECT_EQ(t.IsExitThread(), 0);
  // Starting again waits for the earlier body first. The release comes a
  // little later, so that a start that does not wait returns before it.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.release = true;
  });
  ASSERT_EQ(t.Start(), 0);
  EXPECT_TRUE(t.finished.load());
  releaser.join();
  // The new body, released already, ends on its own; a Kill after that finds
  // the object idle, whenever it comes.
  ASSERT_TRUE(zq_test::WaitFor([&] { return t.IsExitThread() == 1; }, 60000));
  EXPECT_EQ(t.Kill(-1), 0);
  EXPECT_EQ(t.IsExitThread(), 1);
}

TEST(ThreadClass, StopRequestedBeforeTheBodyStartsIsKept) {
  for (int i = 0; i < 20; ++i) {
    PollingThread t;
    ASSERT_EQ(t.Start(), 0);
    t.Kill(0);
    // 1: it ended within the wait; 0 with the body gone: it had already ended.
    const int killed = t.Kill(2000);
    EXPECT_TRUE(killed == 1 || (killed == 0 && t.IsExitThread() == 1)) << i << " " << killed;
  }
}

TEST(ThreadClass, PauseHandshake) {
  PollingThread deaf;
  EXPECT_EQ(deaf.RequestPause(100), -1);  // not running
  ASSERT_EQ(deaf.Start(), 0);
  EXPECT_EQ(deaf.RequestPause(300), -2);
  EXPECT_EQ(deaf.GetPauseState(), -1);
  PollingThread acking(true);
  ASSERT_EQ(acking.Start(), 0);
  EXPECT_EQ(acking.RequestPause(30000), 0);
  EXPECT_EQ(acking.GetPauseState(), 1);
}

TEST(ThreadClass, NameKeeps99Characters) {
  PollingThread t;
  std::string name(150, 'n');
  EXPECT_EQ(t.SetName(name.c_str()), 99);
  EXPECT_EQ(std::string(t.GetName()), std::string(99, 'n'));
}

// A sleep far longer than the stop's wait: only the stop can end it within that wait.
TEST(ThreadClass, SleepWhileRunningEndsEarlyOnStop) {
  struct Sleeper : CThreadClass {
    ~Sleeper() override { Kill(-1); }
    int Thread() override {
      sleeping = true;
      result = SleepWhileRunning(600000, 10);
      return 0;
    }
    std::atomic<bool> sleeping{false};
    std::atomic<int> result{-9};
  } s;
  ASSERT_EQ(s.Start(), 0);
  for (int i = 0; i < 30000 && !s.sleeping.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(s.sleeping.load());
  EXPECT_EQ(s.Kill(60000), 1);
  EXPECT_EQ(s.result.load(), 0);
}

// A body with nothing to do blocks until it is handed work or stopped (its
// backstop here is far beyond every wait of the test); work does not cut a
// sleep short.
TEST(ThreadClass, WaitForWakeEndsOnWorkAndOnStopWhileSleepsIgnoreWork) {
  struct Waiter : CThreadClass {
    ~Waiter() override { Kill(-1); }
    int Thread() override {
      slept = SleepWhileRunning(200, 10);
      while (IsRunning()) {
        const uint64_t seen = WakeSeq();
        if (IsRunning()) WaitForWake(seen, 120000);
        ++wakes;
      }
      return 0;
    }
    std::atomic<int> slept{-9};
    std::atomic<int> wakes{0};
  } w;
  ASSERT_EQ(w.Start(), 0);
  while (w.slept.load() == -9) {
    w.Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(w.slept.load(), 1);
  const int before = w.wakes.load();
  const auto start = Clock::now();
  while (w.wakes.load() == before && MsSince(start) < 30000) {
    w.Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(w.wakes.load(), before);
  EXPECT_EQ(w.Kill(30000), 1);
}

TEST(ThreadClass, KillFromItsOwnBodyDoesNotWait) {
  struct SelfStopper : CThreadClass {
    ~SelfStopper() override { Kill(-1); }
    int Thread() override {
      result = Kill(5000);
      return 0;
    }
    std::atomic<int> result{-9};
  } s;
  ASSERT_EQ(s.Start(), 0);
  // The body may end before or after the outer stop begins; either way the
  // body's own stop returns at once.
  for (int i = 0; i < 1000 && s.result.load() == -9; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(s.result.load(), 0);
  EXPECT_GE(s.Kill(2000), 0);
}

// A body that stops itself and starts again (a host callback closing and
// setting up its player) keeps running on the same thread.
TEST(ThreadClass, StartFromItsOwnBodyAfterAStopKeepsItRunning) {
  struct Restarter : CThreadClass {
    ~Restarter() override { Kill(-1); }
    int Thread() override {
      Kill(1000);
      restart = Start();
      while (IsRunning()) {
        ++turns;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return 0;
    }
    std::atomic<int> restart{-9};
    std::atomic<int> turns{0};
  } r;
  ASSERT_EQ(r.Start(), 0);
  for (int i = 0; i < 1000 && r.turns.load() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(r.restart.load(), 0);
  EXPECT_GE(r.turns.load(), 5);
  EXPECT_EQ(r.IsRunning(), 1);
  EXPECT_EQ(r.Kill(30000), 1);
}

TEST(RenderThreads, CallTheirLoopsWhileRunning) {
  struct Owner : CRenderLoopOwner {
    int RenderAudio() override {
      ++audio;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    }
    int RenderVideo() override {
      ++video;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    }
    std::atomic<int> audio{0}, video{0};
  } owner;
  CAudioRenderThread a(&owner);
  CVideoRenderThread v(&owner);
  EXPECT_STREQ(a.GetName(), "CAudioRenderThread");
  EXPECT_STREQ(v.GetName(), "CVideoRenderThread");
  ASSERT_EQ(a.Start(), 0);
  ASSERT_EQ(v.Start(), 0);
  while (owner.audio.load() < 3 || owner.video.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(a.Kill(-1), 1);
  EXPECT_EQ(v.Kill(-1), 1);
}

}  // namespace
}  // namespace zqplayer
