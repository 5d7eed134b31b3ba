// Pacing arithmetic of the player: drift, rates, buffering window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "player/player_pacing.h"

namespace zqplayer {
namespace {

TEST(Pacing, DriftWidensAndNarrowsTheInterval) {
  CVideoPacer pacer;
  std::vector<int> steps;
  for (int i = 0; i < 14; ++i) steps.push_back(pacer.NextStep(1, 30));
  EXPECT_EQ(steps, (std::vector<int>{33, 34, 34, 35, 35, 36, 36, 37, 37, 38, 38, 39, 39, 39}));
  EXPECT_DOUBLE_EQ(pacer.Drift(), -6.0);
  // Two waiting (the picture at hand and one more) hold the drift.
  EXPECT_EQ(pacer.NextStep(2, 30), 39);
  pacer.Reset();
  steps.clear();
  for (int i = 0; i < 14; ++i) steps.push_back(pacer.NextStep(3, 30));
  EXPECT_EQ(steps, (std::vector<int>{33, 32, 32, 31, 31, 30, 30, 29, 29, 28, 28, 27, 27, 27}));
  EXPECT_EQ(pacer.NextStep(2, 30), 27);
}

// The render loop's pacing against a live input, in virtual time: a picture is
// taken once it has come (a decoder that keeps up), the drift sees the
// pictures come and not yet shown, the picture is shown 1 ms before it is due
// and a late one restarts the schedule. Over a long run of each input the
// intervals are on average no longer than the input's, and the pictures in
// hand (the lag) stay few; nothing is ever dropped.
TEST(Pacing, SteadyInputIsShownAtItsOwnRateWithABoundedLag) {
  struct Case {
    const char* name;
    double period_ms;         // of the input
    int rate;                 // the rate the pictures are paced at (measured, so possibly a frame short)
    std::vector<int> jitter;  // ms each frame comes late, in turn
    int max_lag;              // pictures come and not shown yet, once settled
  } cases[] = {
      {"25 fps", 40.0, 25, {0}, 4},
      {"25 fps measured as 24", 40.0, 24, {0}, 4},
      {"29.97 fps measured as 29", 1000.0 / 29.97, 29, {0}, 4},
      {"30 fps", 1000.0 / 30, 30, {0}, 4},
      {"25 fps measured as 26", 40.0, 26, {0}, 4},
      {"25 fps with up to 60 ms jitter", 40.0, 25, {0, 30, 5, 60, 10, 0, 45, 20}, 5},
      {"25 fps in bursts of 4", 40.0, 25, {0, 120, 80, 40}, 5},
  };
  constexpr int kFrames = 3000, kSettled = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> arrival(kFrames);
    for (int k = 0; k < kFrames; ++k)
      arrival[k] = static_cast<int64_t>(k * c.period_ms) + c.jitter[k % c.jitter.size()];
    std::sort(arrival.begin(), arrival.end());
    CVideoPacer pacer;
    int64_t now = 0, due = 0, steps = 0, first_shown = 0, last_shown = 0;
    int max_lag = 0;
    size_t come = 0;
    for (int k = 0; k < kFrames; ++k) {
      now = std::max(now, arrival[k]);
      while (come < arrival.size() && arrival[come] <= now) ++come;
      const int step = pacer.NextStep(static_cast<int>(come) - k, c.rate);
      if (due - now > 0) now = due - 1;
      while (come < arrival.size() && arrival[come] <= now) ++come;
      if (k >= kSettled) {
        max_lag = std::max(max_lag, static_cast<int>(come) - k - 1);
        steps += step;
      }
      if (k == kSettled) first_shown = now;
      last_shown = now;
      due += step;
      if (due < now) due = now + step;
    }
    const int shown = kFrames - kSettled;
    EXPECT_LE(max_lag, c.max_lag);
    // On average no longer than the input's, but for the lag the run may end with.
    const double slack = c.period_ms * c.max_lag / shown;
    EXPECT_LE(static_cast<double>(steps) / shown, c.period_ms + slack);
    EXPECT_LE(static_cast<double>(last_shown - first_shown) / (shown - 1), c.period_ms + slack);
  }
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
