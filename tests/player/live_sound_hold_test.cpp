// How much sound a live player holds: it starts on a tenth of a second, fills
// the output a little ahead of the card, and cuts a backlog only when even
// the least held over a whole watch is above the bound; bursts that come and
// go cut nothing.
#include "common/live_sound_hold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kRate = 16000;  // 8 kHz, 16-bit mono: 16 bytes a ms

TEST(LiveSoundHold, StartsOnATenthOfASecondAndFillsTheOutputALittleAhead) {
  const zq::LiveSoundHold hold(kRate);
  EXPECT_FALSE(hold.EnoughToStart(2 * 640));  // two 40 ms frames
  EXPECT_TRUE(hold.EnoughToStart(3 * 640));
  EXPECT_TRUE(hold.OutputTakes(159 * 16));
  EXPECT_FALSE(hold.OutputTakes(160 * 16));
  const zq::LiveSoundHold unknown(0);  // no rate known: nothing is held back
  EXPECT_TRUE(unknown.OutputTakes(1 << 20));
}

TEST(LiveSoundHold, CutsABacklogThatStaysNotABurst) {
  struct Sample {
    uint32_t at;
    int64_t queued, waiting;
    int64_t excess;  // what Excess answers then
  };
  struct Case {
    const char* name;
    std::vector<Sample> samples;
  };
  const Case cases[] = {
      {"a burst comes and goes",
       {{0, 4000, 0, 0}, {300, 4000, 8000, 0}, {600, 4000, 0, 0}, {1000, 4000, 8000, 0}, {2000, 4000, 0, 0}}},
      {"a backlog stays: cut at the end of the watch to what keeps the card fed",
       {{0, 2560, 4000, 0}, {500, 2560, 3500, 0}, {999, 2560, 6000, 0}, {1000, 2560, 6000, 6060 - 2560}}},
      {"held just at the bound: kept", {{0, 2560, 2560, 0}, {1000, 2560, 2560, 0}}},
      {"after a cut the next watch starts from what is left",
       {{0, 2560, 3000, 0}, {1000, 2560, 3000, 5560 - 2560}, {1500, 2560, 3000, 0}, {2000, 2560, 3000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zq::LiveSoundHold hold(kRate);
    for (const Sample& s : c.samples) EXPECT_EQ(hold.Excess(s.queued, s.waiting, s.at), s.excess) << "at " << s.at;
  }
}

}  // namespace
