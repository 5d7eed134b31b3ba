// How much sound a live player holds between the stream and the card. The
// sender's clock is never the card's: one that runs fast piles sound up (a
// camera 1000 ppm off is seconds behind its picture after an hour), one that
// runs slow lets the output run dry now and then, and sound then starts again
// from what comes. So sound starts once a little has gathered (the card's
// chunk and a frame's jitter, not a count of blocks: a tenth of a second, not
// the half second ten G.711 frames are), the output is filled only a little
// ahead of the card, and the rest waits where whole blocks can be dropped.
// Bursts from the network come and go; a backlog stays: when even the least
// sound held over a watch is above the bound, the oldest waiting blocks go.
//
// Threads: owned by the one thread that writes the output.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zq {

class LiveSoundHold {
 public:
  static constexpr int kStartMs = 100;  // gathered before sound starts (again)
  static constexpr int kAheadMs = 160;  // the output is filled this far ahead of the card
  // The least held over a whole watch: the card takes its chunk (64 ms) at
  // once and a frame comes every 40 ms, so a stream in step dips to a few
  // tens of ms, and one a host keeps a few frames ahead to a few more; a
  // backlog stays above kBacklogMs and is cut to kKeepMs.
  static constexpr int kBacklogMs = 320;
  static constexpr int kKeepMs = 160;
  static constexpr uint32_t kWatchMs = 1000;

  // bytesPerSecond: of the PCM the output plays (below 1: nothing is held back or dropped).
  explicit LiveSoundHold(int64_t bytesPerSecond) : rate_(std::max<int64_t>(bytesPerSecond, 0)) {}

  int64_t Bytes(int ms) const { return rate_ * ms / 1000; }
  // Whether what waits (decoded or not) is enough to start on.
  bool EnoughToStart(int64_t waitingBytes) const { return waitingBytes >= Bytes(kStartMs); }
  // Whether the output takes another block: it holds less than it is filled to.
  bool OutputTakes(int64_t queuedBytes) const { return rate_ < 1 || queuedBytes < Bytes(kAheadMs); }
  // Sound starts again: the watch begins anew.
  void Restart() { watching_ = false; }
  // Bytes of the oldest waiting sound to drop now (whole blocks of at most
  // that much); 0 mostly. queuedBytes: in the output, not yet played;
  // waitingBytes: in the player's queues; nowMs: a millisecond tick.
  int64_t Excess(int64_t queuedBytes, int64_t waitingBytes, uint32_t nowMs) {
    if (rate_ < 1) return 0;
    const int64_t held = std::max<int64_t>(queuedBytes, 0) + std::max<int64_t>(waitingBytes, 0);
    if (!watching_) {
      watching_ = true;
      since_ = nowMs;
      least_ = held;
      return 0;
    }
    least_ = std::min(least_, held);
    if (nowMs - since_ < kWatchMs) return 0;
    const int64_t excess = least_ > Bytes(kBacklogMs) ? least_ - Bytes(kKeepMs) : 0;
    since_ = nowMs;
    least_ = held - excess;
    return excess;
  }

 private:
  int64_t rate_;
  bool watching_ = false;
  uint32_t since_ = 0;
  int64_t least_ = 0;
};

}  // namespace zq
