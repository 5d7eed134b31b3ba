// How much sound a live player holds between the stream and the card. The
// sender's clock is never the card's: one that runs fast piles sound up (a
// camera 1000 ppm off is seconds behind its picture after an hour), one that
// runs slow lets the output run dry now and then, and sound then starts again
// from what comes. So sound starts with its first frame (the output puts it a
// chunk and a margin ahead of the card, whenever the card takes its next
// chunk: SoundRing::SetStartLead), not after a count of blocks (the half
// second ten G.711 frames are), the output is filled only a little ahead of
// the card, and the rest waits where whole blocks can be dropped.
// Bursts from the network come and go; a backlog stays: when even the least
// sound held over a watch is above the bound, the oldest waiting blocks go.
//
// Threads: owned by the one thread that writes the output.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/sound_device.h"

namespace zq {

class LiveSoundHold {
 public:
  static constexpr int kStartMs = 40;   // gathered before sound starts (again): a G.711 frame
  static constexpr int kAheadMs = 160;  // the output is filled this far ahead of the card
  // What is held counts everything queued before the ear: the player's
  // queues, the output's ring, and the chunk the card plays from its own
  // buffer. Over a whole watch a stream in step dips to about a chunk and a
  // frame (the card takes its chunk at once, a frame comes every 40 ms), and
  // one a host keeps a few frames ahead of the card a few more; a backlog
  // stays above kBacklogMs and is cut to kKeepMs, so that what is heard stays
  // within about 300 ms of what was sent.
  static constexpr int kBacklogMs = 230;
  static constexpr int kKeepMs = 140;
  static constexpr uint32_t kWatchMs = 500;

  // bytesPerSecond: of the PCM the output plays (below 1: nothing is held back
  // or dropped); cardBytes: the chunk the card plays from its own buffer.
  LiveSoundHold(int64_t bytesPerSecond, int64_t cardBytes)
      : rate_(std::max<int64_t>(bytesPerSecond, 0)), card_(std::max<int64_t>(cardBytes, 0)) {}
  // For PCM of that rate, bits per sample and channel count played on a sound device.
  static LiveSoundHold ForFormat(int sampleRate, int bits, int channels) {
    const int64_t frame = int64_t{std::max(bits, 0) / 8} * std::max(channels, 0);
    return LiveSoundHold(int64_t{std::max(sampleRate, 0)} * frame, frame * SoundDevice::kChunkSamples);
  }

  // What of an excess may go when pictures are shown: only sound behind the
  // picture by more than is kept (behindMs: the shown picture's stamp less
  // that of the sound heard now, HeardStamp). Sound in step with its pictures
  // stays, however far ahead of the card a host sends it.
  int64_t BehindPicture(int64_t excess, double behindMs) const {
    const double over = behindMs - kKeepMs;
    return over > 0 ? std::min(excess, Bytes(static_cast<int>(std::min(over, 3600000.0)))) : 0;
  }
  // The stamp of the sound heard about now: nextStamp, that of the next block
  // to go into the output, less what is queued before the ear.
  double HeardStamp(double nextStamp, int64_t queuedBytes) const {
    return rate_ < 1 ? nextStamp
                     : nextStamp - 1000.0 * double(std::max<int64_t>(queuedBytes, 0) + card_) / double(rate_);
  }
  int64_t Rate() const { return rate_; }
  int64_t CardBytes() const { return card_; }
  int64_t Bytes(int ms) const { return rate_ * ms / 1000; }
  // Whether what waits (decoded or not) is enough to start on.
  bool EnoughToStart(int64_t waitingBytes) const { return waitingBytes >= Bytes(kStartMs); }
  // Whether the output takes another block: it holds less than it is filled to.
  bool OutputTakes(int64_t queuedBytes) const { return rate_ < 1 || queuedBytes < Bytes(kAheadMs); }
  // Sound starts again: the watch begins anew, and no cut is owed.
  void Restart() {
    watching_ = false;
    owed_ = 0;
  }
  // Bytes of the oldest waiting sound to drop now (whole blocks of at most
  // that much); 0 mostly. queuedBytes: in the output, not yet played;
  // waitingBytes: in the player's queues; nowMs: a millisecond tick.
  int64_t Excess(int64_t queuedBytes, int64_t waitingBytes, uint32_t nowMs) {
    if (rate_ < 1) return 0;
    const int64_t held = std::max<int64_t>(queuedBytes, 0) + std::max<int64_t>(waitingBytes, 0) + card_;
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
  // Cuts `bytes` (an excess found now; 0: none) of the oldest waiting sound,
  // in whole blocks, but never the newest: a cut skips ahead to newer sound,
  // and the newest has none behind it yet (cut as a stream ends, it would take
  // the stream's end with it). Instead, as much as the newest held back is cut
  // from the next blocks, once one waits behind another, so that as much goes
  // as before. Called every round. oldestSize(): the oldest waiting block's
  // size (0: none); waitingBlocks(): how many wait; dropOldest(): drops the
  // oldest (false: it could not).
  template <class OldestSize, class WaitingBlocks, class DropOldest>
  void Cut(int64_t bytes, OldestSize oldestSize, WaitingBlocks waitingBlocks, DropOldest dropOldest) {
    const bool carried = bytes <= 0;
    int64_t left = carried ? owed_ : bytes;
    owed_ = 0;
    while (left > 0) {
      const int64_t size = oldestSize();
      if (size <= 0) {
        if (carried) owed_ = left;  // what the newest held back waits for sound to come
        break;
      }
      if (size > left) break;  // less than a block left
      if (waitingBlocks() < 2) {
        owed_ = size;
        break;
      }
      if (!dropOldest()) break;
      left -= size;
    }
  }

 private:
  int64_t rate_;
  int64_t card_;
  bool watching_ = false;
  uint32_t since_ = 0;
  int64_t least_ = 0;
  int64_t owed_ = 0;  // what the newest block held back of a cut
};

}  // namespace zq
