// The gathering of the blocks that start a sound output: one write while they
// fit in the ring, in order, the rest in further writes; nothing written for
// no blocks.
#include "common/sound_priming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(SoundPriming, GathersBlocksIntoAsFewWritesAsTheRingHolds) {
  struct Case {
    const char* name;
    int limit;
    std::vector<int> blocks;  // lengths; block i is filled with the value i + 1
    std::vector<int> writes;  // lengths of the writes made
  };
  const Case cases[] = {
      {"all in one", 4096, {640, 640, 640, 640, 640}, {3200}},
      {"exactly the ring", 1280, {640, 640}, {1280}},
      {"split where the ring is full", 1500, {640, 640, 640, 640}, {1280, 1280}},
      {"a block alone when it fills the ring", 640, {640, 640}, {640, 640}},
      {"empty and null blocks are skipped", 4096, {0, 640, -5}, {640}},
      {"nothing gathered, nothing written", 4096, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> written;
    zq::SoundPriming primed(c.limit, [&](const uint8_t* pcm, int bytes) { written.emplace_back(pcm, pcm + bytes); });
    std::vector<uint8_t> all;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const int n = c.blocks[i];
      const std::vector<uint8_t> block(n > 0 ? static_cast<size_t>(n) : 0, static_cast<uint8_t>(i + 1));
      primed.Add(block.empty() ? nullptr : block.data(), n);
      all.insert(all.end(), block.begin(), block.end());
    }
    primed.Flush();
    EXPECT_TRUE(primed.Empty());
    std::vector<int> lengths;
    std::vector<uint8_t> joined;
    for (const auto& w : written) {
      lengths.push_back(static_cast<int>(w.size()));
      joined.insert(joined.end(), w.begin(), w.end());
    }
    EXPECT_EQ(lengths, c.writes);
    EXPECT_EQ(joined, all);  // every byte once, in order
  }
}

}  // namespace
