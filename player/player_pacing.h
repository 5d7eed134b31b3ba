// Arithmetic of the player's pacing: input frame-rate measurement, the
// picture interval with its drift, the buffering window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zqplayer {

// Frames counted over elapsed_ms (> 0), limited to half and one and a half
// times the stream's rate when that is known.
int MeasuredInputRate(int frames, int64_t elapsed_ms, int stream_rate);

// The rate pictures are paced at: measured, else the stream's; 25 outside 1..120.
int PacingRate(int measured, int stream_rate);

// Drift of the picture interval, steered by the frames waiting to be shown
// (encoded and decoded ones): grows by 0.5 (to 6) while more than kCushion
// wait, shrinks by 0.5 (to -6) while fewer wait. The few pictures kept in hand
// smooth the input's jitter; since every picture beyond them shortens the
// interval, pictures are never shown slower than they come, even when the
// rate is measured a frame short (29 for 29.97).
class CVideoPacer {
 public:
  static constexpr int kCushion = 2;
  void Reset() { drift_ = 0.0; }
  // The interval in ms before the next picture; waiting counts the picture at hand.
  int NextStep(int waiting, int rate);
  double Drift() const { return drift_; }

 private:
  double drift_ = 0.0;
};

// The frame rate of a stream whose description gives none: from the time
// stamps of its first frames (the median step between the distinct stamps in
// order, so reordered pictures count alike), else 25.
class CStampFrameRate {
 public:
  static constexpr size_t kFrames = 12;
  void Reset() {
    stamps_.clear();
    rate_ = 0;
  }
  // Takes one video frame's time stamp; returns the rate once decided, else 0.
  int Add(double time_stamp_ms);
  int rate() const { return rate_; }

 private:
  std::vector<double> stamps_;
  int rate_ = 0;
};

struct BufferWindow {
  int low_ms;
  int high_ms;
  int count;
};
BufferWindow ComputeBufferWindow(int ms);

}  // namespace zqplayer
