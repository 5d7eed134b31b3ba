/*
 * Exercises named locks, critical sections, events, worker threads and the replaceable clock.
 * Waits expected to run out are kept to 50 ms or less, while the stop test uses very long ones, so
 * that only a wake-up can end them in time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace {

TEST(NamedLock, OnePerNameAndBoundedWait) {
  zq::NamedLock& a = zq::GetNamedLock("MARVEX_FFMPEG_DECODER");
  EXPECT_EQ(&a, &zq::GetNamedLock("MARVEX_FFMPEG_DECODER"));
  EXPECT_NE(&a, &zq::GetNamedLock("D3D_DEVICE_LOCKER"));
  ASSERT_TRUE(a.Acquire(10));
  uint64_t t0 = zq::GetTickCount64();
  // The wait runs on a second thread because this one already holds the lock.
  std::thread other([&] { EXPECT_FALSE(a.Acquire(50)); });
  other.join();
  // The wait is 50 ms; the check leaves 5 ms for clock rounding.
  EXPECT_GE(zq::GetTickCount64() - t0, 45u);
  a.Release();
  zq::NamedLockGuard g("MARVEX_FFMPEG_DECODER", 10);
  EXPECT_TRUE(g.held());
}

TEST(CriticalSection, IsRecursive) {
  zq::CriticalSection cs;
  cs.Lock();
  EXPECT_TRUE(cs.TryLock());
  cs.Unlock();
  cs.Unlock();
}

TEST(Event, AutoResetWakesOnce) {
  zq::Event e(false, false);
  EXPECT_FALSE(e.Wait(10));
  e.Set();
  EXPECT_TRUE(e.Wait(10));
  EXPECT_FALSE(e.Wait(10));
  // Unlike e, this event starts set and stays set after a wait.
  zq::Event m(true, true);
  EXPECT_TRUE(m.Wait(0));
  EXPECT_TRUE(m.Wait(0));
}

// The body's wait is far longer than the stop's: only the stop's wake-up ends it within that.
TEST(WorkerThread, CooperativeStopEndsPromptly) {
  zq::WorkerThread t;
  std::atomic<int> loops{0};
  ASSERT_TRUE(t.Start("loop", [&](const zq::StopToken& st) {
    while (!st.WaitForStop(600000)) ++loops;
  }));
  EXPECT_FALSE(t.Start("again", [](const zq::StopToken&) {}));
  EXPECT_TRUE(t.IsRunning());
  EXPECT_TRUE(t.Stop(60000));
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(loops.load(), 0);
}

TEST(WorkerThread, OverdueThreadIsDetachedNotKilled) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  {
    zq::WorkerThread t;
    t.Start("stubborn", [&](const zq::StopToken&) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      finished = true;
    });
    EXPECT_FALSE(t.Stop(30));
  }
  // Set only after the WorkerThread is gone; the detached thread still uses both flags, so they
  // are declared outside the block.
  release = true;
  for (int i = 0; i < 200 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(finished);
}

struct FakeClock : zq::ClockSource {
  uint64_t now = 0xFFFFFFF0ull;
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override { now += ms; }
};

TEST(Clock, TickWrapsAt32BitsAndIsInjectable) {
  FakeClock fake;
  zq::SetClockSourceForTest(&fake);
  uint32_t before = zq::GetTickCount();
  zq::Sleep(0x20);
  // 0xFFFFFFF0 plus 0x20 is 0x100000010, of which 32 bits keep 0x10; the unsigned difference is
  // still 0x20.
  uint32_t after = zq::GetTickCount();
  // The clock is put back before the checks, since fake lives only in this function.
  zq::SetClockSourceForTest(nullptr);
  EXPECT_EQ(before, 0xFFFFFFF0u);
  EXPECT_EQ(after, 0x10u);
  EXPECT_EQ(static_cast<uint32_t>(after - before), 0x20u);
}

}  // namespace
