// Which sound is too old for the picture to be played at all. Pure: the
// pacing thread and the tests drive it alike. (How much sound is held ahead
// of the card and when a backlog is cut: common/live_sound_hold.h.)
#pragma once

#include <cstdint>

namespace korvane {

// A decoded block stamped more than 800 ms before the last shown picture is
// dropped rather than played late.
bool IsStaleSound(double timestampMs, uint32_t lastShownTick);

}  // namespace korvane
