// The playback bar's tables: thumb and time-text places, time texts, track
// clicks, speed texts, position rules and the hide timer.
#include <gtest/gtest.h>

#include <set>

#include "silvang/play_control.h"

using namespace silvang;

namespace {

// The thumb is 6 pixels wide, so its left edge runs over width - 6, rounded down: (331 - 6) * 5 /
// 10 gives 162, and at the end of a 200 bar it is 194.
TEST(SilvangPlayBar, ThumbAndTimeTextPlaces) {
  struct Case {
    int width, pos, total;
    BarRect thumb, text;
  } cases[] = {
      {330, 0, 0, {0, 3, 6, 10}, {220, 17, 108, 11}},      // no total: thumb at the left end
      {331, 5, 10, {162, 3, 6, 10}, {221, 17, 108, 11}},   // first width past the narrow rule
      {200, 10, 10, {194, 3, 6, 10}, {220, 17, 108, 11}},  // at the end
      {1000, 1, 3600, {0, 3, 6, 10}, {890, 17, 108, 11}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CPlayControl::ThumbRect(c.width, c.pos, c.total), c.thumb) << c.width;
    // The time text starts at width - 110 but no further left than 220, so a 200 bar still expects
    // 220.
    EXPECT_EQ(CPlayControl::TimeTextRect(c.width), c.text) << c.width;
  }
}

// A total of 0 zeroes both halves, even with the position at 7.
TEST(SilvangPlayBar, TimeTexts) {
  struct Case {
    int pos, total;
    const char* text;
  } cases[] = {{0, 0, "00:00:00/00:00:00"},
               {7, 0, "00:00:00/00:00:00"},
               {61, 3725, "00:01:01/01:02:05"},
               {3599, 86399, "00:59:59/23:59:59"}};
  for (const Case& c : cases) EXPECT_EQ(CPlayControl::TimeText(c.pos, c.total), c.text);
}

// Rows 2 to 9 count as the track, both ends included. The second is x * total / width rounded
// down, so 299 * 60 / 300 gives 59.
TEST(SilvangPlayBar, TrackClicks) {
  struct Case {
    int x, y, width, total;
    bool hit;
    int second;
  } cases[] = {{150, 2, 300, 100, true, 50}, {150, 9, 300, 100, true, 50}, {150, 1, 300, 100, false, 0},
               {150, 10, 300, 100, false, 0}, {299, 5, 300, 60, true, 59}, {0, 5, 300, 60, true, 0}};
  for (const Case& c : cases) {
    int second = 0;
    EXPECT_EQ(CPlayControl::TrackSecond(c.x, c.y, c.width, c.total, &second), c.hit) << c.x << "," << c.y;
    if (c.hit) {
      EXPECT_EQ(second, c.second);
    }
  }
}

TEST(SilvangPlayBar, PositionSpeedTextAndHiding) {
  CPlayControl bar;
  EXPECT_EQ(bar.Total(), 100);
  bar.SetTotal(10);
  EXPECT_EQ(bar.SetPos(4), 0);
  // Setting the position it already has answers -1, a change 0.
  EXPECT_EQ(bar.SetPos(4), -1);
  // Past the total is still accepted, but held at the total of 10.
  EXPECT_EQ(bar.SetPos(40), 0);
  EXPECT_EQ(bar.GetPos(), 10);
  bar.SetTotal(20);
  EXPECT_EQ(bar.Pos(), 0);  // a new total starts at 0
  bar.SetTotal(0);
  EXPECT_EQ(bar.GetPos(), 0);

  bar.SetSpeedText(8);
  EXPECT_EQ(bar.SpeedText(), "X8");
  bar.SetSpeedTextK(4);
  EXPECT_EQ(bar.SpeedText(), "X4K");
  bar.SetSpeedText(-100);
  EXPECT_EQ(bar.SpeedText(), "");

  bar.Touch(1000);
  EXPECT_FALSE(bar.OnTimerHide(5500, false, true));
  EXPECT_TRUE(bar.OnTimerHide(6500, false, true));
  EXPECT_FALSE(bar.OnTimerHide(6500, false, false));  // already hidden
  // This call also restarts the five seconds at 7000: 11500 is 4500 ms later and keeps the bar,
  // 12001 is 5001 ms later and hides it.
  EXPECT_FALSE(bar.OnTimerHide(7000, true, true));    // the cursor over it keeps it
  EXPECT_FALSE(bar.OnTimerHide(11500, false, true));
  EXPECT_TRUE(bar.OnTimerHide(12001, false, true));
}

TEST(SilvangPlayBar, ButtonTableCoversEveryRole) {
  // Compared as a set, so table order is free, while a missing or extra id fails.
  std::set<int> ids;
  for (const BarButton& b : kBarButtonTable) ids.insert(b.id);
  EXPECT_EQ(ids, (std::set<int>{9213, 9241, 9212, 9236, 9233, 9214, 9247, 9248, 9261, 1211, 9209}));
}

}  // namespace
