// A stream's sound as a host hears it through the exports (SDL's disk
// driver), every 40 ms frame one G.711 code so that each frame heard can be
// named. Volume changes and a second PlaySound or Play on a port that sounds
// lose no frame, repeat none and keep the sound with the pictures; sound
// switched off and on again goes on from the newest frame; a stream that
// stops, a closed stream, an ended recording and CloseAll leave silence for a
// whole ring of the output and more. An audio stream player alike: its last
// frames, also a few after a pause, are heard whole, then silence; volume
// changes lose nothing; a destroyed one is cut where it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "korvane/g711.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "platform/surface.h"
#include "tests/common/disk_audio.h"
#include "tests/common/index_clip.h"
#include "tests/common/media_records.h"
#include "tests/common/named_sound.h"
#include "tests/common/wait_for.h"
#include "tests/korvane_core/avi_fixture.h"

namespace {

constexpr int kCodes = 320;                 // a 40 ms frame at 8 kHz
constexpr size_t kFrameBytes = 2 * kCodes;  // of 16-bit PCM
constexpr size_t kRingBytes = 128000;       // the stream player's G.711 output
constexpr size_t kAudioPortRingBytes = 0x6000;  // an audio stream player's G.711 output
constexpr size_t kPastFrameBytes = 8192;    // a frame, the driver's buffer and the file's buffer
constexpr int kDeadlineMs = 30000;
constexpr int kSoundOff = -999986;
constexpr long kVolumes[] = {80, 100, 50};  // the default first

double Gain(long volume) { return zq::MillibelsToGain(zq::VolumeToMillibels(int(volume))); }

const zq_test::NamedSound& Sound() {
  static const zq_test::NamedSound sound([](uint8_t code) { return G711::ULawDecode(code); },
                                         {Gain(kVolumes[0]), Gain(kVolumes[1]), Gain(kVolumes[2])}, kCodes);
  return sound;
}

// Gives frame n's sound; false when the port refuses it for its sound is off.
bool PushSound(long port, int n) {
  std::vector<uint8_t> frame = Sound().Frame(n);
  const int r = IP_KVW_InputAudioData(port, frame.data(), frame.size(), zq::GetTickCount());
  EXPECT_TRUE(r == 0 || r == kSoundOff) << "sound frame " << n << ": " << r;
  return r == 0;
}

void PushPicture(long port, const zq_test::EncodedFrame& f) {
  auto* data = const_cast<unsigned char*>(f.data.data());
  ASSERT_TRUE(zq_test::WaitFor([&] { return IP_KVW_InputVideoData(port, data, f.data.size(), f.key, 0) == 0; },
                               kDeadlineMs));  // full, or the decoder opening its codec: offered again
}

int LastShown(zq_test::IndexSurface& s) {
  const std::vector<int> shown = s.Shown();
  return shown.empty() ? -1 : shown.back();
}

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

// What was heard is what was sent: each frame once, whole and in order. The
// sound may be cut after sent[cuts[i] - 1] (switched off, closed): the frames
// then on their way are not heard, and the last one heard before the cut may
// be heard in part. cutAtTheEnd: the last of them is such a cut.
void ExpectHeard(const zq_test::NamedSound::Reading& r, const std::vector<int>& sent, std::vector<size_t> cuts,
                 bool cutAtTheEnd) {
  EXPECT_EQ(r.unknown, 0u) << "sound heard muted or mixed: " << r.Text();
  if (!cutAtTheEnd) cuts.push_back(sent.size());
  size_t h = 0, from = 0;
  for (size_t c = 0; c < cuts.size(); ++c) {
    const bool cut = c + 1 < cuts.size() || cutAtTheEnd;
    size_t i = from;
    for (; i < cuts[c] && h < r.heard.size() && r.heard[h].frame == sent[i]; ++i, ++h) {
      const bool lastBeforeTheCut = h + 1 == r.heard.size() || i + 1 == cuts[c] || r.heard[h + 1].frame != sent[i + 1];
      if (!(cut && lastBeforeTheCut)) {
        EXPECT_EQ(r.heard[h].samples, size_t(kCodes)) << "frame " << sent[i] << " cut short: " << r.Text();
      }
    }
    if (!cut) {
      EXPECT_EQ(i, cuts[c]) << "frame " << (i < sent.size() ? sent[i] : -1) << " not heard: " << r.Text();
    }
    from = cuts[c];
  }
  EXPECT_EQ(h, r.heard.size()) << "heard out of order, twice or unsent: " << r.Text();
}

class KorvaneSoundFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(Sound().Frames(), 130);
    window_ = zq::RegisterSurface(surface_);
    ASSERT_EQ(IP_KVW_Init(), 0);
  }
  void TearDown() override {
    IP_KVW_ReleaseAll();
    zq::UnregisterSurface(window_);
  }
  void OpenSound(long port) {
    AUDIO_MEDIA_INFO audio = zq_test::AudioRecord("G711", 8000, 16, 1);
    ASSERT_EQ(IP_KVW_OpenStream(port, 0, reinterpret_cast<unsigned char*>(&audio), sizeof audio, 1, 0), 0);
  }
  // What was heard once the output reached `frame` and played on past its end.
  static zq_test::NamedSound::Reading WaitToHear(const zq_test::DiskAudio& disk, int frame) {
    zq_test::WaitFor(
        [&] {
          const std::vector<int> heard = Sound().Read(disk.Bytes()).Frames();
          return std::find(heard.begin(), heard.end(), frame) != heard.end();
        },
        kDeadlineMs);
    const size_t seen = disk.Size();
    zq_test::WaitFor([&] { return disk.Size() > seen + kPastFrameBytes; }, kDeadlineMs);
    return Sound().Read(disk.Bytes());
  }
  // A host in step with the output, `ahead` frames before the one heard (the
  // silence the card plays before the sound starts does not count).
  static void PushInStep(const zq_test::DiskAudio& disk, long port, int from, int to, int ahead) {
    for (int i = from; i < to; ++i) {
      if (i >= ahead) {
        ASSERT_TRUE(zq_test::WaitFor(
            [&] {
              const std::vector<int> heard = Sound().Read(disk.Bytes()).Frames();
              return !heard.empty() && heard.back() >= i - ahead;
            },
            kDeadlineMs))
            << "frame " << i - ahead << " never heard";
      }
      ASSERT_TRUE(PushSound(port, i));
    }
  }

  std::shared_ptr<zq_test::IndexSurface> surface_ = std::make_shared<zq_test::IndexSurface>();
  HWND window_ = 0;
};

