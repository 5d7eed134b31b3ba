// A sound card that plays on while the writer is slow, for the sound outputs
// over zq::SoundRing: at the first write into the ring it plays what the
// writer means to have queued by then, as a card would while the writer's
// thread was held up. What it played shows whether the whole priming was in
// the ring, or a first block followed by the silence of an unwritten ring.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound_device.h"

namespace zq_test {

class CardAtFirstWrite {
 public:
  // The observer to hand to the ring: plays bytes at the first write.
  std::function<void(zq::SoundRing&)> Hook(int bytes) {
    return [card = card_, bytes](zq::SoundRing& ring) {
      std::lock_guard<std::mutex> g(card->m);
      if (!card->played.empty()) return;
      card->played.resize(static_cast<size_t>(bytes));
      ring.Play(card->played.data(), bytes);
    };
  }
  bool Played() {
    std::lock_guard<std::mutex> g(card_->m);
    return !card_->played.empty();
  }
  // 16-bit samples of what was played.
  std::vector<int16_t> Samples() {
    std::lock_guard<std::mutex> g(card_->m);
    std::vector<int16_t> s(card_->played.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), card_->played.data(), s.size() * 2);
    return s;
  }

 private:
  // Shared with the hook, which a write under way may still run while a test ends.
  struct Shared {
    std::mutex m;
    std::vector<uint8_t> played;
  };
  std::shared_ptr<Shared> card_ = std::make_shared<Shared>();
};

// Each of `blocks` blocks of blockBytes holds one sample value, none of them
// silence, each other than the block's before: the blocks of frames that each
// carry one code value, played in order.
inline void ExpectSolidBlocksInOrder(const std::vector<int16_t>& samples, int blocks, int blockBytes) {
  const size_t per = static_cast<size_t>(blockBytes) / 2;
  ASSERT_GE(samples.size(), per * static_cast<size_t>(blocks));
  for (int b = 0; b < blocks; ++b) {
    SCOPED_TRACE(b);
    const auto begin = samples.begin() + static_cast<long>(per * static_cast<size_t>(b));
    const int16_t first = *begin;
    EXPECT_NE(first, 0);
    if (b > 0) {
      EXPECT_NE(first, *(begin - static_cast<long>(per)));
    }
    EXPECT_EQ(std::count(begin, begin + static_cast<long>(per), first), static_cast<long>(per));
  }
}

}  // namespace zq_test
