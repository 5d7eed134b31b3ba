// The checks before a read-back answer is written back, and the expiry of a
// pending read-back.
#include <gtest/gtest.h>

#include "tollan/device_work/read_back.h"

namespace tollan {
namespace {

// Values are not compared: the first case answers IrcutMode 2 where the rebuilt text has 0 and is
// still complete. Attribute order, an extra attribute, an XML declaration and white space do not
// matter either.
TEST(ReadBackComplete, AnswerMustHoldEveryElementAndAttributeOfTheRebuiltText) {
  const char* rebuilt = "<Video><Capture TVSystem=\"1\" IrcutMode=\"0\" /></Video>";
  struct Case {
    const char* answer;
    bool complete;
  } cases[] = {
      {"<Video><Capture IrcutMode=\"2\" TVSystem=\"0\" Extra=\"x\" /></Video>", true},
      {"<?xml version=\"1.0\" ?>\n<Video>\n\t<Capture TVSystem=\"0\" IrcutMode=\"0\" />\n</Video>\n", true},
      {"<Video><Capture TVSystem=\"0\" /></Video>", false},  // short: IrcutMode would become 0
      {"<Video><Capture TVSystem=\"0\" IrcutMode=\"0\"", false},  // cut
      {"<Video></Video>", false},
      {"garbage", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadBackComplete(c.answer, rebuilt), c.complete) << c.answer;
  EXPECT_FALSE(ReadBackComplete(nullptr, rebuilt));
  // An answer that parses is still refused when the rebuilt text itself does not, as there is
  // nothing to measure it against.
  EXPECT_FALSE(ReadBackComplete("<Video/>", "not xml <"));
}

TEST(CReadBackTimes, ARequestIsFreshOnceWithinItsTime) {
  CReadBackTimes times;
  int row_a = 0, row_b = 0;
  times.Started(&row_a, ReadBackKind::kTvSystem, 1000);
  times.Started(&row_b, ReadBackKind::kTvSystem, 1000);
  // In unsigned 32-bit ticks, from 0xFFFFF000 to 100 is 4096 + 100 = 4196 ms, so the last check
  // finds this request still in time.
  times.Started(&row_a, ReadBackKind::kNightDemo, 0xFFFFF000u);  // the tick wraps in between
  // Row a has two requests pending, but none of this kind.
  EXPECT_FALSE(times.TakeFresh(&row_a, ReadBackKind::kAllNet, 1000));
  // An age of exactly kTimeoutMs still counts; row b below is one millisecond older and too late.
  EXPECT_TRUE(times.TakeFresh(&row_a, ReadBackKind::kTvSystem, 1000 + CReadBackTimes::kTimeoutMs));
  EXPECT_FALSE(times.TakeFresh(&row_a, ReadBackKind::kTvSystem, 1001));  // taken
  EXPECT_FALSE(times.TakeFresh(&row_b, ReadBackKind::kTvSystem, 1001 + CReadBackTimes::kTimeoutMs));
  EXPECT_TRUE(times.TakeFresh(&row_a, ReadBackKind::kNightDemo, 100));
}

}  // namespace
}  // namespace tollan
