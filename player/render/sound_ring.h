// The sound output's looping ring and volume arithmetic (platform/sound_device.h).
#pragma once
#include "platform/sound_device.h"

namespace zqplayer {

using CSoundRing = zq::SoundRing;
using zq::MillibelsToGain;
using zq::VolumeToMillibels;

}  // namespace zqplayer
