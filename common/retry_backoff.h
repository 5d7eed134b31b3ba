// The wait between failed attempts of every reconnect or retry loop (the RTSP
// session, the recording server's playback, the stream receiver's TCP
// connection, the SDK's keeper): one schedule for all. It starts at the
// loop's own pause and doubles while attempts keep failing, but never beyond a
// few seconds, so a peer that cannot be served is not hammered and one that
// comes back is used again within seconds. A connection that was made and
// served but ended soon after it started counts as a failed attempt that waits
// at least a second: a peer that drops every connection is not asked more
// often than that. A connection that lasted is a working one: the next starts
// at once and the schedule from its first wait. The caller waits in a way its
// stop ends.
#pragma once
#include <algorithm>
#include <cstdint>

namespace zq {

class RetryBackoff {
 public:
  static constexpr uint32_t kMostMs = 5000;     // the longest wait between attempts
  static constexpr uint32_t kDroppedMs = 1000;  // the least wait after a connection that ended soon
  static constexpr uint64_t kSteadyMs = 10000;  // a connection that lasted this long was a working one

  explicit RetryBackoff(uint32_t first_ms, uint32_t most_ms = kMostMs)
      : first_ms_(first_ms), most_ms_(std::max(first_ms, most_ms)), next_ms_(first_ms) {}

  // The wait after one more failed attempt.
  uint32_t NextWaitMs() {
    const uint32_t wait = next_ms_;
    next_ms_ = next_ms_ > most_ms_ / 2 ? most_ms_ : next_ms_ * 2;
    return wait;
  }
  // The wait after a connection that was made and served for lasted_ms: none
  // (and the schedule starts again) after a working one.
  uint32_t WaitAfterConnectionMs(uint64_t lasted_ms) {
    if (lasted_ms >= kSteadyMs) {
      Reset();
      return 0;
    }
    return std::max(NextWaitMs(), std::min(kDroppedMs, most_ms_));
  }
  // An attempt worked: the next failure waits the first wait again.
  void Reset() { next_ms_ = first_ms_; }

 private:
  uint32_t first_ms_, most_ms_, next_ms_;
};

}  // namespace zq
