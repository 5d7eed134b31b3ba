// The arithmetic of a player's video pacing: buffer bounds, the frame rate it
// paces by (measured from the input or taken from frame trailers), the start
// threshold, and when the next picture is due. Pure: times come in as ticks,
// so the pacing thread and the tests drive it alike.
//
// Threads: the pacing thread owns a CVideoPacer; the input thread owns the
// CFrameRateMeter and raises the recompute request the pacer consumes; the
// host's thread raises the catch-up count (IP_KVW_BufferIsFull).
#pragma once

#include <atomic>
#include <cstdint>

#include "common/recording_pace.h"

namespace korvane {

// Buffer bounds in ms (IP_KVW_SetBufferTick); defaults 50 and 100.
struct PacingBounds {
  int lowMs = 50;
  int highMs = 100;
};

// ms >= 50 gives low = ms - 50 and high = ms, else low 0 and high 50; low stays
// at least 0, high at least 50 and at least low + 50.
PacingBounds BoundsFromBufferTick(int ms);

// The measured rate when at least 1, else the stream's when at least 1, else 25.
int PacingFrameRate(int measuredRate, int streamRate);

// Pictures to hold: min = low x rate / 1000 within 0..3, max = high x rate /
// 1000, and the start threshold max(2 max / 3, min), at most StartLevelCap.
struct PacingLevels {
  int min = 0;
  int max = 0;
  int threshold = 0;
};
// The most pictures play may wait for, given the slots of the decoder's input
// and output rings (each holds one less): every decoded picture the output can
// hold and half of what the input can, so that play starts before the input
// is full and the input keeps room for a stream's jitter once it plays. A
// larger level would never be reached: nothing would show and the input would
// stay full. 0 slots: no bound known.
int StartLevelCap(int inputSlots, int outputSlots);
PacingLevels ComputeLevels(const PacingBounds& bounds, int rate, int startCap = 0);

// The input frame rate: frames counted over spans of more than 5 s, or the
// rate byte (1..39) of a frame trailer.
class CFrameRateMeter {
 public:
  static constexpr uint32_t kSpanMs = 5000;

  explicit CFrameRateMeter(uint32_t now = 0) : m_start(now) {}
  // Counts one video frame; true when a span ended and the rate was measured anew.
  bool OnFrame(uint32_t now);
  // A trailer's rate byte: 1..39 restarts the span and, when it differs, becomes
  // the rate (true). Other values are ignored.
  bool OnTrailerRate(uint32_t rate, uint32_t now);
  int Rate() const { return m_rate; }
  void Clear(uint32_t now);

 private:
  uint32_t m_start;
  int m_count = 0;
  int m_rate = 0;
};

// When the next decoded picture is shown (paced mode). While more pictures
// wait than the host's high bound holds, they follow each other a quarter
// sooner: a live view that fell behind (a stall, or a rate measured a frame
// short, 23 for 23.8) catches up smoothly instead of staying behind for good.
class CVideoPacer {
 public:
  enum class Action {
    kRetry,  // sleep sleepMs, then ask again
    kShow,   // sleep sleepMs (maybe 0), then show the oldest picture
  };
  struct Decision {
    Action action;
    uint32_t sleepMs;
    // The clock started again: 1 the next tick was too late, 2 too early; the next tick it had (0: none yet).
    int clockReset = 0;
    uint64_t resetFrom = 0;
  };
  struct Inputs {
    uint64_t now = 0;         // ms
    int waitingInput = 0;     // encoded frames in the decoder's input ring
    int waitingPictures = 0;  // decoded pictures in its output ring
    bool playback = false;    // file play-back: no waiting
    int rate = 25;            // PacingFrameRate
    int inputSlots = 0;       // of the decoder's rings (0: unknown)
    int outputSlots = 0;
    // File play-back at the recording's own speed: its pictures are shown at
    // its rate (zq::RecordingPace), not as the file thread sends them.
    bool normalSpeed = false;
  };

  // New bounds or a new rate: the levels are computed again at the next decision.
  void RequestRecompute() { m_recompute = true; }  // any thread
  Decision Next(const Inputs& in, const PacingBounds& bounds);
  // The host found the input full (IP_KVW_BufferIsFull): one more picture plays
  // without waiting, up to min(frames, poolSize / 4) pending. Any thread.
  void RaiseCatchUp(int frames, int poolSize);

  const PacingLevels& Levels() const { return m_levels; }
  int CatchUp() const { return m_catchUp.load(); }
  bool Waiting() const { return m_waiting; }
  uint64_t NextTick() const { return m_next; }

 private:
  bool Behind(const Inputs& in) const;

  std::atomic<bool> m_recompute{true};
  bool m_waiting = true;
  uint64_t m_next = 0;
  std::atomic<int> m_catchUp{0};
  PacingLevels m_levels;
  int m_startCap = 0;
  zq::RecordingPace m_recording;
};

}  // namespace korvane
