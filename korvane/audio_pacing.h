// The arithmetic of a stream player's sound pacing: how many blocks are
// gathered before sound starts, and how far sound that ran ahead of the
// picture is cut back. Pure: the pacing thread and the tests drive it alike.
#pragma once

#include <cstdint>

namespace korvane {

struct AudioPacing {
  int preBuffer;   // blocks gathered before sound starts
  int bytesPerMs;  // of the decoded PCM, for the backlog
};

AudioPacing AudioPacingFor(bool aac);

// Bytes to cut from the output when the sound it holds reaches further past
// the picture than the last played sound did (more than 300 ms over); 0 when
// nothing is cut. lastAudioMs is the last played block's time stamp and
// lastShownTick the tick the last picture was shown at, on one clock.
int BacklogCutBytes(bool aac, int bufferedBytes, uint32_t lastAudioMs, uint32_t lastShownTick);

// A decoded block stamped more than 800 ms before the last shown picture is
// dropped rather than played late.
bool IsStaleSound(double timestampMs, uint32_t lastShownTick);

}  // namespace korvane
