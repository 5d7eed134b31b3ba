/*
 * Pure calculations that turn frame counts, time stamps and queue depth into rates, intervals and
 * buffer limits; only the two classes keep state between calls.
 */
#include "player/player_pacing.h"

#include <algorithm>

namespace zqplayer {

int MeasuredInputRate(int frames, int64_t elapsed_ms, int stream_rate) {
  if (elapsed_ms <= 0) return 0;
  // Multiplied in 64 bits to avoid overflow. 100 frames in 5000 ms give 20, which a stream rate of
  // 50 then lifts to 25.
  int fps = static_cast<int>(static_cast<int64_t>(frames) * 1000 / elapsed_ms);
  if (stream_rate > 0) {
    fps = std::min(fps, stream_rate * 3 / 2);
    fps = std::max(fps, stream_rate / 2);
  }
  return fps;
}

int PacingRate(int measured, int stream_rate) {
  int fps = measured > 0 ? measured : (stream_rate > 0 ? stream_rate : 0);
  return fps < 1 || fps > 120 ? 25 : fps;
}

int CVideoPacer::NextStep(int waiting, int rate) {
  if (waiting > kCushion && drift_ < 6.0) drift_ += 0.5;
  if (waiting < kCushion && drift_ > -6.0) drift_ -= 0.5;
  // The rate must not be 0, which PacingRate ensures. The cast drops half steps: at 25 fps a drift
  // of 0.5 still gives 40 ms, 6 gives 34 and -6 gives 46.
  return 1000 / rate - static_cast<int>(drift_);
}

int CStampFrameRate::Add(double ts) {
  if (rate_ > 0) return rate_;
  stamps_.push_back(ts);
  if (stamps_.size() < kFrames) return 0;
  std::sort(stamps_.begin(), stamps_.end());
  // Without duplicates no step is 0, so the division below is sound.
  stamps_.erase(std::unique(stamps_.begin(), stamps_.end()), stamps_.end());
  std::vector<double> steps;
  for (size_t i = 1; i < stamps_.size(); ++i) steps.push_back(stamps_[i] - stamps_[i - 1]);
  double fps = 0;
  if (!steps.empty()) {
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    fps = 1000.0 / steps[steps.size() / 2];
  }
  rate_ = fps >= 1 && fps <= 120 ? static_cast<int>(fps + 0.5) : 25;
  stamps_.clear();
  return rate_;
}

BufferWindow ComputeBufferWindow(int ms) {
  BufferWindow w;
  w.low_ms = std::max(ms - 50, 0);
  w.high_ms = std::clamp(ms, 50, 8000);
  // Above 8050 the low mark passes the 8000 cap and pushes the high one up: 10000 gives 9950,
  // 10000 and a count of 312.
  if (w.high_ms < w.low_ms) w.high_ms = w.low_ms + 50;
  w.count = std::max(w.high_ms + 400, 1000) * 30 / 1000;
  return w;
}

}  // namespace zqplayer
