// Live sound against its sender's clock, through the exports, on every entry
// point that plays it: a stream player with pictures, a stream-player port
// opened with sound only, and an audio stream player. A camera sends a 40 ms
// G.711 frame (one constant code), and an intra picture where the entry
// point shows pictures, every 40 ms of its own clock, which runs at the
// card's pace, 5 % fast or 5 % slow. What the card played (SDL's disk driver)
// is named frame by frame and set against where the card stood when each
// frame was sent: sound stays within about 300 ms of what was sent over a
// minute (a fast sender's surplus sound is dropped in whole frames, a slow
// one's gaps are heard as short silences); nothing is heard twice or out of
// order, and the last frame sent is heard. With pictures, sound starts within
// about 100 ms of the first picture shown and the pictures keep up with the
// sender.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "platform/surface.h"
#include "tests/common/disk_audio.h"
#include "tests/common/disk_audio_tail.h"
#include "tests/common/index_clip.h"
#include "tests/common/media_records.h"
#include "tests/common/named_sound_frames.h"
#include "tests/common/sender_clock.h"

namespace {

constexpr long kPort = 17;

const zq_test::Clip& Pictures() {
  static const zq_test::Clip clip = zq_test::MakeIndexClip(zq_test::kIndexPictures);
  return clip;
}

enum class Entry { kStreamWithPictures, kSoundOnlyPort, kAudioStreamPlayer };
const char* Name(Entry e) {
  switch (e) {
    case Entry::kStreamWithPictures:
      return "StreamWithPictures";
    case Entry::kSoundOnlyPort:
      return "SoundOnlyPort";
    case Entry::kAudioStreamPlayer:
      return "AudioStreamPlayer";
  }
  return "?";
}

using Case = std::tuple<Entry, zq_test::NamedSender>;

class KorvaneSoundAgainstSenderClock : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    window_ = zq::RegisterSurface(surface_);
    ASSERT_EQ(IP_KVW_Init(), 0);
  }
  void TearDown() override {
    IP_KVW_ReleaseAll();
    zq::UnregisterSurface(window_);
  }
  void OpenStream(bool isAudio, void* record, unsigned long size) {
    ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, static_cast<unsigned char*>(record), size, isAudio ? 1 : 0, 0), 0);
  }

  zq_test::DiskAudio disk_;  // before the player opens its card
  zq_test::DiskAudioTail capture_{std::getenv("SDL_DISKAUDIOFILE")};
  zq_test::DiskCardClock card_{std::getenv("SDL_DISKAUDIOFILE")};
  std::shared_ptr<zq_test::IndexSurface> surface_ = std::make_shared<zq_test::IndexSurface>();
  HWND window_ = 0;
  zq_test::NamedSoundFrames names_{{80}};
};

TEST_P(KorvaneSoundAgainstSenderClock, SoundStaysWithWhatWasSent) {
  const auto& [entry, sender] = GetParam();
  AUDIO_MEDIA_INFO audio = zq_test::AudioRecord("G711", 8000, 16, 1);
  auto sound = [&](int k) { return names_.Frame(k); };
  if (entry == Entry::kAudioStreamPlayer) {
    long port = 0;
    ASSERT_EQ(IP_KVW_CreateAuidoStreamPlayer(&port, 0, 8000, 16, 1), 0);
    auto send = [&](int k) {
      std::vector<uint8_t> a = sound(k);
      ASSERT_EQ(IP_KVW_InputAuidoStreamPlayer(port, reinterpret_cast<char*>(a.data()), int(a.size())), 0);
    };
    zq_test::SendAndExpectHeardAlone(sender.run, card_, capture_, names_, send,
                                     [&] { EXPECT_EQ(IP_KVW_DestroyAuidoStreamPlayer(port), 0); });
    return;
  }
  const bool pictures = entry == Entry::kStreamWithPictures;
  if (pictures) {
    ASSERT_EQ(Pictures().frames.size(), size_t(zq_test::kIndexPictures));
    VIDEO_MEDIA_INFO video = zq_test::VideoRecord("H264", zq_test::kIndexWidth, zq_test::kIndexHeight);
    ASSERT_NO_FATAL_FAILURE(OpenStream(false, &video, sizeof video));
  }
  ASSERT_NO_FATAL_FAILURE(OpenStream(true, &audio, sizeof audio));
  ASSERT_EQ(IP_KVW_Play(kPort, window_), 0);
  ASSERT_EQ(IP_KVW_PlaySound(kPort), 0);
  auto send = [&](int k) {
    if (pictures) {
      const zq_test::EncodedFrame& f = Pictures().frames[size_t(k) % Pictures().frames.size()];
      // A picture the player cannot take now is lost, as a live sender's would be: the sender keeps its clock.
      IP_KVW_InputVideoData(kPort, const_cast<unsigned char*>(f.data.data()), f.data.size(), 1, 40ul * k);
    }
    std::vector<uint8_t> a = sound(k);
    ASSERT_EQ(IP_KVW_InputAudioData(kPort, a.data(), a.size(), 40ul * k), 0);
  };
  auto close = [&] { EXPECT_EQ(IP_KVW_DeleteStream(kPort), 0); };
  if (pictures)
    zq_test::SendAndExpectHeard(sender.run, card_, capture_, names_, *surface_, send, close);
  else
    zq_test::SendAndExpectHeardAlone(sender.run, card_, capture_, names_, send, close);
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, KorvaneSoundAgainstSenderClock,
                         testing::Combine(testing::Values(Entry::kStreamWithPictures, Entry::kSoundOnlyPort,
                                                          Entry::kAudioStreamPlayer),
                                          testing::ValuesIn(zq_test::Senders())),
                         [](const testing::TestParamInfo<Case>& p) {
                           return std::string(Name(std::get<0>(p.param))) + "_" + std::get<1>(p.param).name;
                         });

}  // namespace
