// The encoded-frame ring, its block pools and the decoded-frame queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "player/output_ring_buffer.h"
#include "player/ring_buffer.h"

namespace zqplayer {
namespace {

std::vector<uint8_t> Bytes(int size, uint8_t fill) { return std::vector<uint8_t>(size, fill); }

TEST(RingBuffer, OverflowKeepsNMinusOneAndDropsOldest) {
  CRingBuffer ring(4);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(ring.Write(Bytes(10, uint8_t(i)).data(), 10, 0, i), 0);
  EXPECT_EQ(ring.GetCount(), 3);
  EXPECT_EQ(ring.IsFull(), 1);
  uint8_t buf[64];
  double ts = 0;
  int key = 0;
  for (int want = 3; want <= 5; ++want) {
    ASSERT_EQ(ring.Read(buf, sizeof buf, &key, &ts), 10);
    EXPECT_EQ(buf[0], want);
    EXPECT_EQ(ts, want);
  }
  EXPECT_EQ(ring.Read(buf, sizeof buf, &key, &ts), 0);
}

TEST(RingBuffer, ShortReadCutsPadsZerosAndConsumes) {
  CRingBuffer ring(8);
  ring.Write(Bytes(200, 0xAB).data(), 200, 1, 7.5);
  std::vector<uint8_t> dst(100, 0xEE);
  EXPECT_EQ(ring.Read(nullptr, 0, nullptr, nullptr), 200);  // size only, not taken
  int key = 0;
  double ts = 0;
  EXPECT_EQ(ring.Read(dst.data(), 100, &key, &ts), 92);
  EXPECT_EQ(dst[91], 0xAB);
  for (int i = 92; i < 100; ++i) EXPECT_EQ(dst[i], 0) << i;
  EXPECT_EQ(key, 1);
  EXPECT_EQ(ts, 7.5);
  EXPECT_EQ(ring.GetCount(), 0);
}

TEST(RingBuffer, EmptyReadThenWriteIsAvailableAtOnce) {
  CRingBuffer ring(8);
  uint8_t buf[32];
  EXPECT_EQ(ring.Read(buf, sizeof buf, nullptr, nullptr), 0);
  ring.Write(Bytes(5, 1).data(), 5, 0, 0);
  EXPECT_EQ(ring.Read(buf, sizeof buf, nullptr, nullptr), 5);
}

TEST(RingBuffer, KeyFrameIntoNonKeyItemMovesBlockToOtherPool) {
  CRingBuffer ring(2);
  uint8_t buf[256];
  ring.Write(Bytes(50, 1).data(), 50, 0, 0);  // item 0, non-key
  ring.Read(buf, sizeof buf, nullptr, nullptr);
  ring.Write(Bytes(50, 2).data(), 50, 0, 0);  // item 1
  ring.Read(buf, sizeof buf, nullptr, nullptr);
  EXPECT_EQ(ring.OtherPool().GetFreeCount(), 0);
  ring.Write(Bytes(10, 3).data(), 10, 1, 0);  // item 0 again, key: its big block still changes pools
  EXPECT_EQ(ring.OtherPool().GetFreeCount(), 1);
  EXPECT_EQ(ring.KeyPool().GetFreeCount(), 0);
  ASSERT_EQ(ring.Read(buf, sizeof buf, nullptr, nullptr), 10);
  EXPECT_EQ(buf[0], 3);
}

TEST(RingBuffer, ResetKeepsItemBlocks) {
  CRingBuffer ring(4);
  for (int i = 0; i < 3; ++i) ring.Write(Bytes(40, 1).data(), 40, 0, 0);
  ring.Reset();
  EXPECT_EQ(ring.GetCount(), 0);
  // A spare block in the pool would be taken by any write that lacked one.
  ring.OtherPool().Put(ring.OtherPool().Get(1000));
  ASSERT_EQ(ring.OtherPool().GetFreeCount(), 1);
  for (int i = 0; i < 3; ++i) ring.Write(Bytes(40, uint8_t(i)).data(), 40, 0, 0);
  EXPECT_EQ(ring.OtherPool().GetFreeCount(), 1);
  EXPECT_EQ(ring.GetCount(), 3);
}

TEST(BlockPool, KeepsSixFreeBlocksDroppingLowestAddress) {
  CBlockPool pool;
  std::vector<void*> blocks;
  for (int i = 0; i < 7; ++i) blocks.push_back(pool.Get(64));
  std::vector<void*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  for (void* b : blocks) pool.Put(b);
  EXPECT_EQ(pool.GetFreeCount(), 6);
  // Blocks leave lowest address first; the lowest of the seven was freed.
  void* first = pool.Get(64);
  EXPECT_EQ(first, sorted[1]);
  EXPECT_GE(CBlockPool::Capacity(first), 64);
  pool.Put(first);
  // A free block too small for the request is freed, not handed out.
  void* big = pool.Get(4096);
  EXPECT_GE(CBlockPool::Capacity(big), 4096);
  EXPECT_EQ(pool.GetFreeCount(), 5);
  pool.Put(big);
}

// --- decoded-frame queue ---

struct Queue : ::testing::Test {
  static constexpr long kReader = 7;
  COutputRingBuffer q{8};
  void SetUp() override { ASSERT_EQ(q.AddReader(kReader), 0); }
  // Commits one item holding `value` through the no-copy path.
  void Commit(uint8_t value, int size = 32) {
    void* b = q.LockWriteBuffer(size);
    ASSERT_NE(b, nullptr);
    std::memset(b, value, size);
    ASSERT_EQ(q.WriteNoCopy(b, size, value, value), 0);
  }
  int ReadValue() {
    void* b = nullptr;
    int flag = 0;
    double ts = 0;
    int n = q.ReadNoCopy(kReader, &b, &flag, &ts);
    return n > 0 ? static_cast<uint8_t*>(b)[0] : -1;
  }
};

TEST_F(Queue, ArgumentsAndReaders) {
  EXPECT_EQ(q.Write("x", 0, 0, 0), -2);
  EXPECT_EQ(q.GetCount(kReader), 0);
  EXPECT_EQ(q.AddReader(kReader), 0);
  EXPECT_EQ(q.AddReader(8), -1);
  uint8_t buf[8];
  EXPECT_EQ(q.Read(99, buf, sizeof buf, nullptr, nullptr), 0);  // unregistered
  EXPECT_EQ(q.Read(kReader, buf, sizeof buf, nullptr, nullptr), -1);
  double ts = 5;
  EXPECT_EQ(q.GetFirstBufferTimeStamp(kReader, &ts), 0);
  EXPECT_EQ(ts, -1.0);
  void* locked = q.LockWriteBuffer(16);
  EXPECT_EQ(q.WriteNoCopy(buf, 16, 0, 0), -1);
  EXPECT_EQ(q.WriteNoCopy(locked, 17, 0, 0), -2);
}

// A render loop that comes late to a reset queue starts at the first item
// written after the reset, whichever way it was written: no picture of a new
// stream is lost.
TEST_F(Queue, FreshReaderRule) {
  q.Reset();
  Commit(1);
  Commit(2);
  Commit(3);
  for (int want : {1, 2, 3}) EXPECT_EQ(ReadValue(), want);
  EXPECT_EQ(ReadValue(), -1);
  Commit(4);
  EXPECT_EQ(ReadValue(), 4);
  q.Reset();
  for (uint8_t v : {11, 12, 13}) ASSERT_EQ(q.Write(std::vector<uint8_t>(20, v).data(), 20, v, v), 0);
  EXPECT_EQ(q.GetCount(kReader), 3);
  double ts = 0;
  EXPECT_EQ(q.GetFirstBufferTimeStamp(kReader, &ts), 20);
  EXPECT_EQ(ts, 11);
  for (int want : {11, 12, 13}) EXPECT_EQ(ReadValue(), want);
}

TEST_F(Queue, ReadCopiesAndPadsSixteenZerosWhenRoom) {
  q.Write(std::vector<uint8_t>(60, 0x11).data(), 60, 0, 0);
  q.Write(std::vector<uint8_t>(90, 0x22).data(), 90, 0, 0);
  std::vector<uint8_t> dst(100, 0xEE);
  EXPECT_EQ(q.Read(kReader, dst.data(), 100, nullptr, nullptr), 60);
  for (int i = 60; i < 76; ++i) EXPECT_EQ(dst[i], 0);
  EXPECT_EQ(dst[76], 0xEE);
  std::fill(dst.begin(), dst.end(), 0xEE);
  EXPECT_EQ(q.Read(kReader, dst.data(), 100, nullptr, nullptr), 90);
  EXPECT_EQ(dst[90], 0xEE);
}

TEST_F(Queue, LappedReaderSkipsOldestAndNeverGetsTheItemBeingFilled) {
  q.Write("a", 1, 0, 0);  // leaves the fresh state
  EXPECT_EQ(ReadValue(), 'a');
  for (int i = 1; i <= 10; ++i) Commit(uint8_t(i));
  EXPECT_EQ(q.GetCount(kReader), 7);  // N - 1: the write item is not pending
  void* filling = q.LockWriteBuffer(32);
  std::vector<int> got;
  for (;;) {
    void* b = nullptr;
    if (q.ReadNoCopy(kReader, &b, nullptr, nullptr) < 1) break;
    EXPECT_NE(b, filling);
    got.push_back(static_cast<uint8_t*>(b)[0]);
  }
  EXPECT_EQ(got, (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(Queue, HeldPictureSurvivesLapResetAndRegrowth) {
  Commit(1, 64);
  void* held = nullptr;
  ASSERT_EQ(q.ReadNoCopy(kReader, &held, nullptr, nullptr), 64);
  for (int i = 2; i < 30; ++i) Commit(uint8_t(i), 64);  // laps the held item several times
  q.Reset();
  Commit(99, 4096);  // the first item, regrown
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<uint8_t*>(held)[i], 1) << i;
  // The next read ends the hold; the queue keeps working.
  EXPECT_EQ(ReadValue(), 99);
}

TEST_F(Queue, LaggingReaderHoldsEachPictureUntilItsNextRead) {
  // The reader falls a lap and more behind at every read: each buffer it takes
  // stays intact while the writer recycles the ones it let go of.
  Commit(1);
  uint8_t value = 2;
  for (int round = 0; round < 6; ++round) {
    void* held = nullptr;
    ASSERT_EQ(q.ReadNoCopy(kReader, &held, nullptr, nullptr), 32);
    const uint8_t seen = static_cast<uint8_t*>(held)[0];
    for (int i = 0; i < 20; ++i) Commit(value++);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(static_cast<uint8_t*>(held)[i], seen) << round;
  }
  q.ReleaseReadBuffer(kReader);
  for (int i = 0; i < 20; ++i) Commit(value++);
  EXPECT_EQ(ReadValue(), uint8_t(value - 7));
}

}  // namespace
}  // namespace zqplayer
