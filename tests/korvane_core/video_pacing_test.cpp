// Pacing arithmetic on an injected clock: bounds, levels, measured and
// trailer rates, and how many pictures a second are shown.
#include "korvane/video_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvane {
namespace {

TEST(KorvanePacing, BoundsAndLevels) {
  struct Case {
    int tick, low, high;
  };
  for (Case c : {Case{20, 0, 50}, Case{300, 250, 300}, Case{50, 0, 50}, Case{-5, 0, 50}, Case{1000, 950, 1000}}) {
    const PacingBounds b = BoundsFromBufferTick(c.tick);
    EXPECT_EQ(b.lowMs, c.low) << c.tick;
    EXPECT_EQ(b.highMs, c.high) << c.tick;
  }
  struct Level {
    PacingBounds bounds;
    int rate, min, max, threshold;
  };
  const Level levels[] = {
      {{50, 100}, 25, 1, 2, 1},      // the defaults: one picture starts play
      {{950, 1000}, 25, 3, 25, 16},  // min capped at 3
      {{0, 50}, 30, 0, 1, 0},       {{250, 300}, 60, 3, 18, 12}, {{50, 100}, 5, 0, 0, 0},
  };
  for (const Level& l : levels) {
    const PacingLevels got = ComputeLevels(l.bounds, l.rate);
    EXPECT_EQ(got.min, l.min) << l.bounds.highMs << "@" << l.rate;
    EXPECT_EQ(got.max, l.max) << l.bounds.highMs << "@" << l.rate;
    EXPECT_EQ(got.threshold, l.threshold) << l.bounds.highMs << "@" << l.rate;
  }
  // The start level never asks for more than the decoder's rings hold: the
  // output's pictures and half of the input, so that play starts before the input is full.
  struct Capped {
    int tick, inputSlots, outputSlots, threshold;
  };
  for (Capped c : {Capped{1000, 10, 6, 9}, Capped{3000, 30, 6, 19}, Capped{3000, 100, 6, 50}, Capped{1000, 40, 6, 16},
                   Capped{100000, 3000, 6, 1504}, Capped{1000, 0, 6, 16}}) {
    const int cap = StartLevelCap(c.inputSlots, c.outputSlots);
    const PacingLevels got = ComputeLevels(BoundsFromBufferTick(c.tick), 25, cap);
    EXPECT_EQ(got.threshold, c.threshold) << c.tick << " ms, " << c.inputSlots << " slots";
  }
  EXPECT_EQ(PacingFrameRate(12, 30), 12);
  EXPECT_EQ(PacingFrameRate(0, 30), 30);
  EXPECT_EQ(PacingFrameRate(-1, 0), 25);
}

TEST(KorvanePacing, MeasuredAndTrailerRates) {
  CFrameRateMeter meter(1000);
  int changes = 0;
  for (uint32_t t = 1000; t <= 1000 + 5000; t += 50) changes += meter.OnFrame(t);  // 20 a second
  EXPECT_EQ(changes, 0);                                                           // the span is not over yet
  EXPECT_TRUE(meter.OnFrame(6040));
  EXPECT_EQ(meter.Rate(), 20);
  EXPECT_FALSE(meter.OnTrailerRate(40, 7000));
  EXPECT_FALSE(meter.OnTrailerRate(0, 7000));
  EXPECT_EQ(meter.Rate(), 20);
  EXPECT_TRUE(meter.OnTrailerRate(39, 7000));
  EXPECT_EQ(meter.Rate(), 39);
  EXPECT_FALSE(meter.OnTrailerRate(39, 7100));  // the same rate: nothing new
  // The tick wraps at 2^32 without a false span.
  CFrameRateMeter wrapping(0xFFFFFF00u);
  EXPECT_FALSE(wrapping.OnFrame(0x100));
}

// Runs the pacer for `ms` on a fake clock with `waiting` pictures always
// waiting (from the start threshold to the high bound of the default bounds);
// returns the tick of each picture shown.
// normalSpeed: a recording at the speed it was recorded.
std::vector<uint64_t> Play(CVideoPacer& pacer, int rate, bool playback, uint64_t ms, int waiting = 2,
                           bool normalSpeed = false) {
  std::vector<uint64_t> shown;
  uint64_t now = 0;
  PacingBounds bounds;
  while (now < ms) {
    CVideoPacer::Inputs in;
    in.now = now;
    in.waitingInput = waiting - 1;
    in.waitingPictures = 1;
    in.playback = playback;
    in.normalSpeed = normalSpeed;
    in.rate = rate;
    const CVideoPacer::Decision d = pacer.Next(in, bounds);
    now += d.sleepMs;
    if (d.action == CVideoPacer::Action::kShow) {
      shown.push_back(now);
      now += 1;  // presenting takes a moment
    }
  }
  return shown;
}

TEST(KorvanePacing, PicturesASecondAtEachRateAndSpeed) {
  struct Case {
    int rate;
    bool playback;
    size_t minShown, maxShown;
    int waiting = 2;
    bool normalSpeed = false;
  };
  const Case cases[] = {
      {25, false, 24, 26},
      {30, false, 30, 31},
      {5, false, 5, 6},
      {60, false, 62, 64, 4},  // the interval is 1000 / rate in whole ms: 16 ms at 60
      {25, true, 900, 1000},   // fast, slow or stepped play-back: each picture as it comes
      // A recording at normal speed: its own rate, however many wait (the file thread sends faster);
      // the pictures at 0 and at 1000 ms both count.
      {25, true, 26, 26, 2, true},
      {25, true, 26, 26, 9, true},
      {30, true, 31, 31, 9, true},
      {60, true, 61, 61, 9, true},
      {8, true, 9, 9, 2, true},
  };
  for (const Case& c : cases) {
    CVideoPacer pacer;
    const auto shown = Play(pacer, c.rate, c.playback, 1000, c.waiting, c.normalSpeed);
    const char* mode = c.normalSpeed ? " recording" : c.playback ? " play-back" : "";
    EXPECT_GE(shown.size(), c.minShown) << c.rate << mode << " waiting " << c.waiting;
    EXPECT_LE(shown.size(), c.maxShown) << c.rate << mode << " waiting " << c.waiting;
  }
}

// A live stream 23.8 pictures a second, measured as 23 (an interval of 43 ms),
// after a stall that left 18 pictures waiting: the backlog drains and the
// pictures then keep up with the stream instead of falling further behind.
TEST(KorvanePacing, ABacklogDrainsAndPicturesKeepUpWithARateMeasuredShort) {
  CVideoPacer pacer;
  const PacingBounds bounds;
  constexpr double kSendMs = 1000.0 / 23.8;
  auto sentBy = [&](uint64_t now) { return 18 + int(double(now) / kSendMs) + 1; };
  int shown = 0;
  uint64_t now = 0;
  std::vector<int> backlog;  // waiting pictures each second
  while (now < 60000) {
    const int sent = sentBy(now);
    CVideoPacer::Inputs in;
    in.now = now;
    in.rate = 23;
    in.waitingInput = std::max(sent - shown - 1, 0);
    in.waitingPictures = sent > shown ? 1 : 0;
    const CVideoPacer::Decision d = pacer.Next(in, bounds);
    now += d.sleepMs;
    if (d.action == CVideoPacer::Action::kShow) {
      ++shown;
      now += 1;
    }
    if (now / 1000 > backlog.size()) backlog.push_back(sentBy(now) - shown);
  }
  ASSERT_GE(backlog.size(), 59u);
  EXPECT_LE(*std::max_element(backlog.begin() + 10, backlog.end()), 4) << "pictures fell behind the stream";
}

TEST(KorvanePacing, LatePictureResetsTheClockAndCatchUpSkipsWaiting) {
  CVideoPacer pacer;
  PacingBounds bounds;
  CVideoPacer::Inputs in;
  in.waitingInput = 1;
  in.waitingPictures = 1;
  in.now = 0;
  ASSERT_EQ(pacer.Next(in, bounds).action, CVideoPacer::Action::kShow);  // threshold 1 reached
  EXPECT_EQ(pacer.NextTick(), 40u);
  // The next picture comes 500 ms late: shown at once, and the clock restarts from then.
  in.now = 540;
  const auto late = pacer.Next(in, bounds);
  EXPECT_EQ(late.action, CVideoPacer::Action::kShow);
  EXPECT_EQ(late.sleepMs, 0u);
  EXPECT_EQ(pacer.NextTick(), 580u);
  // Early: 20 ms ahead waits (in steps of at most 10 ms)...
  in.now = 560;
  EXPECT_EQ(pacer.Next(in, bounds).action, CVideoPacer::Action::kRetry);
  in.now = 575;
  const auto soon = pacer.Next(in, bounds);
  EXPECT_EQ(soon.action, CVideoPacer::Action::kShow);
  EXPECT_EQ(soon.sleepMs, 5u);
  // ...unless the host asked to catch up: up to min(frames, pool / 4) pictures without waiting.
  for (int i = 0; i < 10; ++i) pacer.RaiseCatchUp(5, 12);
  EXPECT_EQ(pacer.CatchUp(), 3);
  in.now = 581;
  for (int i = 0; i < 3; ++i) {
    const auto d = pacer.Next(in, bounds);
    EXPECT_EQ(d.action, CVideoPacer::Action::kShow);
    EXPECT_EQ(d.sleepMs, 0u);
  }
  EXPECT_EQ(pacer.CatchUp(), 0);
  EXPECT_EQ(pacer.Next(in, bounds).action, CVideoPacer::Action::kRetry);
  // Nothing waiting anywhere: back to waiting for the start threshold.
  in.waitingInput = 0;
  in.waitingPictures = 0;
  EXPECT_EQ(pacer.Next(in, bounds).action, CVideoPacer::Action::kRetry);
  EXPECT_TRUE(pacer.Waiting());
  // A larger buffer holds play until the threshold is reached.
  pacer.RequestRecompute();
  const PacingBounds big = BoundsFromBufferTick(1000);
  in.waitingInput = 10;
  in.waitingPictures = 5;
  in.now = 2000;
  EXPECT_EQ(pacer.Next(in, big).action, CVideoPacer::Action::kRetry);
  EXPECT_EQ(pacer.Levels().threshold, 16);
  in.waitingInput = 11;
  EXPECT_EQ(pacer.Next(in, big).action, CVideoPacer::Action::kShow);
}

}  // namespace
}  // namespace korvane
