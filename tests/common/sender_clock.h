// A live sender whose clock is not the sound card's, and how far behind it
// the card played each of its sound frames. The sender stamps frame k with
// k x 40 ms of its own clock and sends it then; its clock runs `rate` times
// as fast as the machine's (a camera 5 % fast: 1.05). Every 40 ms sound frame
// is one G.711 code (named_sound_frames.h), so the capture of SDL's disk
// driver tells where each frame was played, and the card's clock where the
// card stood when a frame was sent or a picture was shown.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/disk_audio_tail.h"
#include "tests/common/disk_card_clock.h"
#include "tests/common/index_clip.h"
#include "tests/common/named_sound_frames.h"
#include "tests/common/slow_build.h"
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

using PlayedFrame = NamedSoundFrames::Heard;

// The frames played, in the order heard, named as the frames sent in order
// (a frame may be dropped, none heard twice or out of order).
inline std::vector<PlayedFrame> PlayedFrames(const NamedSoundFrames& names, const std::vector<int16_t>& capture,
                                             int sent) {
  return names.InSendingOrder(names.Runs(capture), sent);
}

inline std::string Describe(const std::vector<PlayedFrame>& played, const std::vector<long>& sentAt) {
  std::ostringstream s;
  for (const PlayedFrame& p : played) {
    s << p.frame << "@" << p.start;
    if (p.frame >= 0 && static_cast<size_t>(p.frame) < sentAt.size())
      s << "(+" << (long(p.start) - sentAt[size_t(p.frame)]) << ")";
    if (p.length != 320) s << "x" << p.length;
    s << ' ';
  }
  return s.str();
}

// The lag (ms) from sending to hearing of the first frame, and its least and
// most over the first and the last 25 frames heard, for the record.
inline std::string LagSummary(const std::vector<PlayedFrame>& played, const std::vector<long>& sentAt) {
  std::vector<long> lag;
  for (const PlayedFrame& p : played)
    if (p.frame >= 0 && size_t(p.frame) < sentAt.size()) lag.push_back((long(p.start) - sentAt[size_t(p.frame)]) / 8);
  if (lag.empty()) return "none heard";
  const size_t n = std::min<size_t>(25, lag.size());
  auto range = [](auto b, auto e) {
    std::ostringstream s;
    s << *std::min_element(b, e) << ".." << *std::max_element(b, e);
    return s.str();
  };
  std::ostringstream s;
  s << "first " << lag.front() << ", at the start " << range(lag.begin(), lag.begin() + n) << ", at the end "
    << range(lag.end() - n, lag.end()) << ", worst " << *std::max_element(lag.begin(), lag.end());
  return s.str();
}

// A picture shown, named by the frame it was sent as, and when.
struct ShownPicture {
  int index = -1;
  std::chrono::steady_clock::time_point at;
};

// What a live sender's listener heard, against what it sent (sentAt: where
// the card stood when each frame was sent, within DiskCardClock's slack):
// frame `first` (or the one before it) first, then every frame whole, in order, none twice, each
// within lagMs of when it was sent (a sender ahead of the card loses frames
// to a cut backlog, a few at a time; one in step with it or behind loses none
// but where the loaded machine held the card up: 2 % at most), and the last
// frame sent.
inline void ExpectPlayedWithSender(const std::vector<PlayedFrame>& played, const std::vector<long>& sentAt, long lagMs,
                                   bool mayDrop, int first = 0) {
  SCOPED_TRACE("played (frame@sample(+samples after it was sent)): " + Describe(played, sentAt));
  ASSERT_FALSE(played.empty());
  std::cout << "lag from sending to hearing (ms): " << LagSummary(played, sentAt) << std::endl;
  EXPECT_TRUE(played.front().frame == first || played.front().frame == first - 1) << played.front().frame;
  int last = played.front().frame - 1, dropped = 0, latest = 0;
  std::vector<int> late, broken, cutTooMuch;
  long worst = 0;
  for (const PlayedFrame& p : played) {
    ASSERT_GE(p.frame, 0) << "a frame not sent, or heard twice, at sample " << p.start;
    if (p.length != size_t(NamedSoundFrames::kFrameCodes)) broken.push_back(p.frame);
    dropped += p.frame - last - 1;
    if (p.frame - last > 8 && !kSlowBuild) cutTooMuch.push_back(p.frame);
    last = p.frame;
    const long after = long(p.start) - sentAt[size_t(p.frame)];
    if (after > lagMs * 8 + DiskCardClock::kLateSlack) late.push_back(p.frame);
    if (after > worst) {
      worst = after;
      latest = p.frame;
    }
  }
  EXPECT_TRUE(broken.empty()) << broken.size() << " frames not heard whole, the first " << broken.front();
  EXPECT_TRUE(late.empty()) << late.size() << " frames heard late, the latest " << latest << " by " << worst
                            << " samples";
  EXPECT_TRUE(cutTooMuch.empty()) << "more than a backlog dropped before frame " << cutTooMuch.front();
  // A slow build may drop the last frames late, as it drops others.
  EXPECT_LE(last, int(sentAt.size()) - 1);
  EXPECT_GE(last, int(sentAt.size()) - 1 - (kSlowBuild ? 5 : 0)) << "the last frame sent was not heard";
  if (!mayDrop && !kSlowBuild) {
    EXPECT_LE(dropped, int(sentAt.size()) / 50);
  }
}

