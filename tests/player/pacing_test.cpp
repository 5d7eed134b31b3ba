// Pacing arithmetic of the player: drift, rates, buffering window.
#include <gtest/gtest.h>

#include "player/player_pacing.h"

namespace zqplayer {
namespace {

TEST(Pacing, DriftWidensAndNarrowsTheInterval) {
  CVideoPacer pacer;
  std::vector<int> steps;
  for (int i = 0; i < 14; ++i) steps.push_back(pacer.NextStep(1, 30));
  EXPECT_EQ(steps, (std::vector<int>{33, 34, 34, 35, 35, 36, 36, 37, 37, 38, 38, 39, 39, 39}));
  EXPECT_DOUBLE_EQ(pacer.Drift(), -6.0);
  pacer.Reset();
  int last = 0;
  for (int i = 0; i < 20; ++i) last = pacer.NextStep(8, 30);
  EXPECT_EQ(last, 27);
  // Between 2 and 6 waiting the drift holds.
  EXPECT_EQ(pacer.NextStep(4, 30), 27);
}

TEST(Pacing, Rates) {
  EXPECT_EQ(PacingRate(0, 200), 25);
  EXPECT_EQ(PacingRate(0, 0), 25);
  EXPECT_EQ(PacingRate(0, 30), 30);
  EXPECT_EQ(PacingRate(12, 30), 12);
  EXPECT_EQ(MeasuredInputRate(505, 5050, 25), 37);  // 100 fps against 25
  EXPECT_EQ(MeasuredInputRate(26, 5050, 25), 12);   // 5 fps against 25
  EXPECT_EQ(MeasuredInputRate(505, 5050, 0), 100);
  EXPECT_EQ(MeasuredInputRate(5, 0, 25), 0);
}

TEST(Pacing, RateFromTimeStamps) {
  struct Case {
    const char* name;
    std::vector<double> stamps;
    int rate;
  } cases[] = {
      {"25 fps in order", {0, 40, 80, 120, 160, 200, 240, 280, 320, 360, 400, 440}, 25},
      {"30 fps reordered (B-frames)", {0, 100, 33.3, 66.7, 200, 133.3, 166.7, 300, 233.3, 266.7, 400, 333.3}, 30},
      {"one stamp for all", std::vector<double>(12, 5000), 25},
      {"a stamp every 2 s", {0, 2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000, 22000}, 25},
  };
  for (const auto& c : cases) {
    CStampFrameRate r;
    int got = 0;
    for (size_t i = 0; i < c.stamps.size(); ++i) {
      got = r.Add(c.stamps[i]);
      if (i + 1 < CStampFrameRate::kFrames) {
        EXPECT_EQ(got, 0) << c.name;
      }
    }
    EXPECT_EQ(got, c.rate) << c.name;
    EXPECT_EQ(r.Add(1e9), c.rate) << c.name;  // decided once
  }
}

TEST(Pacing, BufferWindow) {
  struct Case {
    int ms, low, high, count;
  } cases[] = {{10, 0, 50, 30}, {9000, 8950, 9000, 282}, {50, 0, 50, 30}, {1000, 950, 1000, 42}};
  for (const Case& c : cases) {
    const BufferWindow w = ComputeBufferWindow(c.ms);
    EXPECT_EQ(w.low_ms, c.low) << c.ms;
    EXPECT_EQ(w.high_ms, c.high) << c.ms;
    EXPECT_EQ(w.count, c.count) << c.ms;
  }
}

}  // namespace
}  // namespace zqplayer
