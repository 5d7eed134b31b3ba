// The wait between failed attempts of a reconnect or retry loop: it grows
// (doubling from the first wait up to the bound) while attempts keep failing,
// so a peer that cannot be served is not hammered, and starts again from the
// first wait once an attempt worked. The caller waits in a way its stop ends.
#pragma once
#include <algorithm>
#include <cstdint>

namespace zq {

class RetryBackoff {
 public:
  static constexpr uint32_t kFirstMs = 1000;
  static constexpr uint32_t kMostMs = 30000;

  explicit RetryBackoff(uint32_t first_ms = kFirstMs, uint32_t most_ms = kMostMs)
      : first_ms_(first_ms), most_ms_(std::max(first_ms, most_ms)), next_ms_(first_ms) {}

  // The wait after one more failed attempt.
  uint32_t NextWaitMs() {
    const uint32_t wait = next_ms_;
    next_ms_ = next_ms_ > most_ms_ / 2 ? most_ms_ : next_ms_ * 2;
    return wait;
  }
  // An attempt worked: the next failure waits the first wait again.
  void Reset() { next_ms_ = first_ms_; }

 private:
  uint32_t first_ms_, most_ms_, next_ms_;
};

}  // namespace zq
