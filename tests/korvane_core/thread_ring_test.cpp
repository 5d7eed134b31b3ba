// The thread base (cooperative stop, bounded waits that never end a thread by
// force, pause handshake, names, named locks) and the frame ring with its pools.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "korvane/ring_buffer.h"
#include "korvane/thread_class.h"
#include "tests/common/wait_for.h"

namespace korvane {
namespace {

using Clock = std::chrono::steady_clock;
int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class PollingThread : public CThreadClass {
 public:
  ~PollingThread() override { Kill(-1); }
  int Thread() override {
    ++runs;
    while (IsRunning()) {
      if (AckPause() == 0) ++acks;
      SleepWhileRunning(5, 1);
    }
    return 0;
  }
  std::atomic<int> runs{0}, acks{0};
};

// Ignores the stop request until released.
class StubbornThread : public CThreadClass {
 public:
  ~StubbornThread() override { Kill(-1); }
  int Thread() override {
    while (!release) SleepMs(5);
    return 0;
  }
  std::atomic<bool> release{false};
};

TEST(KorvaneThread, StartTwiceAndPromptStop) {
  PollingThread t;
  EXPECT_EQ(t.IsExitThread(), 1);
  EXPECT_EQ(t.Kill(100), 0);  // idle
  ASSERT_EQ(t.Start(0), 0);
  EXPECT_EQ(t.IsRunning(), 1);
  EXPECT_EQ(t.Start(0), -1);
  EXPECT_EQ(t.Kill(0), 0);  // asks only (it returns while a held body runs on: see below)
  EXPECT_EQ(t.IsRunning(), 0);
  EXPECT_EQ(t.Kill(-1), 1);  // seen to end
  EXPECT_EQ(t.IsExitThread(), 1);
  ASSERT_EQ(t.Start(0), 0);  // a stopped object starts again
  EXPECT_EQ(t.Kill(5000), 1);
  EXPECT_EQ(t.runs.load(), 2);
}

// Two owners' threads start one idle object at once (a re-open and a play on
// two host threads): one body runs afterwards, and it stops when asked.
TEST(KorvaneThread, TwoStartsAtOnceLeaveOneBodyRunning) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    PollingThread t;
    std::atomic<int> ready{0};
    int results[2] = {1, 1};
    auto start = [&](int i) {
      ++ready;
      while (ready.load() < 2) {
      }
      results[i] = t.Start(0);
    };
    std::thread a(start, 0), b(start, 1);
    a.join();
    b.join();
    EXPECT_TRUE((results[0] == 0 && results[1] <= 0) || (results[1] == 0 && results[0] <= 0))
        << results[0] << " " << results[1];
    EXPECT_EQ(t.IsRunning(), 1);
    EXPECT_EQ(t.Kill(-1), 1);
    EXPECT_GE(t.runs.load(), 1);
  }
}

// The body holds on until released: the stops below return without waiting for it.
TEST(KorvaneThread, BoundedKillLeavesAStubbornBodyAlive) {
  StubbornThread t;
  ASSERT_EQ(t.Start(0), 0);
  EXPECT_EQ(t.Kill(0), 0);  // asks only
  const auto begin = Clock::now();
  EXPECT_EQ(t.Kill(300), 0);       // not seen to end
  EXPECT_GE(MsSince(begin), 290);  // its whole wait: a wait's length never falls short under load
  EXPECT_EQ(t.IsRunning(), 0);
  EXPECT_EQ(t.IsExitThread(), 0);  // still in its body: never ended by force
  t.release = true;
  // Released, it ends on its own; a Kill after that finds the object idle, whenever it comes.
  ASSERT_TRUE(zq_test::WaitFor([&] { return t.IsExitThread() == 1; }, 60000));
  EXPECT_EQ(t.Kill(-1), 0);
  EXPECT_EQ(t.IsExitThread(), 1);
}

TEST(KorvaneThread, PauseHandshakeAndNames) {
  PollingThread t;
  EXPECT_EQ(t.RequestPause(0), -1);  // not running
  ASSERT_EQ(t.Start(0), 0);
  EXPECT_EQ(t.RequestPause(0), 0);
  EXPECT_EQ(t.GetPauseState(), 1);
  EXPECT_GE(t.acks.load(), 1);
  t.Kill(-1);
  EXPECT_EQ(t.SetName(std::string(150, 'n').c_str()), 99);
  EXPECT_EQ(std::string(t.GetName()), std::string(99, 'n'));
  EXPECT_EQ(t.SetName("videodecth"), 10);
}