// ---- calls on a port that sounds ----

// kReopenSound: the same audio description opened again (a camera that reconnects).
enum class Call { kSetVolume, kPlaySound, kPlaySoundShare, kPlay, kStopSound, kReopenSound };
struct CallAt {
  int frame;  // made once this frame was given
  Call call;
  long volume = 0;
};
struct SoundingCase {
  const char* name;
  std::vector<CallAt> calls;
  long volumeAtTheEnd;
};
void PrintTo(const SoundingCase& c, std::ostream* os) { *os << c.name; }

class KorvaneCallsWhileSounding : public KorvaneSoundFlow, public ::testing::WithParamInterface<SoundingCase> {};

// Pictures and sound pushed together, as a camera's arrive: a frame once the
// picture a few before it was shown. Every frame taken is heard once, whole
// and in order (but those on their way when the sound was switched off or
// opened again), the last one about when its picture shows, at the volume
// set, which the host reads back.
TEST_P(KorvaneCallsWhileSounding, EveryFrameIsHeardOnceInStepWithItsPicture) {
  constexpr int kFrames = 120, kAhead = 6, kTail = 6;
  static const zq_test::Clip clip = zq_test::MakeIndexClip(kFrames + kTail);
  ASSERT_EQ(clip.frames.size(), size_t(kFrames + kTail));
  zq_test::DiskAudio disk;
  constexpr long kPort = 41;
  VIDEO_MEDIA_INFO video = zq_test::VideoRecord("H264", zq_test::kIndexWidth, zq_test::kIndexHeight);
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&video), sizeof video, 0, 0), 0);
  OpenSound(kPort);
  ASSERT_EQ(IP_KVW_SetBufferTick(kPort, 300), 0);  // a buffer that holds the pictures the host keeps ahead
  ASSERT_EQ(IP_KVW_Play(kPort, window_), 0);
  ASSERT_EQ(IP_KVW_PlaySound(kPort), 0);
  std::vector<int> sent;
  std::vector<size_t> cuts;
  for (int i = 0; i < kFrames; ++i) {
    if (i >= kAhead) {
      ASSERT_TRUE(zq_test::WaitFor([&] { return LastShown(*surface_) >= i - kAhead; }, kDeadlineMs))
          << "picture " << i - kAhead << " never showed";
    }
    PushPicture(kPort, clip.frames[size_t(i)]);
    if (PushSound(kPort, i)) sent.push_back(i);
    for (const CallAt& c : GetParam().calls) {
      if (c.frame != i) continue;
      switch (c.call) {
        case Call::kSetVolume:
          ASSERT_EQ(IP_KVW_SetVolume(kPort, c.volume), 0);
          break;
        case Call::kPlaySound:
          ASSERT_EQ(IP_KVW_PlaySound(kPort), 0);
          break;
        case Call::kPlaySoundShare:
          ASSERT_EQ(IP_KVW_PlaySoundShare(kPort), 0);
          break;
        case Call::kPlay:
          ASSERT_EQ(IP_KVW_Play(kPort, window_), 0);
          break;
        case Call::kStopSound:
          ASSERT_EQ(IP_KVW_StopSound(), 0);
          cuts.push_back(sent.size());
          break;
        case Call::kReopenSound:
          OpenSound(kPort);  // the sound on its way goes with the old stream
          cuts.push_back(sent.size());
          break;
      }
    }
  }
  // Pictures go on after the last sound, as a camera's do: the last counted
  // ones play even where the pictures ran dry and wait for the start level.
  for (int i = kFrames; i < kFrames + kTail; ++i) PushPicture(kPort, clip.frames[size_t(i)]);
  ASSERT_TRUE(zq_test::WaitFor([&] { return LastShown(*surface_) >= kFrames - 1; }, kDeadlineMs));
  const size_t playedAtLastPicture = disk.Size();
  const zq_test::NamedSound::Reading heard = WaitToHear(disk, kFrames - 1);
  ExpectHeard(heard, sent, cuts, false);
  ASSERT_FALSE(heard.heard.empty());
  // The last sound is heard within two seconds of output from its picture, either way (a ring is eight).
  const long lateBytes = long(2 * heard.heard.back().end) - long(playedAtLastPicture);
  EXPECT_LT(lateBytes, 32000) << heard.Text();
  EXPECT_GT(lateBytes, -32000) << heard.Text();
  EXPECT_EQ(kVolumes[heard.heard.back().gain], GetParam().volumeAtTheEnd);
  long volume = -1;
  EXPECT_EQ(IP_KVW_GetVolume(kPort, &volume), 0);
  EXPECT_EQ(volume, GetParam().volumeAtTheEnd);  // what is heard is what the host reads back
}

