// What a player does with a video frame a host pushes into its bounded input.
// A full input refuses the frame; the host may offer it again or drop it. A
// frame offered again is taken once there is room, and nothing is lost. A
// frame the host dropped leaves the frames after it without their reference:
// those are refused too, up to the next key frame, so no picture is decoded
// broken. Such a host is a live one that cannot be kept up with: from then on
// a key frame that finds a backlog waiting goes in place of it, so the
// pictures skipped are whole ones up to that key frame and the lag stays
// bounded. A host that always offers again keeps every frame.
//
// Threads: the caller guards it with the lock of the input it guards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqcommon {

class CLiveVideoInput {
 public:
  enum Verdict {
    kTake,           // into the input
    kTakeAfterSkip,  // into the input, once what waits there is dropped
    kRefuse,         // not taken (the input is full, or a frame it needs was dropped)
  };

  // full: the input has no room for the frame now; backlog: what waits lies
  // further behind than a live view may (a full input always does).
  Verdict Offer(const void* data, int size, bool key, double stamp, bool full, bool backlog) {
    // Frames are told apart only around a refusal: no hash of every frame.
    if (refused_.size > 0) {
      if (!(Describe(data, size, stamp) == refused_)) {  // not offered again: the host went on without it
        gap_ = true;
        live_ = true;
      }
      refused_ = Frame{};
    }
    if (gap_ && !key) return kRefuse;
    if (key && live_ && (backlog || full)) {
      gap_ = false;
      return kTakeAfterSkip;
    }
    if (full) {
      refused_ = Describe(data, size, stamp);
      return kRefuse;
    }
    if (key) gap_ = false;
    return kTake;
  }
  // A frame Offer let in that the input could not keep after all (no memory):
  // as refused.
  void NotTaken(const void* data, int size, double stamp) { refused_ = Describe(data, size, stamp); }
  // A new stream: nothing is known of its host yet.
  void Reset() { *this = CLiveVideoInput{}; }
  // The host has dropped a refused frame.
  bool Live() const { return live_; }
  // Only a key frame is taken now.
  bool WaitsForKey() const { return gap_ || refused_.size > 0; }

 private:
  struct Frame {
    uint64_t hash = 0;
    int size = 0;
    double stamp = 0.0;
    bool operator==(const Frame& o) const { return hash == o.hash && size == o.size && stamp == o.stamp; }
  };
  static Frame Describe(const void* data, int size, double stamp) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    const auto* p = static_cast<const uint8_t*>(data);
    for (int i = 0; p && i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return Frame{h, size > 0 ? size : 0, stamp};
  }

  Frame refused_;      // the frame refused last, while it may still be offered again
  bool gap_ = false;   // a frame was dropped: the frames up to the next key frame are refused
  bool live_ = false;  // the host drops what is refused
};

}  // namespace zqcommon