TEST(KorvaneThread, NamedLocksArePerNameAndPerObject) {
  PollingThread a, b;
  a.LockNamed("file_fp");
  std::atomic<bool> other{false}, same{false};
  std::thread t1([&] {
    b.LockNamed("file_fp");  // another object's lock of the same name
    other = true;
    b.UnlockNamed("file_fp");
    a.LockNamed("file_fp");
    same = true;
    a.UnlockNamed("file_fp");
  });
  for (int i = 0; i < 2000 && !other; ++i) SleepMs(1);
  EXPECT_TRUE(other.load());
  SleepMs(50);
  EXPECT_FALSE(same.load());
  a.UnlockNamed("file_fp");
  t1.join();
  EXPECT_TRUE(same.load());
  EXPECT_EQ(a.UnlockNamed("never-made"), 0);
}

std::vector<uint8_t> Bytes(int n, uint8_t fill) { return std::vector<uint8_t>(size_t(n), fill); }

TEST(KorvaneRing, FullRingDropsOldestAndEmptyRingHoldsReader) {
  CRingBuffer ring(6);
  for (int i = 1; i <= 6; ++i) ASSERT_EQ(ring.Write(Bytes(10, uint8_t(i)).data(), 10, 1, i), 0);
  EXPECT_EQ(ring.GetCount(), 5);
  std::vector<uint8_t> buf(64);
  int key = 0;
  double ts = 0;
  for (int want = 2; want <= 6; ++want) {
    ASSERT_EQ(ring.Read(buf.data(), 64, &key, &ts), 10);
    EXPECT_EQ(buf[0], want);  // frame 1 was dropped
    EXPECT_EQ(ts, want);
  }
  EXPECT_EQ(ring.Read(buf.data(), 64, &key, &ts), 0);  // empty: the reader now holds
  EXPECT_EQ(ring.Read(buf.data(), 64, &key, &ts), 0);
  ring.Write(Bytes(3, 7).data(), 3, 0, 9);
  EXPECT_EQ(ring.Read(buf.data(), 64, &key, &ts), 3);
  EXPECT_EQ(key, 0);
}

TEST(KorvaneRing, ShortReadsAreCutOrRefused) {
  CRingBuffer ring(4);
  ring.Write(Bytes(200, 0xAB).data(), 200, 1, 0);
  std::vector<uint8_t> buf(200, 0xFF);
  EXPECT_EQ(ring.Read(buf.data(), 8, nullptr, nullptr), -1);  // nothing taken
  EXPECT_EQ(ring.GetCount(), 1);
  EXPECT_EQ(ring.Read(nullptr, 0, nullptr, nullptr), 200);  // size only
  EXPECT_EQ(ring.Read(buf.data(), 108, nullptr, nullptr), 100);
  EXPECT_EQ(buf[99], 0xAB);
  for (int i = 100; i < 108; ++i) EXPECT_EQ(buf[i], 0) << i;
  EXPECT_EQ(buf[108], 0xFF);
  EXPECT_EQ(ring.GetCount(), 0);  // the frame is consumed
  EXPECT_EQ(ring.Write(nullptr, 10, 1, 0), 0);
  EXPECT_EQ(ring.Write(buf.data(), 0, 1, 0), 0);
  EXPECT_EQ(ring.GetCount(), 0);
}

