// A live stream's sound against its sender's clock, through the control's
// dispatch as a page plays it: a camera sends a picture and a 40 ms G.711
// frame (one constant code) over UDP every 40 ms of its own clock, which runs
// at the card's pace, 5 % fast or 5 % slow. What the card played (SDL's disk
// driver) is named frame by frame and set against where the card stood when
// each frame was sent: sound starts within about 100 ms of its first picture
// shown and stays within about 300 ms of its picture over a minute (a fast
// sender's surplus is dropped in whole frames, a slow one's gaps are heard
// as short silences); nothing is heard twice or out of order, and the last
// frame sent is heard. The page holds its pictures as long as it does by
// default (half a second), the sound with them, and they keep up with a
// sender that runs fast. How far the sound trails its picture is also told
// as a person watching would: at moments all through the run, the picture on
// the screen against the sound then heard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/disk_audio.h"
#include "tests/common/disk_audio_tail.h"
#include "tests/common/moment_lag.h"
#include "tests/common/named_sound_frames.h"
#include "tests/common/sender_clock.h"
#include "tests/silvang/live_page_fixture.h"

using namespace silvang_test;

namespace {

// SDL's disk driver, set before the control opens its card, and the page's
// window, which tells the pictures it shows by their index.
struct WithDiskCard {
  zq_test::DiskAudio disk;
  zq_test::DiskAudioTail capture{std::getenv("SDL_DISKAUDIOFILE")};
  zq_test::DiskCardClock card{std::getenv("SDL_DISKAUDIOFILE")};
  std::shared_ptr<zq_test::IndexSurface> window = std::make_shared<zq_test::IndexSurface>();
};

class SilvangSoundAgainstSenderClock : protected WithDiskCard,
                                       public LivePage,
                                       public testing::WithParamInterface<zq_test::NamedSender> {
 protected:
  SilvangSoundAgainstSenderClock() : LivePage(window) {}
  zq_test::Clip pictures_ = zq_test::MakeIndexClip(zq_test::kIndexPictures);
  zq::net::Socket camera_ = zq::net::Socket::Udp();
  devsim::StreamPacketizer packetizer_;
  zq_test::NamedSoundFrames names_{{80}};  // the control's volume
};

TEST_P(SilvangSoundAgainstSenderClock, SoundStaysWithWhatWasSent) {
  ASSERT_TRUE(camera_.Bind(kLoopback, 0));
  ASSERT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText("H264", zq_test::kIndexWidth, zq_test::kIndexHeight)),
                        Variant::I4(312), Variant::I4(0)}),
            std::make_pair(S_OK_COM, 0));
  ASSERT_EQ(c_.Call(5, {Variant::Bstr(AudioRecordText()), Variant::I4(52), Variant::I4(1)}),
            std::make_pair(S_OK_COM, 0));
  const int32_t port = c_.Call(25).second;
  ASSERT_GE(port, 5530);
  ASSERT_EQ(c_.Call(10, {Variant::UI4(0), Variant::I4(port), Variant::UI4(kLoopback),
                         Variant::I4(camera_.LocalEndpoint()->port), Variant::I4(1)}),
            std::make_pair(S_OK_COM, 0));
  c_.Call(12, {Variant::I4(1)});  // sound on
  ASSERT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
  auto send = [&](int k) {
    const zq_test::EncodedFrame& f = pictures_.frames[size_t(k) % pictures_.frames.size()];
    const uint32_t stamp = 1000 + 40u * uint32_t(k);  // the sender's own clock
    std::vector<std::vector<uint8_t>> packets = packetizer_.Packetize(f.data.data(), f.data.size(), 0, f.key, stamp);
    const std::vector<uint8_t> sound = names_.Frame(k);
    for (auto& p : packetizer_.Packetize(sound.data(), sound.size(), 1, true, stamp)) packets.push_back(std::move(p));
    for (const auto& p : packets) camera_.SendTo(p.data(), p.size(), {kLoopback, uint16_t(port)});
    c_.obj->PumpEvents();  // the page's message loop
  };
  // The page holds its pictures (half a second by default, a few frames more
  // while a fast sender's wait to be sorted): its sound waits with them, so
  // what bounds the pictures' lag behind the sender bounds the sound's. The
  // pictures start at the newest the decoder has, the sound with them.
  zq_test::SenderRun run = GetParam().run;
  run.lagMs = zq_test::kPictureLagMs + zq_test::kWithPictureMs;
  run.soundFromFirstPicture = true;
  ASSERT_NO_FATAL_FAILURE(zq_test::SendAndExpectHeard(run, card, capture, names_, *window, send, [&] { c_.Call(17); }));
  // And as a person watching would tell it, at moments all through the run.
  const std::vector<zq_test::MomentLag> moments = zq_test::LagAtMoments(
      zq_test::ShownPictures(*window), zq_test::PlayedFrames(names_, capture.Samples(), run.frames), card, 250);
  zq_test::ExpectInStepAtEveryMoment(moments, zq_test::kWithPictureMs + zq_test::kSlowBuildSlackMs);
}

INSTANTIATE_TEST_SUITE_P(Senders, SilvangSoundAgainstSenderClock, testing::ValuesIn(zq_test::Senders()),
                         zq_test::SenderName);

}  // namespace
