// What a listener hears, through the exports as a host plays a stream with
// sound: the card's output is captured by SDL's disk driver and each 40 ms
// G.711 frame, one constant code, is named in it. For every scenario: each
// frame the player took plays once, whole and in order; frames of sound turned
// off, or closed, play as a prefix of their run and never after it; sound
// turned on (or on again) starts with the first frame sent after that;
// between runs and after the end there is silence (only the card's chunk in
// flight at a cut may play muted). The stream keeps the card's pace, and the
// test waits for frames and silence on the output, never for a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "media_fixtures.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"
#include "sound_clip.h"
#include "tests/common/disk_audio.h"
#include "tests/common/disk_audio_tail.h"
#include "tests/common/named_sound_frames.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"

namespace {

using zq_test::NamedSoundFrames;
using OutputRun = NamedSoundFrames::Run;

constexpr int kW = kSoundClipW, kH = kSoundClipH;
constexpr size_t kLead = 3;         // ticks the stream is sent ahead of the card
constexpr size_t kQuiet = 10400;    // 1.3 s of output: more than the player's ring holds
constexpr size_t kCardChunk = 512;  // samples the card plays at a time
constexpr int kWaitMs = 60000;
constexpr size_t kNone = std::numeric_limits<size_t>::max();

enum class Do {
  kSend,                // n frames of picture and sound
  kSendUntilHeard,      // frames of picture and sound until sound frame n is heard
  kPicturesUntilQuiet,  // pictures without sound until the output is quiet
  kSendUntilQuiet,      // pictures and sound until the output is quiet (sound off)
  kUntilQuiet,          // nothing sent until the output is quiet
  kSoundOff,            // ZQ_PLAYER_SetAudioOff
  kSoundOn,             // ZQ_PLAYER_SetAudioOn
  kVolume,              // ZQ_PLAYER_SetVolume(n)
  kClose,               // ZQ_PLAYER_CloseDecoder of sound, then of pictures
};
struct Step {
  Do what;
  int n = 0;
};
struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const Scenario kScenarios[] = {
    {"SoundEndsWithTheStream", {{Do::kSend, 30}, {Do::kUntilQuiet}}},
    {"SoundEndsPicturesGoOn", {{Do::kSend, 30}, {Do::kPicturesUntilQuiet}}},
    {"GapInTheSoundPicturesGoOn", {{Do::kSend, 20}, {Do::kPicturesUntilQuiet}, {Do::kSend, 20}, {Do::kUntilQuiet}}},
    {"CameraDropsAndComesBack", {{Do::kSend, 20}, {Do::kUntilQuiet}, {Do::kSend, 20}, {Do::kUntilQuiet}}},
    {"SoundOffThenOn",
     {{Do::kSendUntilHeard, 8},
      {Do::kSoundOff},
      {Do::kSendUntilQuiet},
      {Do::kSoundOn},
      {Do::kSend, 20},
      {Do::kUntilQuiet}}},
    {"SoundOnAgainWhileOn", {{Do::kSendUntilHeard, 8}, {Do::kSoundOn}, {Do::kSend, 20}, {Do::kUntilQuiet}}},
    {"VolumeChanges",
     {{Do::kSendUntilHeard, 6},
      {Do::kVolume, 100},
      {Do::kSendUntilHeard, 14},
      {Do::kVolume, 50},
      {Do::kSendUntilHeard, 22},
      {Do::kVolume, 80},
      {Do::kSend, 10},
      {Do::kUntilQuiet}}},
    {"DecodersClosedWithSoundOn", {{Do::kSendUntilHeard, 8}, {Do::kClose}, {Do::kUntilQuiet}}},
};

const std::vector<zq_test::EncodedFrame>& Pictures() { return SoundClipPictures(); }

using Heard = NamedSoundFrames::Heard;

class SoundHeard : public testing::TestWithParam<Scenario> {
 protected:
  // A run of frames taken while sound was on: from a start (or sound on) to a cut or the end.
  struct Session {
    int first = -1, last = -1;
    bool cut = false;
    size_t quiet_mark = kNone;  // output position by which the previous run was silent
  };

