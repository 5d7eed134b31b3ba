// How much sound a live player holds: it starts on a 40 ms frame, fills
// the output a little ahead of the card, and cuts a backlog only when even
// the least held over a whole watch is above the bound; bursts that come and
// go cut nothing.
#include "common/live_sound_hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kRate = 16000;  // 8 kHz, 16-bit mono: 16 bytes a ms
constexpr int64_t kCard = 1024;   // the card's chunk: 512 samples
constexpr uint32_t kW = zq::LiveSoundHold::kWatchMs;
constexpr int64_t kBacklog = zq::LiveSoundHold::kBacklogMs * 16, kKeep = zq::LiveSoundHold::kKeepMs * 16;

TEST(LiveSoundHold, StartsOnAFrameAndFillsTheOutputALittleAhead) {
  const zq::LiveSoundHold hold = zq::LiveSoundHold::ForFormat(8000, 16, 1);
  EXPECT_EQ(hold.CardBytes(), kCard);
  EXPECT_FALSE(hold.EnoughToStart(320));  // a 20 ms frame
  EXPECT_TRUE(hold.EnoughToStart(640));
  EXPECT_TRUE(hold.OutputTakes(159 * 16));
  EXPECT_FALSE(hold.OutputTakes(160 * 16));
  const zq::LiveSoundHold unknown(0, 0);  // no rate known: nothing is held back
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
       {{0, 1500, 0, 0},
        {kW * 3 / 10, 1500, 8000, 0},
        {kW * 6 / 10, 1500, 0, 0},
        {kW, 1500, 8000, 0},
        {2 * kW, 1500, 0, 0}}},
      {"a backlog stays: cut at the end of the watch to what keeps the card fed",
       {{0, 2560, 4000, 0},
        {kW / 2, 2560, 3500, 0},
        {kW - 1, 2560, 6000, 0},
        {kW, 2560, 6000, 2560 + 3500 + kCard - kKeep}}},
      {"held just at the bound (the card's chunk counted): kept",
       {{0, 1600, kBacklog - 1600 - kCard, 0}, {kW, 1600, kBacklog - 1600 - kCard, 0}}},
      {"after a cut the next watch starts from what is left",
       {{0, 2560, 3000, 0},
        {kW, 2560, 3000, 2560 + 3000 + kCard - kKeep},
        {kW * 3 / 2, 2560, 3000, 0},
        {2 * kW, 2560, 3000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zq::LiveSoundHold hold(kRate, kCard);
    for (const Sample& s : c.samples) EXPECT_EQ(hold.Excess(s.queued, s.waiting, s.at), s.excess) << "at " << s.at;
  }
}

// A cut drops the oldest waiting blocks, whole, but never the newest: cut as
// the stream ends, it would lose the stream's last sound. What the newest
// held back goes once another block waits behind it, until sound restarts.
TEST(LiveSoundHold, ACutDropsWholeOldBlocksButNeverTheNewest) {
  struct Round {
    std::vector<int64_t> arrive;  // block sizes that come before the round
    int64_t cut;                  // what the round's excess is
    size_t left;                  // blocks left waiting after it
    size_t taken = 0;             // blocks the output takes before the round
  };
  struct Case {
    const char* name;
    std::vector<Round> rounds;
    bool restartBeforeLast = false;
  };
  const Case cases[] = {
      {"whole blocks up to the cut", {{{640, 640, 640, 640}, 1400, 2}}},
      {"a block larger than what is left of the cut stays", {{{640, 1280, 640}, 1500, 2}, {{640}, 0, 3}}},
      {"the newest stays; what it held back goes from the blocks behind it",
       {{{640, 640, 640}, 1920, 1}, {{}, 0, 1}, {{640}, 0, 1}, {{640}, 0, 2}}},
      {"a stream that ends keeps its last block", {{{640}, 1 << 20, 1}, {{}, 0, 1}}},
      {"only what the newest held back is owed, not the rest of the cut",
       {{{640}, 1 << 20, 1}, {{640, 640}, 0, 2}, {{640}, 0, 3}}},
      {"nothing waits: nothing is owed", {{{}, 1 << 20, 0}, {{640}, 0, 1}, {{640, 640}, 0, 3}}},
      {"what the newest held back waits while nothing does",
       {{{640, 640}, 1280, 1}, {{}, 0, 0, 1}, {{640}, 0, 1}, {{640}, 0, 1}, {{640}, 0, 2}}},
      {"sound that starts again owes nothing", {{{640}, 640, 1}, {{640}, 0, 2}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zq::LiveSoundHold hold(kRate, kCard);
    std::vector<int64_t> queue;
    for (size_t i = 0; i < c.rounds.size(); ++i) {
      const Round& r = c.rounds[i];
      if (c.restartBeforeLast && i + 1 == c.rounds.size()) hold.Restart();
      queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(std::min(r.taken, queue.size())));
      queue.insert(queue.end(), r.arrive.begin(), r.arrive.end());
      hold.Cut(
          r.cut, [&] { return queue.empty() ? int64_t{0} : queue.front(); }, [&] { return queue.size(); },
          [&] {
            queue.erase(queue.begin());
            return true;
          });
      EXPECT_EQ(queue.size(), r.left) << "after round " << i;
    }
  }
}

}  // namespace
