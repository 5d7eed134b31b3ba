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
  // The observer to hand to the ring: plays bytes of sound at the first
  // write, past the silence the ring puts before the sound that starts it.
  std::function<void(zq::SoundRing&)> Hook(int bytes) {
    return [card = card_, bytes](zq::SoundRing& ring) {
      std::lock_guard<std::mutex> g(card->m);
      if (!card->played.empty()) return;
      std::vector<uint8_t>& played = card->played;
      played.resize(static_cast<size_t>(bytes));
      ring.Play(played.data(), bytes);
      // Silence at the start while the ring still holds sound is its lead: played past.
      size_t lead;
      auto silent = [&] {  // 16-bit samples of silence at the start
        size_t n = 0;
        while (n + 1 < played.size() && played[n] == 0 && played[n + 1] == 0) n += 2;
        return n;
      };
      while ((lead = silent()) > 0 && ring.Queued() > 0) {
        played.erase(played.begin(), played.begin() + static_cast<long>(lead));
        played.resize(static_cast<size_t>(bytes));
        ring.Play(played.data() + (bytes - lead), static_cast<int>(lead));
      }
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