// The pictures shown, in order, named by the frame sent (indices repeat
// every kIndexPictures; a player shows none twice and skips fewer).
constexpr int kIndexPictures = 100;
inline std::vector<ShownPicture> ShownPictures(IndexSurface& window) {
  const std::vector<int> shown = window.Shown();
  const std::vector<std::chrono::steady_clock::time_point> at = window.ShownAt();
  std::vector<ShownPicture> pictures;
  for (size_t i = 0; i < shown.size() && i < at.size(); ++i) {
    const int frame =
        pictures.empty()
            ? shown[i]
            : pictures.back().index + ((shown[i] - shown[i - 1]) % kIndexPictures + kIndexPictures) % kIndexPictures;
    pictures.push_back({frame, at[i]});
  }
  return pictures;
}

// The sound keeps with its pictures: the sound of the first picture shown is
// heard within startMs of it, and every frame heard whose picture was shown
// at most behindMs after it and aheadMs before it.
inline void ExpectHeardWithPictures(const std::vector<PlayedFrame>& played, const std::vector<ShownPicture>& shown,
                                    DiskCardClock& card, long startMs, long behindMs, long aheadMs) {
  ASSERT_FALSE(shown.empty()) << "no picture was shown";
  std::vector<std::pair<int, long>> lag;  // frame, samples heard after its picture
  for (const PlayedFrame& p : played) {
    const auto picture = std::lower_bound(shown.begin(), shown.end(), p.frame,
                                          [](const ShownPicture& s, int frame) { return s.index < frame; });
    if (picture != shown.end() && picture->index == p.frame)
      lag.emplace_back(p.frame, long(p.start) - card.PlayedAt(picture->at));
  }
  ASSERT_FALSE(lag.empty()) << "no sound heard of a picture shown";
  const auto [least, most] =
      std::minmax_element(lag.begin(), lag.end(), [](auto& a, auto& b) { return a.second < b.second; });
  std::cout << "first picture shown " << shown.front().index << "; sound heard after its picture (ms): first (frame "
            << lag.front().first << ") " << lag.front().second / 8 << ", least (frame " << least->first << ") "
            << least->second / 8 << ", most (frame " << most->first << ") " << most->second / 8 << std::endl;
  EXPECT_EQ(lag.front().first, shown.front().index) << "the sound of the first picture shown was not heard";
  EXPECT_LE(lag.front().second, startMs * 8 + DiskCardClock::kLateSlack) << "the sound started behind its picture";
  EXPECT_GE(lag.front().second, -startMs * 8 - DiskCardClock::kEarlySlack) << "the sound started ahead of its picture";
  EXPECT_LE(most->second, behindMs * 8 + DiskCardClock::kLateSlack) << "sound behind its picture";
  EXPECT_GE(least->second, -aheadMs * 8 - DiskCardClock::kEarlySlack) << "sound ahead of its picture";
}

// One live sender's run against a card captured by SDL's disk driver: send(k)
// gives the player frame k's picture (picture k % kIndexPictures of the index
// clip) and sound at the sender's moments, and what the card played is
// checked once it has played the rest and then quietMs of silence; window
// tells the pictures shown. A page may hold its pictures half a second
// (kPictureLagMs allows that and a loaded machine).
constexpr long kPictureLagMs = 1000 + kSlowBuildSlackMs;
constexpr long kWithPictureMs = 300;  // sound heard after (or before) its picture, at most
struct SenderRun {
  double rate;
  int frames;
  bool mayDrop;
  long startMs, lagMs;
  long aheadOfPictureMs = kWithPictureMs;  // sound heard before its picture is shown, at most
  // A player that starts a live view at the newest picture it has (a few
  // frames in) starts its sound with it: what was sent before is not heard.
  bool soundFromFirstPicture = false;
};
// The senders every player is heard against, by name: one on the card's
// clock (a few seconds), one 5 % fast and one 5 % slow (a minute each).
struct NamedSender {
  const char* name;
  SenderRun run;
};
inline void PrintTo(const NamedSender& s, std::ostream* os) { *os << s.name; }
inline std::vector<NamedSender> Senders() {
  constexpr long kStartMs = 100;  // from showing the first picture to hearing its sound, at most
  constexpr long kLagMs = 300;    // from sending any frame to hearing it, at most
  constexpr int kMinute = 1500;   // frames
  return {{"OnTheCardsClock", {1.0, 125, false, kStartMs, kLagMs}},
          {"FivePercentFast", {1.05, kMinute, true, kStartMs, kLagMs}},
          {"FivePercentSlow", {0.95, kMinute, false, kStartMs, kLagMs}}};
}
inline std::string SenderName(const testing::TestParamInfo<NamedSender>& info) { return info.param.name; }

