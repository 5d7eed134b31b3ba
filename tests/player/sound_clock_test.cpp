// A live stream's sound against its sender's clock, through the exports: a
// camera sends a picture and a 40 ms G.711 frame (one constant code) every
// 40 ms of its own clock, which runs at the card's pace, 5 % fast or 5 % slow.
// What the card played (SDL's disk driver) is named frame by frame and set
// against where the card stood when each frame was sent: sound starts within
// about 100 ms of the first picture shown (pictures carry their index), stays
// within about 300 ms of what was sent over a minute, and the pictures keep
// up with the sender (a fast sender's surplus sound is dropped in
// whole frames, a slow one's gaps are heard as short silences); nothing is
// heard twice or out of order, and the last frame sent is heard. The same for
// every video codec: the sound is kept in step with its pictures' stamps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "media_fixtures.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"
#include "tests/common/disk_audio.h"
#include "tests/common/disk_audio_tail.h"
#include "tests/common/named_sound_frames.h"
#include "tests/common/sender_clock.h"

namespace {

struct VideoCodec {
  const char* name;  // as the stream describes it
  const char* encoder;
};
void PrintTo(const VideoCodec& c, std::ostream* os) { *os << c.name; }
const VideoCodec kCodecs[] = {{"H264", "libx264"}, {"H265", "libx265"}};

// The index clip coded with the codec's encoder, made once per codec.
const zq_test::Clip& IndexClip(const VideoCodec& codec) {
  static std::map<std::string, zq_test::Clip> clips;
  auto [it, made] = clips.try_emplace(codec.encoder);
  if (made) it->second = zq_test::MakeIndexClip(zq_test::kIndexPictures, codec.encoder);
  return it->second;
}

class SoundAgainstSenderClock : public testing::TestWithParam<std::tuple<VideoCodec, zq_test::NamedSender>> {
 protected:
  void TearDown() override {
    ZQ_PLAYER_ReleaseAll();
    zq::UnregisterSurface(hwnd_);
  }

  zq_test::DiskAudio disk_;  // before the player opens its card
  zq_test::DiskAudioTail capture_{std::getenv("SDL_DISKAUDIOFILE")};
  zq_test::DiskCardClock card_{std::getenv("SDL_DISKAUDIOFILE")};
  std::shared_ptr<zq_test::IndexSurface> surface_ = std::make_shared<zq_test::IndexSurface>();
  HWND hwnd_ = zq::RegisterSurface(surface_);
  zq_test::NamedSoundFrames names_{{80}};
};

TEST_P(SoundAgainstSenderClock, SoundStaysWithWhatWasSent) {
  const auto& [codec, sender] = GetParam();
  const auto& pictures = IndexClip(codec).frames;
  ASSERT_EQ(pictures.size(), size_t(zq_test::kIndexPictures));
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  const int id = ZQ_PLAYER_CreatePlayer(hwnd_);
  ASSERT_GE(id, 1);
  VIDEO_MEDIA_INFO video = H264Info(zq_test::kIndexWidth, zq_test::kIndexHeight);
  std::strcpy(video.szCodecName, codec.name);
  ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), 0);
  AUDIO_MEDIA_INFO audio = PcmuInfo();
  ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 0, &audio, sizeof audio), 0);
  ASSERT_EQ(ZQ_PLAYER_SetAudioOn(id), 0);
  auto send = [&](int k) {
    const zq_test::EncodedFrame& f = pictures[static_cast<size_t>(k) % pictures.size()];
    std::vector<uint8_t> v(f.data);
    PLAYER_FRAME_INFO vinfo{f.key ? 1 : 0, 0, 40.0 * k};
    ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id, 1, v.data(), static_cast<int>(v.size()), &vinfo, 16), 0);
    std::vector<uint8_t> a = names_.Frame(k);
    PLAYER_FRAME_INFO ainfo{1, 0, 40.0 * k};
    ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id, 0, a.data(), static_cast<int>(a.size()), &ainfo, 16), 0);
  };
  zq_test::SendAndExpectHeard(sender.run, card_, capture_, names_, *surface_, send,
                              [&] { EXPECT_EQ(ZQ_PLAYER_DeletePlayer(id), 0); });
}

INSTANTIATE_TEST_SUITE_P(CodecsAndSenders, SoundAgainstSenderClock,
                         testing::Combine(testing::ValuesIn(kCodecs), testing::ValuesIn(zq_test::Senders())),
                         [](const testing::TestParamInfo<SoundAgainstSenderClock::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
