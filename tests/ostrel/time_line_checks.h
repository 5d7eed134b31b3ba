// What a recording through a time away must show, read by ffprobe and FFmpeg's
// decode: one time line whose picture gap is the time away, nothing squeezed,
// sound with no hole that ends with the picture.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "probe.h"

namespace ostrel_test {

// away: seconds the stream was gone; recorded: seconds from the start of the
// recording to its stop.
inline void ExpectOneTimeLineThroughAGap(const std::string& file, double away, double recorded) {
  const TrackTimes picture = PacketTimes(file, "video");
  const TrackTimes sound = PacketTimes(file, "audio");
  EXPECT_GE(picture.widest_gap, away - 0.1) << "the time away is missing";
  EXPECT_LT(picture.widest_gap, away + 15) << "more than the time away";
  EXPECT_GE(picture.closest, 0.02) << "pictures squeezed";
  // From the first key frame until the stop, less what the queues still held
  // at the stop (a loaded machine writes late): no longer.
  EXPECT_LT(picture.end, recorded + 0.5);
  EXPECT_GT(picture.end, recorded / 2);
  EXPECT_LT(sound.widest_gap, 0.001) << "a hole in the sound";
  // G.711 made AAC runs on by the encoder's start and the rest of its last frame (128 ms each).
  EXPECT_GT(sound.end, picture.end - 0.2) << "the sound ends before the picture";
  EXPECT_LT(sound.end, picture.end + 0.35) << "the sound ends after the picture";
  EXPECT_NEAR(DecodedAudioSeconds(file), sound.end - sound.start, 0.15);
}

}  // namespace ostrel_test
