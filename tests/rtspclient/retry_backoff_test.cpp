// The waits between failed attempts of the reconnect loops (common/).
#include <gtest/gtest.h>

#include <vector>

#include "common/retry_backoff.h"

namespace {

std::vector<uint32_t> Waits(zq::RetryBackoff& b, int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(b.NextWaitMs());
  return out;
}

TEST(RetryBackoff, DoublesToItsBoundAndStartsAgainAfterASuccess) {
  zq::RetryBackoff b;
  EXPECT_EQ(Waits(b, 8), (std::vector<uint32_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  b.Reset();
  EXPECT_EQ(Waits(b, 2), (std::vector<uint32_t>{1000, 2000}));
  zq::RetryBackoff five(5000, 30000);  // a loop whose first wait is longer
  EXPECT_EQ(Waits(five, 5), (std::vector<uint32_t>{5000, 10000, 20000, 30000, 30000}));
  zq::RetryBackoff big(3000000000u, 4000000000u);  // no overflow near the top of the range
  EXPECT_EQ(Waits(big, 3), (std::vector<uint32_t>{3000000000u, 4000000000u, 4000000000u}));
}

}  // namespace
