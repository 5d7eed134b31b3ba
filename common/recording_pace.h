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
// While the recording's sound is heard, the card sets the pace: it plays at
// its own rate (a little slow or fast), the file is fed as it plays, and
// pictures at the wall clock's rate would run ahead of their sound (and out
// of decoded pictures) or fall behind it. FollowSound gives the pace way by a
// millisecond or a few a picture until the sound is back in step.
//
// Threads: owned by one presenting thread. Pure: times come in as ms.
#pragma once

#include <algorithm>
#include <cmath>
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
  void Restart() {
    started_ = false;
    following_ = false;
  }

  // How long the next picture still waits at nowMs (0: it is due).
  uint32_t Wait(uint64_t nowMs) const {
    if (!started_) return 0;
    const uint64_t due = Due(count_);
    return due > nowMs ? static_cast<uint32_t>(due - nowMs) : 0;
  }

  // After Shown, while the sound is heard: aheadMs is how far the sound heard
  // now lies past the picture just shown, by their stamps. In step it lies
  // within an interval after it (a picture's sound follows it in the file, or
  // comes just before it); outside that band the next pictures come earlier
  // (sound ahead) or later (sound behind), more the further off it is.
  void FollowSound(double aheadMs) {
    smooth_ = following_ ? smooth_ + (aheadMs - smooth_) / kSmoothPictures : aheadMs;
    following_ = true;
    const double interval = 1000.0 / rate_;
    const double over = smooth_ > interval + kInStepMarginMs ? smooth_ - interval - kInStepMarginMs
                        : smooth_ < -kInStepMarginMs         ? smooth_ + kInStepMarginMs
                                                             : 0;
    if (over == 0 || !started_) return;
    const int64_t step = std::min<int64_t>(kMostStepMs, 1 + static_cast<int64_t>(std::fabs(over) / 8));
    if (over > 0)
      start_ -= std::min<uint64_t>(start_, static_cast<uint64_t>(step));
    else
      start_ += static_cast<uint64_t>(step);
  }
  // The sound is not heard (off, run dry, none): the wall clock alone paces.
  void StopFollowing() { following_ = false; }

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

  static constexpr double kSmoothPictures = 8;  // the card's chunks make the heard time jump
  static constexpr double kInStepMarginMs = 10;
  static constexpr int64_t kMostStepMs = 4;  // a tenth of an interval at 25 a second

  int rate_ = 25;
  bool started_ = false;
  bool following_ = false;
  double smooth_ = 0;
  uint64_t start_ = 0;
  uint64_t count_ = 0;
};

}  // namespace zq