TEST(KorvaneRing, BlocksAreReusedThroughThePools) {
  CRingBuffer ring(2);
  // Writes one frame and takes it again through Peek; returns its block.
  auto pass = [&](int key) {
    ring.Write(Bytes(50, uint8_t(key)).data(), 50, key, 0);
    void* block = ring.Peek(nullptr, nullptr, nullptr);
    ring.ReleasePeeked(block);
    return block;
  };
  void* keyBlock = pass(1);    // slot 0
  pass(0);                     // slot 1
  pass(0);                     // slot 0: its key block goes to the key pool
  EXPECT_EQ(ring.KeyPool().GetFreeCount(), 1);
  EXPECT_EQ(pass(1), keyBlock);  // slot 1: gives its block to the other pool, takes the key block back
  EXPECT_EQ(ring.OtherPool().GetFreeCount(), 1);
  // Reset keeps the blocks with their slots.
  ring.Reset();
  void* before = ring.LockWriteBuffer(10);
  ring.Reset();
  EXPECT_EQ(ring.LockWriteBuffer(10), before);
  // The pool keeps six free blocks at most, and hands out the one with the lowest address.
  CBlockPool pool;
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(pool.GetBlock(32));
  EXPECT_EQ(CBlockPool::Capacity(blocks[0]), 32);
  for (void* b : blocks) pool.PutBlock(b);
  EXPECT_EQ(pool.GetFreeCount(), CBlockPool::kMaxFree);
  void* small = pool.GetBlock(16);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(pool.GetFreeCount(), CBlockPool::kMaxFree - 1);
  void* big = pool.GetBlock(4096);  // the free block found is too small: freed, a new one made
  EXPECT_EQ(CBlockPool::Capacity(big), 4096);
  EXPECT_EQ(pool.GetFreeCount(), CBlockPool::kMaxFree - 2);
  pool.PutBlock(small);
  pool.PutBlock(big);
  EXPECT_EQ(pool.Clear(), CBlockPool::kMaxFree);
}

TEST(KorvaneRing, InPlaceWritesCommitOnlyTheirOwnBlock) {
  CRingBuffer ring(4);
  void* block = ring.LockWriteBuffer(100);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 100);
  uint8_t other[100];
  EXPECT_EQ(ring.UnLockWriteBuffer(other, 100, 1, 0), -1);
  EXPECT_EQ(ring.GetCount(), 0);
  EXPECT_EQ(ring.UnLockWriteBuffer(block, 100, 1, 42), 0);
  int size = 0, key = 0;
  double ts = 0;
  EXPECT_EQ(ring.Peek(&size, &key, &ts), block);
  EXPECT_EQ(size, 100);
  EXPECT_EQ(ts, 42);
  double peekTs = 0;
  EXPECT_EQ(ring.PeekTimestamp(&peekTs), 100);
  EXPECT_EQ(ring.ReleasePeeked(other), -1);
  EXPECT_EQ(ring.ReleasePeeked(block), 0);
  EXPECT_EQ(ring.GetCount(), 0);
}

// A reader shows the picture it peeked while the writer overflows the ring
// and the owner resets it: the picture's bytes stay as they were.
TEST(KorvaneRing, PeekedBlockIsNeverReusedUntilReleased) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "overflow");
    CRingBuffer ring(3);
    ring.Write(Bytes(64, 1).data(), 64, 1, 1);
    ring.Write(Bytes(64, 2).data(), 64, 1, 2);
    int size = 0;
    auto* peeked = static_cast<uint8_t*>(ring.Peek(&size, nullptr, nullptr));
    ASSERT_NE(peeked, nullptr);
    ASSERT_EQ(peeked[0], 1);
    if (reset) ring.Reset();
    for (int i = 3; i < 12; ++i) {
      ring.Write(Bytes(64, uint8_t(i)).data(), 64, 1, i);
      void* in = ring.LockWriteBuffer(64);
      ASSERT_NE(in, peeked);
      std::memset(in, i, 64);
      ring.UnLockWriteBuffer(in, 64, 1, i);
    }
    for (int i = 0; i < 64; ++i) ASSERT_EQ(peeked[i], 1) << i;
    EXPECT_EQ(ring.ReleasePeeked(peeked), 0);
    EXPECT_EQ(ring.GetCount(), 2);  // the release of a dropped frame takes no other
  }
}

TEST(KorvaneRing, ConcurrentWriterAndReaderKeepFramesWhole) {
  CRingBuffer ring(8);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      const int n = 1 + i % 300;
      std::vector<uint8_t> f(static_cast<size_t>(n), static_cast<uint8_t>(n));
      ring.Write(f.data(), n, i & 1, i);
    }
    done = true;
  });
  std::vector<uint8_t> buf(400);
  int read = 0;
  while (!done || ring.GetCount() > 0) {
    const int n = ring.Read(buf.data(), 400, nullptr, nullptr);
    if (n <= 0) continue;
    ++read;
    for (int i = 0; i < n; ++i) ASSERT_EQ(buf[i], uint8_t(n));
  }
  writer.join();
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace korvane