// Gives the player frame k (send(k)) at each of the sender's moments; when each went.
inline void SendAtSendersMoments(const SenderRun& run, const std::function<void(int)>& send,
                                 std::vector<std::chrono::steady_clock::time_point>* sentTime) {
  SenderClock clock(run.rate);
  clock.Start();
  for (int k = 0; k < run.frames; ++k) {
    clock.WaitForFrame(k);
    sentTime->push_back(std::chrono::steady_clock::now());
    ASSERT_NO_FATAL_FAILURE(send(k));
  }
}

constexpr size_t kQuietAfterSending = 10400;  // 1.3 s: more than any player's output holds

inline void SendAndExpectHeard(const SenderRun& run, DiskCardClock& card, DiskAudioTail& capture,
                               const NamedSoundFrames& names, IndexSurface& window,
                               const std::function<void(int)>& send, const std::function<void()>& closeCard) {
  constexpr size_t kQuiet = kQuietAfterSending;
  std::vector<std::chrono::steady_clock::time_point> sentTime;
  ASSERT_NO_FATAL_FAILURE(SendAtSendersMoments(run, send, &sentTime));
  // The pictures keep up with the sender, however long it sends: when it
  // sends its last, the picture shown is one it sent shortly before (a live
  // player keeps a few in hand; indices repeat every kIndexPictures).
  const std::vector<int> shownBefore = window.Shown();
  ASSERT_FALSE(shownBefore.empty()) << "no picture was shown";
  const int behind = ((run.frames - 1 - shownBefore.back()) % kIndexPictures + kIndexPictures) % kIndexPictures;
  std::cout << "when the last picture was sent, the one shown was " << behind * 40 << " ms older" << std::endl;
  EXPECT_LE(behind * 40, kPictureLagMs) << "the pictures fell behind the sender";
  ASSERT_TRUE(WaitFor(
      [&] {
        return capture.TrailingSilence() >= kQuiet && !PlayedFrames(names, capture.Samples(), run.frames).empty();
      },
      60000));
  const std::vector<ShownPicture> shown = ShownPictures(window);
  closeCard();
  const std::vector<PlayedFrame> played = PlayedFrames(names, capture.Samples(), run.frames);
  std::vector<long> sentAt;
  for (const auto& t : sentTime) sentAt.push_back(card.PlayedAt(t));
  ASSERT_FALSE(shown.empty()) << "no picture was shown";
  constexpr int kNewestAtStart = 10;  // frames a live start may pass over to its newest picture
  EXPECT_LE(shown.front().index, kNewestAtStart) << "the first picture shown";
  ExpectPlayedWithSender(played, sentAt, run.lagMs, run.mayDrop, run.soundFromFirstPicture ? shown.front().index : 0);
  ExpectHeardWithPictures(played, shown, card, run.startMs, kWithPictureMs, run.aheadOfPictureMs);
}

// The same for a player that plays sound alone (send(k) gives it frame k's
// sound): what the card played against what was sent.
inline void SendAndExpectHeardAlone(const SenderRun& run, DiskCardClock& card, DiskAudioTail& capture,
                                    const NamedSoundFrames& names, const std::function<void(int)>& send,
                                    const std::function<void()>& closeCard) {
  std::vector<std::chrono::steady_clock::time_point> sentTime;
  ASSERT_NO_FATAL_FAILURE(SendAtSendersMoments(run, send, &sentTime));
  ASSERT_TRUE(WaitFor(
      [&] {
        return capture.TrailingSilence() >= kQuietAfterSending &&
               !PlayedFrames(names, capture.Samples(), run.frames).empty();
      },
      60000));
  closeCard();
  const std::vector<PlayedFrame> played = PlayedFrames(names, capture.Samples(), run.frames);
  std::vector<long> sentAt;
  for (const auto& t : sentTime) sentAt.push_back(card.PlayedAt(t));
  ExpectPlayedWithSender(played, sentAt, run.lagMs, run.mayDrop);
}

}  // namespace zq_test
