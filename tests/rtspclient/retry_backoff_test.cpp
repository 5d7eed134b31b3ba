// The waits between failed attempts of the reconnect loops (common/).
#include "common/retry_backoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint32_t> Waits(zq::RetryBackoff& b, int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(b.NextWaitMs());
  return out;
}

// From each loop's own first wait, doubling to a few seconds at most.
TEST(RetryBackoff, GrowsFromTheLoopsFirstWaitToAFewSeconds) {
  const struct {
    const char* loop;
    uint32_t first_ms;
    std::vector<uint32_t> waits;
  } cases[] = {
      {"RTSP session", 300, {300, 600, 1200, 2400, 4800, 5000, 5000}},
      {"server playback", 100, {100, 200, 400, 800, 1600, 3200, 5000, 5000}},
      {"SDK keeper", 2000, {2000, 4000, 5000, 5000}},
      {"TCP stream receiver", 5000, {5000, 5000, 5000}},
      {"a first wait beyond the bound", 8000, {8000, 8000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loop);
    zq::RetryBackoff b(c.first_ms);
    EXPECT_EQ(Waits(b, int(c.waits.size())), c.waits);
    b.Reset();
    EXPECT_EQ(b.NextWaitMs(), c.first_ms);
  }
  zq::RetryBackoff big(3000000000u, 4000000000u);  // no overflow near the top of the range
  EXPECT_EQ(Waits(big, 3), (std::vector<uint32_t>{3000000000u, 4000000000u, 4000000000u}));
}

// A connection that served and ended: at once and from the start after a
// steady one; otherwise a failed attempt that waits at least a second.
TEST(RetryBackoff, AConnectionThatEndedSoonWaitsAtLeastASecond) {
  zq::RetryBackoff b(300);
  std::vector<uint32_t> waits;
  for (uint64_t lasted : {0, 500, 9999, 9999, 9999, 9999, 9999}) waits.push_back(b.WaitAfterConnectionMs(lasted));
  EXPECT_EQ(waits, (std::vector<uint32_t>{1000, 1000, 1200, 2400, 4800, 5000, 5000}));
  EXPECT_EQ(b.WaitAfterConnectionMs(10000), 0u);
  EXPECT_EQ(b.NextWaitMs(), 300u);   // the schedule starts again
  zq::RetryBackoff quick(100, 500);  // a bound below the second holds
  EXPECT_EQ(quick.WaitAfterConnectionMs(0), 500u);
}

}  // namespace