INSTANTIATE_TEST_SUITE_P(
    Calls, KorvaneCallsWhileSounding,
    ::testing::Values(
        SoundingCase{"SetVolume",
                     {{30, Call::kSetVolume, 80}, {60, Call::kSetVolume, 50}, {90, Call::kSetVolume, 50}},
                     50},
        SoundingCase{"PlaySound", {{30, Call::kPlaySound}, {60, Call::kPlaySoundShare}, {90, Call::kPlaySound}}, 80},
        SoundingCase{"Play", {{30, Call::kPlay}, {60, Call::kSetVolume, 100}, {61, Call::kPlay}}, 100},
        SoundingCase{"SoundOffAndOn", {{40, Call::kStopSound}, {60, Call::kPlaySound}}, 80},
        SoundingCase{
            "SoundReopened", {{30, Call::kSetVolume, 100}, {50, Call::kReopenSound}, {80, Call::kReopenSound}}, 100},
        SoundingCase{"SoundReopenedThenPlaySound",
                     {{30, Call::kSetVolume, 50}, {50, Call::kReopenSound}, {60, Call::kPlaySound}},
                     50}),
    [](const ::testing::TestParamInfo<SoundingCase>& p) { return std::string(p.param.name); });

// ---- the end of the sound ----

enum class Ending {
  kStreamStops,  // the host sends no more, its last frame alone after a pause
  kCloseStream,
  kCloseAll,
  kEndOfRecording,
};

const char* Name(Ending e) {
  switch (e) {
    case Ending::kStreamStops:
      return "StreamStops";
    case Ending::kCloseStream:
      return "CloseStream";
    case Ending::kCloseAll:
      return "CloseAll";
    case Ending::kEndOfRecording:
      return "EndOfRecording";
  }
  return "?";
}
void PrintTo(Ending e, std::ostream* os) { *os << Name(e); }

