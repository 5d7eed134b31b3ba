// When a recording's pictures are shown at normal speed: at its own rate
// however fast the file thread sends them, as they come when they come late,
// and from their own time after a hold (no burst of what was missed).
#include "common/recording_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Shows a picture whenever one is waiting and due, for `ms` on a fake clock;
// a picture arrives every `feedMs` (0: one always waits). The time of each shown.
std::vector<uint64_t> Show(zq::RecordingPace& pace, uint64_t from, uint64_t ms, double feedMs) {
  std::vector<uint64_t> shown;
  double arrived = 0;
  int waiting = feedMs == 0 ? 1 : 0;
  for (uint64_t now = from; now < from + ms; ++now) {
    if (feedMs > 0)
      for (; arrived <= double(now - from); arrived += feedMs) ++waiting;
    if (waiting == 0 || pace.Wait(now) > 0) continue;
    pace.Shown(now);
    shown.push_back(now);
    if (feedMs > 0) --waiting;
  }
  return shown;
}

TEST(RecordingPace, PicturesAtTheRecordingsRateWhateverFeedsThem) {
  struct Case {
    int rate;
    double feedMs;  // 0: the decoder always has one ready
    size_t shownIn10s;
  } cases[] = {
      {25, 0, 250},  {25, 36, 250}, {25, 31, 250},  // the file thread's 900 / rate, and sooner still
      {30, 0, 300},  {30, 30, 300}, {60, 0, 600},   // no drift from a rounded interval (33 ms, 16 ms)
      {12, 0, 120},  {25, 40, 250},                 // fed at the rate itself
      {25, 41, 244},                                // fed slower (heard sound holds the feed): as they come
  };
  for (const Case& c : cases) {
    zq::RecordingPace pace;
    pace.SetRate(c.rate);
    const std::vector<uint64_t> shown = Show(pace, 1000, 10000, c.feedMs);
    EXPECT_NEAR(double(shown.size()), double(c.shownIn10s), 1.0) << c.rate << " fed every " << c.feedMs;
    for (size_t i = 1; i < shown.size(); ++i)
      ASSERT_GE(shown[i] - shown[i - 1], uint64_t(1000 / c.rate)) << c.rate << " picture " << i;
  }
}

TEST(RecordingPace, AHoldStartsTheCountAgainAndANewRateToo) {
  zq::RecordingPace pace;
  pace.SetRate(25);
  EXPECT_EQ(pace.Wait(5000), 0u);  // the first picture shows at once
  pace.Shown(5000);
  EXPECT_EQ(pace.Wait(5010), 30u);
  pace.Shown(5040);
  // A picture 100 ms late (within three intervals) shows at once, and the count holds.
  EXPECT_EQ(pace.Wait(5180), 0u);
  pace.Shown(5180);
  EXPECT_EQ(pace.Wait(5180), 0u);  // the next one was due at 5120: it follows at once, catching up
  pace.Shown(5181);
  EXPECT_EQ(pace.Wait(5181), 0u);
  pace.Shown(5182);
  EXPECT_EQ(pace.Wait(5182), 18u);  // due at 5200 again
  // After a pause of a second the pictures go on from their own time, one an interval.
  pace.Shown(6200);
  EXPECT_EQ(pace.Wait(6200), 40u);
  pace.Shown(6240);
  // A new rate starts the count again.
  pace.SetRate(10);
  EXPECT_EQ(pace.Wait(6241), 0u);
  pace.Shown(6241);
  EXPECT_EQ(pace.Wait(6241), 100u);
  pace.SetRate(0);  // read as 1
  EXPECT_EQ(pace.Rate(), 1);
}

// Heard, the card sets the pace: a picture is always ready, each stamped with
// its time in the recording, and the sound heard at `now` lies at (now -
// start) x the card's speed, plus an offset at the start. The pictures stay
// within the in-step band of the sound (after it has been reached), evenly
// spaced, as many as the card plays.
TEST(RecordingPace, HeardPicturesFollowACardALittleSlowOrFast) {
  struct Case {
    double speed;       // the card's, against the wall clock
    double offsetMs;    // the sound heard ahead of the pictures at the start
    uint64_t settleMs;  // to come into step
  } cases[] = {{1.0, 0, 0},      {0.984, 0, 0},     {1.016, 0, 0},     {0.995, 20, 0},
               {1.0, 300, 8000}, {1.0, -200, 8000}, {0.984, 250, 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "speed " << c.speed << ", offset " << c.offsetMs);
    zq::RecordingPace pace;
    pace.SetRate(25);
    const uint64_t from = 1000, ms = 60000;
    std::vector<uint64_t> shown;
    double least = 1e9, most = -1e9;
    for (uint64_t now = from; now < from + ms; ++now) {
      if (pace.Wait(now) > 0) continue;
      pace.Shown(now);
      const double stamp = 40.0 * double(shown.size());
      shown.push_back(now);
      const double ahead = double(now - from) * c.speed + c.offsetMs - stamp;
      pace.FollowSound(ahead);
      if (now - from >= c.settleMs) {
        least = std::min(least, ahead);
        most = std::max(most, ahead);
      }
    }
    EXPECT_NEAR(double(shown.size()), 60000 / 40.0 * c.speed, 1500 * 0.005 + std::fabs(c.offsetMs) / 40);
    EXPECT_GE(least, -40);
    EXPECT_LE(most, 80);
    for (size_t i = 1; i < shown.size(); ++i) ASSERT_NEAR(double(shown[i] - shown[i - 1]), 40, 5) << i;
  }
}

// Followed and then not (the sound off, or run dry): the wall clock alone paces again.
TEST(RecordingPace, UnheardPicturesKeepTheWallClock) {
  zq::RecordingPace pace;
  pace.SetRate(25);
  uint64_t now = 1000;
  pace.Shown(now);
  pace.FollowSound(200);  // sound far ahead: the next picture comes early
  EXPECT_LT(pace.Wait(now), 40u);
  pace.StopFollowing();
  now += pace.Wait(now);
  pace.Shown(now);
  EXPECT_EQ(pace.Wait(now), 40u);
}

}  // namespace
