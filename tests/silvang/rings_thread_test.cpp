// The control's thread base and its two rings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "silvang/ring_buffer.h"
#include "silvang/thread_class.h"

using namespace silvang;

namespace {

// A loop that a test can make deaf to stop requests: with heed false only release ends it, which
// stands for a body stuck in long work.
class Body : public CThreadClass {
 public:
  std::atomic<bool> heed{true};
  std::atomic<bool> release{false};
  std::atomic<int> passes{0};
  // release goes first, or a body with heed false would never leave its loop. This has to happen
  // here because Thread() uses members that are gone once this destructor is done.
  ~Body() override {
    release = true;
    Kill(-1);
  }
  int Thread() override {
    while ((heed ? IsRunning() : true) && !release) {
      ++passes;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 7;
  }
};

// Tries every 5 ms, so the default 10000 gives 2000 tries and then one last check. The time cond()
// itself takes comes on top of ms.
bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

TEST(SilvangThread, StartKillAndRestart) {
  Body t;
  t.SetName("Body");
  EXPECT_TRUE(t.IsExit());
  ASSERT_EQ(t.Start(), 0);
  EXPECT_EQ(t.Start(), -1);  // already running
  ASSERT_TRUE(WaitFor([&] { return t.passes > 0; }));
  EXPECT_FALSE(t.Kill(0));  // only asks
  EXPECT_TRUE(WaitFor([&] { return t.IsExit(); }));
  ASSERT_EQ(t.Start(), 0);  // again on the same object
  EXPECT_TRUE(t.IsRunning());
  EXPECT_TRUE(t.Kill(5000));
  EXPECT_FALSE(t.IsRunning());
}

TEST(SilvangThread, KillThatRunsOutAnswersInTimeAndLeavesTheThreadAlone) {
  Body t;
  // Set before Start, so that not even the first pass looks at IsRunning().
  t.heed = false;
  ASSERT_EQ(t.Start(), 0);
  EXPECT_FALSE(t.Kill(100));  // returns while the body holds on
  EXPECT_FALSE(t.IsExit());   // never ended by force
  t.release = true;
  EXPECT_TRUE(WaitFor([&] { return t.IsExit(); }));
}

TEST(SilvangThread, NameIsCutTo99Characters) {
  CThreadClass t;
  EXPECT_EQ(t.SetName(std::string(150, 'x').c_str()), 99);
}

TEST(SilvangRing, FullInputRingDropsTheOldest) {
  CRingBuffer ring(40);
  // Forty writes into 40 slots leave 39 items, 1 to 39: the last write pushes out item 0 and still
  // returns 0.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(ring.Write(&i, sizeof i, i == 0, i), 0);
  EXPECT_EQ(ring.Count(), 39);
  int v = -1, key = -1;
  double ts = -1;
  // The 0xEE fill tells zeros written by Read from bytes it left alone.
  std::vector<uint8_t> buf(64, 0xEE);
  ASSERT_EQ(ring.Read(buf.data(), static_cast<int>(buf.size()), &key, &ts), 4);
  std::memcpy(&v, buf.data(), 4);
  EXPECT_EQ(v, 1);  // frame 0 was lost
  EXPECT_EQ(ts, 1.0);
  for (int i = 4; i < 12; ++i) EXPECT_EQ(buf[i], 0) << i;  // 8 zero bytes follow
}

TEST(SilvangRing, InputRingCutsToCapacity) {
  CRingBuffer ring(4);
  std::vector<uint8_t> frame(100, 0xAB);
  ring.Write(frame.data(), 100, 1, 0);
  std::vector<uint8_t> buf(50, 0xEE);
  // Of the 50 bytes, 8 are kept for the closing zeros, so 42 carry data. The rest of the frame is
  // dropped, not kept for the next read.
  EXPECT_EQ(ring.Read(buf.data(), 50, nullptr, nullptr), 42);
  EXPECT_EQ(buf[41], 0xAB);
  EXPECT_EQ(buf[42], 0);
  EXPECT_EQ(ring.Read(buf.data(), 50, nullptr, nullptr), 0);  // empty
}

// A reader that comes late to a reset ring starts at the first item written
// after the reset, whichever way it was written: no picture of a new stream is lost.
TEST(SilvangRing, OutputRingFirstReadAfterReset) {
  struct Case {
    bool no_copy;
    int first_value;
    int unread_after;
  } cases[] = {{true, 1, 2}, {false, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.no_copy);
    COutputRingBuffer ring(8);
    ASSERT_EQ(ring.RegisterReader(5), 0);
    EXPECT_EQ(ring.RegisterReader(6), -1);
    ring.Reset();
    for (int i = 1; i <= 3; ++i) {
      if (c.no_copy) {
        // The buffer filled here must be the one handed to WriteNoCopy; another pointer is refused
        // with -1.
        void* b = ring.LockWriteBuffer(sizeof i);
        ASSERT_NE(b, nullptr);
        std::memcpy(b, &i, sizeof i);
        ASSERT_EQ(ring.WriteNoCopy(b, sizeof i, 0, i), 0);
      } else {
        ASSERT_EQ(ring.Write(&i, sizeof i, 0, i), 0);
      }
    }
    int v = 0;
    EXPECT_EQ(ring.Read(5, &v, sizeof v, nullptr, nullptr), 4);
    EXPECT_EQ(v, c.first_value);
    // Three written and one read leaves items 2 and 3.
    EXPECT_EQ(ring.GetCount(5), c.unread_after);
    EXPECT_EQ(ring.Read(6, &v, sizeof v, nullptr, nullptr), 0);  // not registered
  }
}

TEST(SilvangRing, OutputRingOverrunNeverHandsOutTheItemBeingWritten) {
  COutputRingBuffer ring(4);
  ring.RegisterReader(1);
  // Nothing is read meanwhile, so of ten items the four slots keep the newest three.
  for (int i = 1; i <= 10; ++i) ring.Write(&i, sizeof i, 0, i);
  EXPECT_EQ(ring.GetCount(1), 3);
  std::vector<int> got;
  int v;
  while (ring.Read(1, &v, sizeof v, nullptr, nullptr) > 0) got.push_back(v);
  EXPECT_EQ(got, (std::vector<int>{8, 9, 10}));
  double ts = 0;
  // With nothing left to read the call still returns 0; only the stamp of -1 tells that the ring
  // is empty.
  EXPECT_EQ(ring.GetFirstBufferTimeStamp(1, &ts), 0);
  EXPECT_EQ(ts, -1);
}

TEST(SilvangRing, OutputRingReadPadsOnlyWhenRoomIsLeft) {
  COutputRingBuffer ring(4);
  ring.RegisterReader(1);
  std::vector<uint8_t> item(10, 0x11);
  // For a 10-byte item, 10 spare bytes (capacity 20) bring no padding but 17 (capacity 27) do;
  // capacity 4 cuts the item.
  struct Case {
    int capacity;
    int length;
    bool padded;
  } cases[] = {{10, 10, false}, {20, 10, false}, {27, 10, true}, {4, 4, false}};
  for (const auto& c : cases) {
    ring.Write(item.data(), 10, 0, 0);
    std::vector<uint8_t> buf(40, 0xEE);
    EXPECT_EQ(ring.Read(1, buf.data(), c.capacity, nullptr, nullptr), c.length);
    EXPECT_EQ(buf[c.length] == 0, c.padded) << c.capacity;
  }
  void* p = nullptr;
  // Each pass read the one item it wrote, the cut one included, so nothing is left here.
  EXPECT_EQ(ring.ReadNoCopy(1, &p, nullptr, nullptr), -1);
  EXPECT_EQ(ring.WriteNoCopy(item.data(), 10, 0, 0), -1);  // not the locked buffer
}

}  // namespace
