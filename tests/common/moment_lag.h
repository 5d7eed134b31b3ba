// How far a live player's sound trails its picture at moments of a run, as a
// person would tell it: the picture on the screen then against the sound frame
// the card was playing then, in frames of 40 ms (both indices name the frame
// the sender sent).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <vector>

#include "tests/common/disk_card_clock.h"
#include "tests/common/sender_clock.h"

namespace zq_test {

struct MomentLag {
  double atS;   // seconds after the first picture shown
  int picture;  // the picture on the screen
  int heard;    // the sound frame being played
  long FramesBehind() const { return picture - heard; }
};

// Every everyMs from the first picture shown to the last, where the card was
// playing a frame then (not in a gap or a cut).
inline std::vector<MomentLag> LagAtMoments(const std::vector<ShownPicture>& shown,
                                           const std::vector<PlayedFrame>& played, DiskCardClock& card, int everyMs) {
  std::vector<MomentLag> moments;
  if (shown.empty() || played.empty()) return moments;
  size_t picture = 0, sound = 0;
  for (auto t = shown.front().at; t <= shown.back().at; t += std::chrono::milliseconds(everyMs)) {
    while (picture + 1 < shown.size() && shown[picture + 1].at <= t) ++picture;
    const size_t sample = size_t(card.PlayedAt(t));
    while (sound + 1 < played.size() && played[sound + 1].start <= sample) ++sound;
    const PlayedFrame& p = played[sound];
    if (sample < p.start || sample >= p.start + p.length) continue;
    moments.push_back({std::chrono::duration<double>(t - shown.front().at).count(), shown[picture].index, p.frame});
  }
  return moments;
}

// At every moment the sound is within mostMs of its picture, behind or ahead
// (a picture and a frame each last 40 ms, so a moment may see one frame more,
// and the card's clock is known to within its slack). A dozen moments spread
// over the run are printed.
inline void ExpectInStepAtEveryMoment(const std::vector<MomentLag>& moments, long mostMs) {
  ASSERT_FALSE(moments.empty()) << "no moment with a picture shown and its sound heard";
  const long most = (mostMs + DiskCardClock::kLateSlack / 8 + 40) / 40;
  std::cout << "frames the sound trails its picture at moments:";
  for (size_t i = 0; i < 12; ++i) {
    const MomentLag& m = moments[i * (moments.size() - 1) / 11];
    std::cout << " " << m.FramesBehind() << "@" << int(m.atS) << "s";
  }
  std::cout << std::endl;
  int far = 0;
  const MomentLag* worst = &moments.front();
  for (const MomentLag& m : moments) {
    if (std::abs(m.FramesBehind()) > most) ++far;
    if (std::abs(m.FramesBehind()) > std::abs(worst->FramesBehind())) worst = &m;
  }
  EXPECT_EQ(far, 0) << far << " of " << moments.size() << " moments with the sound more than " << most
                    << " frames off its picture; the worst at " << worst->atS << " s: picture " << worst->picture
                    << ", sound " << worst->heard;
}

}  // namespace zq_test