class KorvaneSoundEnding : public KorvaneSoundFlow, public ::testing::WithParamInterface<Ending> {
 protected:
  ~KorvaneSoundEnding() override { std::filesystem::remove_all(folder_); }

  // A recording of `frames` intra pictures, each followed by its named sound.
  std::string Record(int frames) {
    const zq_test::Clip clip = zq_test::MakeIndexClip(frames);
    korvane::test::AviSpec spec;
    spec.width = zq_test::kIndexWidth;
    spec.height = zq_test::kIndexHeight;
    spec.audio = true;
    std::vector<korvane::test::AviChunk> chunks;
    for (int i = 0; i < frames; ++i) {
      chunks.push_back({true, true, clip.frames[size_t(i)].data});
      chunks.push_back({false, true, Sound().Frame(i)});
    }
    const std::vector<uint8_t> bytes = korvane::test::WriteAvi(spec, chunks);
    const std::string path = folder_ + "/clip-av.avi";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      std::fclose(f);
    }
    return path;
  }
  static long OnStatus(long, long event, char*, void* user) {
    if (event == 2) static_cast<std::atomic<bool>*>(user)->store(true);
    return 0;
  }
  // Plays a recording of `frames` to its end.
  void PlayRecording(int frames) {
    long port = 0;
    ASSERT_EQ(IP_KVW_OpenFile(&port, const_cast<char*>(Record(frames).c_str())), 0);
    ASSERT_EQ(IP_KVW_SetStatusEventCallBack(port, &KorvaneSoundEnding::OnStatus, &ended_), 0);
    ASSERT_EQ(IP_KVW_PlaySound(port), 0);
    ASSERT_EQ(IP_KVW_StartPlayFile(port, window_), 0);
    ASSERT_TRUE(zq_test::WaitFor([&] { return ended_.load(); }, kDeadlineMs));
  }
  std::atomic<bool> ended_{false};  // the port's status callback's: outlives the ports TearDown releases
  std::string folder_ = [] {
    char dir[] = "/tmp/kvw_sound_XXXXXX";
    return std::string(mkdtemp(dir));
  }();
};

// Each frame heard before the end once, in order; after it nothing but
// silence for a whole ring of the output and more. A stream that stops and a
// recording are heard to their last frame; a closed stream is cut where it
// stands, what it held not heard.
TEST_P(KorvaneSoundEnding, SilenceFollowsForARingAndMore) {
  // The output plays four times faster than real time: a ring's worth of it passes in two seconds.
  zq_test::DiskAudio disk(16);
  constexpr long kPort = 42;
  // A live port keeps its sound within about 300 ms of what was sent: a host in step with the card,
  // a few frames ahead of what it hears (more would be a backlog, cut).
  constexpr int kFrames = 60, kAhead = 3;
  const Ending ending = GetParam();
  int sent = kFrames;
  if (ending == Ending::kEndOfRecording) {
    PlayRecording(kFrames);
  } else {
    OpenSound(kPort);
    ASSERT_EQ(IP_KVW_Play(kPort, window_), 0);
    ASSERT_EQ(IP_KVW_PlaySound(kPort), 0);
    PushInStep(disk, kPort, 0, kFrames, kAhead);
    if (ending == Ending::kStreamStops) {
      WaitToHear(disk, kFrames - 1);
      ASSERT_TRUE(PushSound(kPort, sent++));
    } else {
      ASSERT_EQ(ending == Ending::kCloseStream ? IP_KVW_CloseStream(kPort) : IP_KVW_CloseAll(), 0);
    }
  }
  const size_t playedAtEnd = disk.Size();
  ASSERT_TRUE(zq_test::WaitFor([&] { return disk.Size() > playedAtEnd + kRingBytes + 2 * kPastFrameBytes; },
                               kDeadlineMs));
  const zq_test::NamedSound::Reading heard = Sound().Read(disk.Bytes());
  ASSERT_FALSE(heard.heard.empty());
  const bool closed = ending == Ending::kCloseStream || ending == Ending::kCloseAll;
  ExpectHeard(heard, Range(0, sent), closed ? std::vector<size_t>{size_t(sent)} : std::vector<size_t>{}, closed);
  if (closed) {
    EXPECT_LE(2 * heard.heard.back().end, playedAtEnd + kPastFrameBytes) << heard.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, KorvaneSoundEnding,
                         ::testing::Values(Ending::kStreamStops, Ending::kCloseStream, Ending::kCloseAll,
                                           Ending::kEndOfRecording),
                         [](const ::testing::TestParamInfo<Ending>& p) { return std::string(Name(p.param)); });

}  // namespace

