#include "player/player_pacing.h"

#include <algorithm>

namespace zqplayer {

int MeasuredInputRate(int frames, int64_t elapsed_ms, int stream_rate) {
  if (elapsed_ms <= 0) return 0;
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
  if (waiting > 6 && drift_ < 6.0) drift_ += 0.5;
  if (waiting < 2 && drift_ > -6.0) drift_ -= 0.5;
  return 1000 / rate - static_cast<int>(drift_);
}

BufferWindow ComputeBufferWindow(int ms) {
  BufferWindow w;
  w.low_ms = std::max(ms - 50, 0);
  w.high_ms = std::clamp(ms, 50, 8000);
  if (w.high_ms < w.low_ms) w.high_ms = w.low_ms + 50;
  w.count = std::max(w.high_ms + 400, 1000) * 30 / 1000;
  return w;
}

}  // namespace zqplayer
