// A live sender whose clock is not the sound card's, and how far behind it
// the card played each of its sound frames. The sender stamps frame k with
// k x 40 ms of its own clock and sends it then; its clock runs `rate` times
// as fast as the machine's (a camera 5 % fast: 1.05). Every 40 ms sound frame
// is one G.711 code (named_sound_frames.h), so the capture of SDL's disk
// driver tells where each frame was played; the capture's length when a
// frame was sent tells where the card stood then (the driver writes through
// a stdio buffer, so the card may have been up to kCaptureSlack further).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/disk_audio_tail.h"
#include "tests/common/named_sound_frames.h"
#include "tests/common/wait_for.h"

namespace zq_test {

class SenderClock {
 public:
  explicit SenderClock(double rate) : rate_(rate) {}
  void Start() { start_ = std::chrono::steady_clock::now(); }
  std::chrono::steady_clock::time_point Started() const { return start_; }
  // Waits for the moment the sender sends frame k.
  void WaitForFrame(int k) const {
    std::this_thread::sleep_until(start_ + std::chrono::microseconds(static_cast<int64_t>(k * 40000.0 / rate_)));
  }

 private:
  double rate_;
  std::chrono::steady_clock::time_point start_;
};

// Samples the driver may hold in its stdio buffer (4096 bytes) and in the chunk it plays (512 samples).
constexpr long kCaptureSlack = 2048 + 512;

using PlayedFrame = NamedSoundFrames::Heard;

// The frames played, in the order heard, named as the frames sent in order
// (a frame may be dropped, none heard twice or out of order).
inline std::vector<PlayedFrame> PlayedFrames(const NamedSoundFrames& names, const std::vector<int16_t>& capture,
                                             int sent) {
  return names.InSendingOrder(names.Runs(capture), sent);
}

inline std::string Describe(const std::vector<PlayedFrame>& played, const std::vector<size_t>& sentAt) {
  std::ostringstream s;
  for (const PlayedFrame& p : played) {
    s << p.frame << "@" << p.start;
    if (p.frame >= 0 && static_cast<size_t>(p.frame) < sentAt.size())
      s << "(+" << (long(p.start) - long(sentAt[size_t(p.frame)])) << ")";
    if (p.length != 320) s << "x" << p.length;
    s << ' ';
  }
  return s.str();
}

// What a live sender's listener heard, against what it sent: the first frame
// first and soon after it was sent (startMs: an estimate that errs short,
// see the tests), then every frame whole, in order, none twice, each within
// lagMs of when it was sent (a sender ahead of the card loses frames to a
// cut backlog, a few at a time; one in step with it or behind loses none but
// where the loaded machine held the card up: 2 % at most), and the last
// frame sent.
inline void ExpectPlayedWithSender(const std::vector<PlayedFrame>& played, const std::vector<size_t>& sentAt,
                                   double firstHeardAfterSendMs, long startMs, long lagMs, bool mayDrop) {
  SCOPED_TRACE("played (frame@sample(+samples after it was sent)): " + Describe(played, sentAt));
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front().frame, 0);
  EXPECT_LE(firstHeardAfterSendMs, double(startMs)) << "the first sound was heard late";
  int last = -1, dropped = 0, latest = 0;
  std::vector<int> late, broken, cutTooMuch;
  long worst = 0;
  for (const PlayedFrame& p : played) {
    ASSERT_GE(p.frame, 0) << "a frame not sent, or heard twice, at sample " << p.start;
    if (p.length != size_t(NamedSoundFrames::kFrameCodes)) broken.push_back(p.frame);
    dropped += p.frame - last - 1;
    if (p.frame - last > 8) cutTooMuch.push_back(p.frame);
    last = p.frame;
    const long after = long(p.start) - long(sentAt[size_t(p.frame)]);
    if (after > lagMs * 8 + kCaptureSlack) late.push_back(p.frame);
    if (after > worst) {
      worst = after;
      latest = p.frame;
    }
  }
  EXPECT_TRUE(broken.empty()) << broken.size() << " frames not heard whole, the first " << broken.front();
  EXPECT_TRUE(late.empty()) << late.size() << " frames heard late, the latest " << latest << " by " << worst
                            << " samples";
  EXPECT_TRUE(cutTooMuch.empty()) << "more than a backlog dropped before frame " << cutTooMuch.front();
  EXPECT_EQ(last, int(sentAt.size()) - 1) << "the last frame sent was not heard";
  if (!mayDrop) {
    EXPECT_LE(dropped, int(sentAt.size()) / 50);
  }
}

// One live sender's run against a card captured by SDL's disk driver: the
// card opened at or after cardOpened (before its sound was set up), send(k)
// gives the player frame k's picture and sound at the sender's moments, and
// what the card played is checked once it has played the rest and then
// quietMs of silence. The card plays at most at the wall clock's pace: its
// position when the first frame went out is at most the time since it
// opened, so the first frame's delay is estimated short, never long.
struct SenderRun {
  double rate;
  int frames;
  bool mayDrop;
  long startMs, lagMs;
};
// The senders every player is heard against, by name: one on the card's
// clock (a few seconds), one 5 % fast and one 5 % slow (half a minute each).
struct NamedSender {
  const char* name;
  SenderRun run;
};
inline void PrintTo(const NamedSender& s, std::ostream* os) { *os << s.name; }
inline std::vector<NamedSender> Senders() {
  constexpr long kStartMs = 300;  // from sending the first frame to hearing it, at most
  constexpr long kLagMs = 500;    // from sending any frame to hearing it, at most (a backlog stands a watch)
  return {{"OnTheCardsClock", {1.0, 125, false, kStartMs, kLagMs}},
          {"FivePercentFast", {1.05, 800, true, kStartMs, kLagMs}},
          {"FivePercentSlow", {0.95, 700, false, kStartMs, kLagMs}}};
}
inline std::string SenderName(const testing::TestParamInfo<NamedSender>& info) { return info.param.name; }

inline void SendAndExpectHeard(const SenderRun& run, std::chrono::steady_clock::time_point cardOpened,
                               DiskAudioTail& capture, const NamedSoundFrames& names,
                               const std::function<void(int)>& send, const std::function<void()>& closeCard) {
  constexpr size_t kQuiet = 10400;  // 1.3 s: more than any player's output holds
  SenderClock clock(run.rate);
  clock.Start();
  std::vector<size_t> sentAt;  // the capture's length when each frame was sent
  for (int k = 0; k < run.frames; ++k) {
    clock.WaitForFrame(k);
    sentAt.push_back(capture.Samples().size());
    ASSERT_NO_FATAL_FAILURE(send(k));
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        return capture.TrailingSilence() >= kQuiet && !PlayedFrames(names, capture.Samples(), run.frames).empty();
      },
      60000));
  closeCard();
  const std::vector<PlayedFrame> played = PlayedFrames(names, capture.Samples(), run.frames);
  const double sentAfterOpenMs = std::chrono::duration<double, std::milli>(clock.Started() - cardOpened).count();
  const double firstAfterSendMs = played.empty() ? 0 : double(played.front().start) / 8.0 - sentAfterOpenMs;
  ExpectPlayedWithSender(played, sentAt, firstAfterSendMs, run.startMs, run.lagMs, run.mayDrop);
}

}  // namespace zq_test