// ---- an audio stream player ----

namespace {

enum class AudioPortEnd {
  kStreamStops,
  kFewFramesAfterAPause,  // fewer than the start level
  kDestroy,               // mid-sound, with sound held in the output
};
struct AudioPortCase {
  const char* name;
  int frames;  // given in step with the output
  std::vector<CallAt> volumes;
  AudioPortEnd end;
  long volumeAtTheStart, volumeAtTheEnd;
};
void PrintTo(const AudioPortCase& c, std::ostream* os) { *os << c.name; }

class KorvaneAudioStreamPlayer : public KorvaneSoundFlow, public ::testing::WithParamInterface<AudioPortCase> {};

// Every frame an audio stream player took is heard once, whole, in order and
// at the volume set; after its last one nothing but silence for the whole
// output and more. A destroyed one is cut where it stands.
TEST_P(KorvaneAudioStreamPlayer, EveryFrameIsHeardOnceThenSilence) {
  // More than the player gathers to start; a host in step with the card (further ahead would be a backlog, cut).
  constexpr int kAhead = 3;
  const AudioPortCase& c = GetParam();
  zq_test::DiskAudio disk;
  long port = 0;
  ASSERT_EQ(IP_KVW_CreateAuidoStreamPlayer(&port, 0, 8000, 16, 1), 0);
  std::vector<int> sent;
  for (int i = 0; i < c.frames; ++i) {
    PushInStep(disk, port, i, i + 1, kAhead);
    sent.push_back(i);
    for (const CallAt& v : c.volumes) {
      if (v.frame == i) {
        ASSERT_EQ(IP_KVW_SetVolume(port, v.volume), 0);
      }
    }
  }
  if (c.end == AudioPortEnd::kDestroy) {
    ASSERT_EQ(IP_KVW_DestroyAuidoStreamPlayer(port), 0);  // its output closes: the capture is complete
    const zq_test::NamedSound::Reading heard = Sound().Read(disk.Bytes());
    ASSERT_FALSE(heard.heard.empty());
    ExpectHeard(heard, sent, {sent.size()}, true);
    return;
  }
  if (c.end == AudioPortEnd::kFewFramesAfterAPause) {
    WaitToHear(disk, sent.back());
    for (int i = c.frames; i < c.frames + 3; ++i) {
      ASSERT_TRUE(PushSound(port, i));
      sent.push_back(i);
    }
  }
  WaitToHear(disk, sent.back());
  const size_t playedAtEnd = disk.Size();
  ASSERT_TRUE(zq_test::WaitFor(
      [&] { return disk.Size() > playedAtEnd + kAudioPortRingBytes + 2 * kPastFrameBytes; }, kDeadlineMs));
  const zq_test::NamedSound::Reading heard = Sound().Read(disk.Bytes());
  ASSERT_FALSE(heard.heard.empty());
  ExpectHeard(heard, sent, {}, false);
  EXPECT_EQ(kVolumes[heard.heard.front().gain], c.volumeAtTheStart) << heard.Text();
  EXPECT_EQ(kVolumes[heard.heard.back().gain], c.volumeAtTheEnd) << heard.Text();
  EXPECT_EQ(IP_KVW_DestroyAuidoStreamPlayer(port), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, KorvaneAudioStreamPlayer,
    ::testing::Values(AudioPortCase{"StreamStops", 60, {}, AudioPortEnd::kStreamStops, 80, 80},
                      AudioPortCase{"ShortStream", 5, {}, AudioPortEnd::kStreamStops, 80, 80},
                      AudioPortCase{"FewFramesAfterAPause", 30, {}, AudioPortEnd::kFewFramesAfterAPause, 80, 80},
                      AudioPortCase{"VolumeChanges",
                                    60,
                                    {{0, Call::kSetVolume, 50}, {25, Call::kSetVolume, 80}, {45, Call::kSetVolume, 100}},
                                    AudioPortEnd::kStreamStops,
                                    50,
                                    100},
                      AudioPortCase{"DestroyedMidSound", 60, {}, AudioPortEnd::kDestroy, 80, 80}),
    [](const ::testing::TestParamInfo<AudioPortCase>& p) { return std::string(p.param.name); });

}  // namespace
