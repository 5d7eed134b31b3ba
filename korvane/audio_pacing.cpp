/*
 * Compares a sound stamp with the last picture's tick; a lag of exactly 800 ms still plays, and a
 * stamp of zero or below is never stale.
 */
#include "korvane/audio_pacing.h"

namespace korvane {

namespace {
constexpr double kStaleMs = 800;
}  // namespace

bool IsStaleSound(double timestampMs, uint32_t lastShownTick) {
  return timestampMs > 0 && timestampMs + kStaleMs < double(lastShownTick);
}

}  // namespace korvane
