// How long a session awaits each RTSP answer. Servers that answer in time are
// awaited 500 ms. An answer that did not come in its wait fails the attempt
// and doubles the wait of the attempts after it, up to 8 s: a server that is
// slow to answer (a slow link, one that answers PLAY only once its encoder
// runs) plays after a few attempts instead of never, and one that does not
// answer at all is still given up on and tried again. A connection whose
// answers all came sets the wait to twice its slowest answer, never below
// 500 ms nor above the wait it had: a server that became quick is soon given
// up on again, one that stays slow keeps what it needs across reconnections.
#pragma once
#include <algorithm>
#include <cstdint>

namespace rtsp {

class AnswerWait {
 public:
  static constexpr uint32_t kFirstMs = 500;
  static constexpr uint32_t kMostMs = 8000;

  uint32_t ms() const { return ms_; }
  // An answer did not come within ms().
  void TimedOut() { ms_ = std::min(kMostMs, ms_ * 2); }
  // Every answer of a connection came; the slowest took slowest_ms.
  void Answered(uint32_t slowest_ms) { ms_ = std::clamp(2 * std::min(slowest_ms, kMostMs), kFirstMs, ms_); }

 private:
  uint32_t ms_ = kFirstMs;
};

}  // namespace rtsp
