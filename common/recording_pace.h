// When the pictures of a recording played at normal speed are shown: at the
// rate it was recorded, whatever feeds them. The file threads send a little
// faster (900 / rate ms a frame, and sooner while the sound output runs
// short), to keep the decoder ahead; shown as they came, a muted recording
// or one without sound would run fast. Sound that is heard holds the feed
// back, and pictures that come late are shown as they come.
//
// Picture k after a start is due at start + k x 1000 / rate ms (no drift
// from rounding the interval); a picture more than three intervals late (a
// pause, a step, a seek, a held feed) starts the count again from its own
// time rather than catching up in a burst.
//
// Threads: owned by one presenting thread. Pure: times come in as ms.
#pragma once

#include <cstdint>

namespace zq {

class RecordingPace {
 public:
  static constexpr int kLateIntervals = 3;

  // A new rate starts the count again; rates below 1 are 1.
  void SetRate(int rate) {
    rate = rate < 1 ? 1 : rate;
    if (rate != rate_) {
      rate_ = rate;
      started_ = false;
    }
  }
  int Rate() const { return rate_; }
  void Restart() { started_ = false; }

  // How long the next picture still waits at nowMs (0: it is due).
  uint32_t Wait(uint64_t nowMs) const {
    if (!started_) return 0;
    const uint64_t due = Due(count_);
    return due > nowMs ? static_cast<uint32_t>(due - nowMs) : 0;
  }

  // The next picture was shown at nowMs.
  void Shown(uint64_t nowMs) {
    const uint64_t late = uint64_t(kLateIntervals) * 1000 / uint64_t(rate_);
    if (!started_ || nowMs > Due(count_) + late || Due(count_) > nowMs + late) {
      started_ = true;
      start_ = nowMs;
      count_ = 0;
    }
    ++count_;
  }

 private:
  uint64_t Due(uint64_t k) const { return start_ + k * 1000 / uint64_t(rate_); }

  int rate_ = 25;
  bool started_ = false;
  uint64_t start_ = 0;
  uint64_t count_ = 0;
};

}  // namespace zq
