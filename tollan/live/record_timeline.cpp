#include "tollan/live/record_timeline.h"

#include <algorithm>

namespace tollan {

double RecordTimeline::Place(int media, double stamp_ms, uint32_t tick) {
  std::lock_guard<std::mutex> g(lock_);
  Track& own = tracks_[media == 1 ? 1 : 0];
  Track& other = tracks_[media == 1 ? 0 : 1];
  double placed = stamp_ms;
  bool broke = false;
  if (own.seen || other.seen) {
    // The first frame of a media goes on the other's line: one stream, one clock.
    const Track& last = own.seen ? own : other;
    const double offset = own.seen ? own.offset : other.offset;
    const double candidate = stamp_ms + offset;
    const double elapsed = std::max(0, static_cast<int32_t>(tick - last.tick));
    const double now = last.placed + elapsed;
    const bool leap = candidate < last.placed - kMaxLeapMs || candidate > now + kMaxLeapMs;
    broke = own.rebase || last.rebase || leap;
    if (!broke) {
      placed = candidate;
    } else {
      if (leap) other.rebase = true;
      // After the frame before it by the time that passed; never onto it.
      placed = own.seen ? last.placed + std::max(elapsed, own.step) : now;
    }
    own.offset = placed - stamp_ms;
  }
  if (own.seen && !broke && stamp_ms > own.stamp) own.step = std::min(stamp_ms - own.stamp, kMaxLeapMs);
  own.seen = true;
  own.rebase = false;
  own.stamp = stamp_ms;
  own.placed = placed;
  own.tick = tick;
  return placed;
}

void RecordTimeline::NewConnection() {
  std::lock_guard<std::mutex> g(lock_);
  tracks_[0].rebase = tracks_[1].rebase = true;
}

}  // namespace tollan
