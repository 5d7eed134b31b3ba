// A live stream's sound against its sender's clock, through the exports: a
// camera sends an intra picture and a 40 ms G.711 frame (one constant code)
// every 40 ms of its own clock, which runs at the card's pace, 5 % fast or
// 5 % slow. What the card played (SDL's disk driver) is named frame by frame
// and set against where the card stood when each frame was sent: sound
// starts within about 100 ms of the first picture shown, stays within about
// 300 ms of what was sent over a minute, and the pictures keep up with the
// sender (a fast sender's surplus sound is
// dropped in whole frames, a slow one's gaps are heard as short silences);
// nothing is heard twice or out of order, and the last frame sent is heard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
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

class KorvaneSoundAgainstSenderClock : public testing::TestWithParam<zq_test::NamedSender> {
 protected:
  void SetUp() override {
    window_ = zq::RegisterSurface(surface_);
    ASSERT_EQ(IP_KVW_Init(), 0);
  }
  void TearDown() override {
    IP_KVW_ReleaseAll();
    zq::UnregisterSurface(window_);
  }

  zq_test::DiskAudio disk_;  // before the player opens its card
  zq_test::DiskAudioTail capture_{std::getenv("SDL_DISKAUDIOFILE")};
  zq_test::DiskCardClock card_{std::getenv("SDL_DISKAUDIOFILE")};
  std::shared_ptr<zq_test::IndexSurface> surface_ = std::make_shared<zq_test::IndexSurface>();
  HWND window_ = 0;
  zq_test::NamedSoundFrames names_{{80}};
};

TEST_P(KorvaneSoundAgainstSenderClock, SoundStaysWithWhatWasSent) {
  ASSERT_EQ(Pictures().frames.size(), size_t(zq_test::kIndexPictures));
  VIDEO_MEDIA_INFO video = zq_test::VideoRecord("H264", zq_test::kIndexWidth, zq_test::kIndexHeight);
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&video), sizeof video, 0, 0), 0);
  AUDIO_MEDIA_INFO audio = zq_test::AudioRecord("G711", 8000, 16, 1);
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&audio), sizeof audio, 1, 0), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, window_), 0);
  ASSERT_EQ(IP_KVW_PlaySound(kPort), 0);
  auto send = [&](int k) {
    const zq_test::EncodedFrame& f = Pictures().frames[size_t(k) % Pictures().frames.size()];
    // A picture the player cannot take now is lost, as a live sender's would be: the sender keeps its clock.
    IP_KVW_InputVideoData(kPort, const_cast<unsigned char*>(f.data.data()), f.data.size(), 1, 40ul * k);
    std::vector<uint8_t> a = names_.Frame(k);
    ASSERT_EQ(IP_KVW_InputAudioData(kPort, a.data(), a.size(), 40ul * k), 0);
  };
  zq_test::SendAndExpectHeard(GetParam().run, card_, capture_, names_, *surface_, send,
                              [&] { EXPECT_EQ(IP_KVW_DeleteStream(kPort), 0); });
}

INSTANTIATE_TEST_SUITE_P(Senders, KorvaneSoundAgainstSenderClock, testing::ValuesIn(zq_test::Senders()),
                         zq_test::SenderName);

}  // namespace