  void SetUp() override {
    ASSERT_EQ(ZQ_PLAYER_Init(), 0);
    id_ = ZQ_PLAYER_CreatePlayer(hwnd_);
    ASSERT_GE(id_, 1);
    VIDEO_MEDIA_INFO video = H264Info(kW, kH);
    ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id_, 1, &video, sizeof video), 0);
    AUDIO_MEDIA_INFO audio = PcmuInfo();
    ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id_, 0, &audio, sizeof audio), 0);
    ASSERT_EQ(ZQ_PLAYER_SetAudioOn(id_), 0);
    sessions_.emplace_back();
  }
  void TearDown() override {
    ZQ_PLAYER_ReleaseAll();
    zq::UnregisterSurface(hwnd_);
  }

  // One 40 ms tick of the stream, a picture and a sound frame with its time
  // stamp, sent kLead ticks ahead of the card: the stream keeps the card's pace.
  void Tick(bool sound) {
    const auto& clip = Pictures();
    constexpr size_t kTick = NamedSoundFrames::kFrameCodes;
    if (card_due_ == kNone) card_due_ = capture_.Samples().size() - std::min(capture_.Samples().size(), kLead * kTick);
    ASSERT_TRUE(zq_test::WaitFor([&] { return capture_.Samples().size() >= card_due_; }, kWaitMs))
        << "the card stopped";
    card_due_ += kTick;
    const zq_test::EncodedFrame& f = clip[static_cast<size_t>(ticks_) % clip.size()];
    const double stamp = 40.0 * ticks_++;
    std::vector<uint8_t> v(f.data);
    PLAYER_FRAME_INFO vinfo{f.key ? 1 : 0, 0, stamp};
    ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id_, 1, v.data(), static_cast<int>(v.size()), &vinfo, 16), 0);
    if (!sound) return;
    std::vector<uint8_t> a = names_.Frame(sound_sent_);
    PLAYER_FRAME_INFO ainfo{1, 0, stamp};
    ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id_, 0, a.data(), static_cast<int>(a.size()), &ainfo, 16), 0);
    if (sound_on_) {
      Session& s = sessions_.back();
      if (s.first < 0) s.first = sound_sent_;
      s.last = sound_sent_;
    }
    ++sound_sent_;
  }

  // The frames in the output so far, named in the order they were sent.
  std::vector<Heard> HeardFrames(const std::vector<OutputRun>& runs) const {
    return names_.InSendingOrder(runs, sound_sent_);
  }

  bool HeardUpTo(int frame) {
    const std::vector<Heard> heard = HeardFrames(names_.Runs(capture_.Samples()));
    return !heard.empty() && heard.back().frame >= frame;
  }

  // Silent for kQuiet after the last frame the output is to play.
  bool Quiet() {
    if (capture_.TrailingSilence() < kQuiet) return false;
    const std::vector<Heard> heard = HeardFrames(names_.Runs(capture_.Samples()));
    if (heard.empty()) return false;
    const Session& s = sessions_.back();
    return s.cut || s.first < 0 || heard.back().frame == s.last;
  }

  void Perform(const Step& step) {
    switch (step.what) {
      case Do::kSend:
        for (int i = 0; i < step.n; ++i) ASSERT_NO_FATAL_FAILURE(Tick(true));
        break;
      case Do::kSendUntilHeard:
        while (!HeardUpTo(step.n)) {
          ASSERT_LT(sound_sent_, step.n + 60) << "frame " << step.n << " never heard";
          ASSERT_NO_FATAL_FAILURE(Tick(true));
        }
        break;
      case Do::kPicturesUntilQuiet:
      case Do::kSendUntilQuiet:
        for (int ticks = 0; !Quiet(); ++ticks) {
          ASSERT_LT(ticks, 500) << "never quiet";
          ASSERT_NO_FATAL_FAILURE(Tick(step.what == Do::kSendUntilQuiet));
        }
        quiet_ = true;
        break;
      case Do::kUntilQuiet:
        ASSERT_TRUE(zq_test::WaitFor([&] { return Quiet(); }, kWaitMs)) << "never quiet";
        quiet_ = true;
        card_due_ = kNone;  // the stream comes back at the card's pace, not all at once
        break;
      case Do::kSoundOff:
        ASSERT_EQ(ZQ_PLAYER_SetAudioOff(), 0);
        sessions_.back().cut = true;
        sound_on_ = false;
        break;
      case Do::kSoundOn: {
        sessions_.back().cut = true;
        Session next;
        if (quiet_) next.quiet_mark = capture_.Samples().size();
        sessions_.push_back(next);
        ASSERT_EQ(ZQ_PLAYER_SetAudioOn(id_), 0);
        sound_on_ = true;
        break;
      }
      case Do::kVolume:
        ASSERT_EQ(ZQ_PLAYER_SetVolume(id_, step.n), 0);
        break;
      case Do::kClose:
        ZQ_PLAYER_CloseDecoder(id_, 0);
        ZQ_PLAYER_CloseDecoder(id_, 1);
        sessions_.back().cut = true;
        sound_on_ = false;
        break;
    }
    if (step.what != Do::kUntilQuiet && step.what != Do::kPicturesUntilQuiet && step.what != Do::kSendUntilQuiet)
      quiet_ = false;
  }

  int SessionOf(int frame) const {
    for (size_t i = 0; i < sessions_.size(); ++i)
      if (sessions_[i].first >= 0 && frame >= sessions_[i].first && frame <= sessions_[i].last)
        return static_cast<int>(i);
    return -1;
  }

  void ExpectHeardAsPlayed(const std::vector<int16_t>& samples) {
    const std::vector<OutputRun> runs = names_.Runs(samples);
    std::ostringstream what;
    for (const OutputRun& r : runs)
      what << (r.kind == OutputRun::kFrame     ? "F"
               : r.kind == OutputRun::kSilence ? "-"
               : r.kind == OutputRun::kMuted   ? "m"
                                               : "?")
           << (r.kind == OutputRun::kFrame ? std::to_string(r.name) : "") << "x" << r.length << " ";
    SCOPED_TRACE("output runs (name x samples): " + what.str());
    int cuts = 0, muted = 0;
    for (const Session& s : sessions_) cuts += s.cut ? 1 : 0;
    for (const OutputRun& r : runs) {
      EXPECT_NE(r.kind, OutputRun::kOther) << "sound no frame carries, at sample " << r.start;
      if (r.kind != OutputRun::kMuted) continue;
      ++muted;
      EXPECT_LE(r.length, kCardChunk) << "muted sound beyond a chunk cut off, at sample " << r.start;
    }
    EXPECT_LE(muted, cuts) << "muted sound other than at a cut";
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().kind, OutputRun::kSilence);
    EXPECT_GE(runs.back().length, kQuiet) << "not silent after the end";

    const std::vector<Heard> heard = HeardFrames(runs);
    std::vector<std::vector<int>> per_session(sessions_.size());
    for (size_t i = 0; i < heard.size(); ++i) {
      const Heard& h = heard[i];
      const int s = h.frame < 0 ? -1 : SessionOf(h.frame);
      ASSERT_GE(s, 0) << "a frame the player was not given, or heard again, at sample " << h.start;
      const Session& session = sessions_[static_cast<size_t>(s)];
      // Whole (a frame heard twice in a row is one run of twice the length); only
      // the last frame heard of a run that was cut may end early.
      const bool last_of_cut = session.cut && (i + 1 == heard.size() || SessionOf(heard[i + 1].frame) != s);
      if (last_of_cut) {
        EXPECT_LE(h.length, static_cast<size_t>(NamedSoundFrames::kFrameCodes)) << "frame " << h.frame;
      } else {
        EXPECT_EQ(h.length, static_cast<size_t>(NamedSoundFrames::kFrameCodes)) << "frame " << h.frame;
      }
      // Sound restarted after silence plays nothing from before.
      for (size_t later = static_cast<size_t>(s) + 1; later < sessions_.size(); ++later) {
        if (sessions_[later].quiet_mark != kNone) {
          EXPECT_LT(h.start, sessions_[later].quiet_mark) << "frame " << h.frame << " heard after sound was on again";
        }
      }
      per_session[static_cast<size_t>(s)].push_back(h.frame);
    }
    for (size_t s = 0; s < sessions_.size(); ++s) {
      SCOPED_TRACE("run of frames " + std::to_string(sessions_[s].first) + ".." + std::to_string(sessions_[s].last));
      const std::vector<int>& got = per_session[s];
      if (sessions_[s].first < 0) {
        EXPECT_TRUE(got.empty());
        continue;
      }
      // From its first frame on, each once and in order: all of them unless cut.
      std::vector<int> want;
      const int count = sessions_[s].cut ? static_cast<int>(got.size()) : sessions_[s].last - sessions_[s].first + 1;
      for (int f = 0; f < count; ++f) want.push_back(sessions_[s].first + f);
      EXPECT_EQ(got, want);
    }
  }

  zq_test::DiskAudio disk_;  // before the player opens its card
  zq_test::DiskAudioTail capture_{std::getenv("SDL_DISKAUDIOFILE")};
  std::shared_ptr<zq::MemorySurface> surface_ = std::make_shared<zq::MemorySurface>(kW, kH);
  HWND hwnd_ = zq::RegisterSurface(surface_);
  NamedSoundFrames names_{{100, 80, 50}};
  int id_ = 0;
  size_t card_due_ = kNone;  // the card's position at which the next tick goes
  int sound_sent_ = 0, ticks_ = 0;
  bool sound_on_ = true, quiet_ = false;
  std::vector<Session> sessions_;
};

TEST_P(SoundHeard, EveryFrameOnceInOrderAndSilenceWhenItStops) {
  for (const Step& step : GetParam().steps) ASSERT_NO_FATAL_FAILURE(Perform(step));
  // Deleting the player closes the card, which writes out the rest of what it played.
  ASSERT_EQ(ZQ_PLAYER_DeletePlayer(id_), 0);
  ExpectHeardAsPlayed(capture_.Samples());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SoundHeard, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
