// Silence for an AAC track whose frames come from elsewhere (a camera's
// encoder): a gap in its time line is filled with these, so every player and
// every decode finds the sound where its time stamps put it.
#pragma once
#include <cstdint>
#include <vector>

namespace ostrel {

constexpr int kAacFrameSamples = 1024;

// One AAC LC frame of silence (kAacFrameSamples samples) for this rate and
// channel count, from FFmpeg's encoder past its start; empty when none can be made.
std::vector<uint8_t> SilentAacFrame(int rate, int channels);

}  // namespace ostrel
