// A live host's video frames through the exports: pushed right after the
// set-up, and pushed in real time to a host too slow for them. Every picture
// carries its number; the decode callback names each picture shown and
// checks it against a bare libavcodec decode of the clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/decoded_picture.h"
#include "media_fixtures.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"
#include "tests/common/index_clip.h"
#include "tests/common/numbered_pictures.h"
#include "tests/common/slow_build.h"
#include "tests/common/test_clips.h"

namespace {

using Codec = zq_test::NumberedCodec;
using Pictures = zq_test::NumberedPictures;
const Codec kCodecs[] = {{"H264", "libx264", "h264"}, {"H265", "libx265", "hevc"}, {"MP4V-ES", "mpeg4", "mpeg4"}};
using zq_test::NumberedClip;

class LiveInput : public testing::TestWithParam<Codec> {
 protected:
  void SetUp() override { ASSERT_EQ(ZQ_PLAYER_Init(), 0); }
  void TearDown() override {
    ZQ_PLAYER_ReleaseAll();
    zq::UnregisterSurface(hwnd_);
  }
  LONG Start(Pictures& pictures, const zq_test::Clip& clip) {
    pictures.Expect(GetParam().decoder, clip);
    const LONG id = ZQ_PLAYER_CreatePlayer(hwnd_);
    EXPECT_GE(id, 1);
    EXPECT_EQ(ZQ_PLAYER_SetDecCallBack(id, &Pictures::OnPicture, &pictures), 0);
    VIDEO_MEDIA_INFO video = H264Info(zq_test::kIndexWidth, zq_test::kIndexHeight, 25);
    std::strcpy(video.szCodecName, GetParam().name);
    EXPECT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), 0);
    return id;
  }
  static int Push(LONG id, const zq_test::Clip& clip, int i, bool flagsAllKey = false) {
    const zq_test::EncodedFrame& f = clip.frames[size_t(i)];
    PLAYER_FRAME_INFO info{f.key || flagsAllKey ? 1 : 0, 0, 40.0 * i};
    std::vector<uint8_t> frame(f.data);
    return ZQ_PLAYER_DecodeFrame(id, 1, frame.data(), static_cast<int>(frame.size()), &info, 16);
  }

  std::shared_ptr<zq::MemorySurface> surface_ = std::make_shared<zq::MemorySurface>(176, 144);
  HWND hwnd_ = zq::RegisterSurface(surface_);
  // The decode callback's; a member, so that it outlives the players TearDown releases.
  Pictures pictures_;
};

// A host pushes the stream's first frame on the thread that set the decoder
// up, before its codec can be open: it is taken, and the first picture shown
// is the stream's first key frame, followed by the rest in order.
TEST_P(LiveInput, FramesPushedRightAfterTheSetupAreShown) {
  constexpr int kFrames = 40;
  constexpr int kJudged = 30;  // a decoder may hold its last few pictures until further frames come
  const zq_test::Clip clip = NumberedClip(GetParam(), kFrames, 50);
  ASSERT_EQ(clip.frames.size(), size_t(kFrames));
  Pictures& pictures = pictures_;
  const LONG id = Start(pictures, clip);
  // The first on the set-up's heels, the rest as a camera sends them.
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(Push(id, clip, i), 0) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  ASSERT_TRUE(pictures.WaitForCount(kJudged));
  std::lock_guard<std::mutex> g(pictures.m);
  std::vector<int> all(kFrames);
  for (int i = 0; i < kFrames; ++i) all[size_t(i)] = i;
  all.resize(pictures.order.size());
  EXPECT_EQ(pictures.order, all);
  EXPECT_TRUE(pictures.broken.empty()) << testing::PrintToString(pictures.broken);
}

// A host whose decode callback takes 70 ms a picture gets a 25 pictures a
// second stream it cannot keep up with; it drops what the player refuses, as
// a live host does. The pictures it is shown are whole and in order, a skip
// ends at a key frame, and once the player has seen the host drop frames the
// pictures stay within a bounded lag of what was sent. (The MPEG-4 encoder
// adds key frames of its own: a skip is checked against the clip's flags.)
// Some hosts flag every frame key: the frames themselves tell which are.
class SlowLiveHost : public LiveInput {
 protected:
  void Run(bool flagsAllKey) {
    constexpr int kFrames = 300, kGop = 25, kPeriodMs = 40, kCallbackMs = 70;
    constexpr int kSettledFrom = 200;  // pictures before this may still show the input's first backlog
    constexpr int kMaxLag = 60;        // frames sent after the picture shown: under two and a half seconds
    const zq_test::Clip clip = NumberedClip(GetParam(), kFrames, kGop);
    ASSERT_EQ(clip.frames.size(), size_t(kFrames));
    Pictures pictures;
    pictures.callbackMs = kCallbackMs;
    const LONG id = Start(pictures, clip);
    // The player's callback reads `pictures`: it ends before they do.
    struct Release {
      LONG id;
      ~Release() { ZQ_PLAYER_DeletePlayer(id); }
    } release{id};
    int refused = 0, lastTaken = -1;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      std::this_thread::sleep_until(next);
      next += std::chrono::milliseconds(kPeriodMs);
      const int r = Push(id, clip, i, flagsAllKey);
      pictures.sent = i + 1;
      if (r == 0)
        lastTaken = i;
      else
        ++refused;
      ASSERT_TRUE(r == 0 || r == PLAYER_ERR_BUFFER_FULL) << r;
    }
    ASSERT_GE(lastTaken, 0);
    // A decoder may hold the last picture until a further frame comes.
    ASSERT_TRUE(pictures.WaitForAtLeast(lastTaken - 1)) << "the last frames taken were not shown";
    ZQ_PLAYER_DeletePlayer(id);
    std::lock_guard<std::mutex> g(pictures.m);
    SCOPED_TRACE("shown: " + testing::PrintToString(pictures.order));
    EXPECT_GT(refused, 0) << "the host kept up: nothing tested";
    const int most = pictures.ExpectWholeSkipsToKeys(clip, kSettledFrom);
    ASSERT_GE(most, 0);
    std::cout << (flagsAllKey ? "all flagged key: " : "") << "refused " << refused << " of " << kFrames << " frames; "
              << pictures.order.size() << " pictures shown; the most frames sent after a picture shown from "
              << kSettledFrom << ": " << most << std::endl;
    if (!zq_test::kSlowBuild) {  // a slow build decodes slower than the stream comes
      EXPECT_LE(most, kMaxLag);
    }
  }
};
TEST_P(SlowLiveHost, SkipsToKeyFramesWithABoundedLag) { Run(false); }
TEST_P(SlowLiveHost, SkipsOnlyToRealKeyFramesWhenEveryFrameIsFlaggedKey) { Run(true); }

std::string CodecName(const testing::TestParamInfo<Codec>& info) {
  const std::string encoder = info.param.encoder;
  return encoder.substr(encoder.find_first_not_of("lib"));
}
INSTANTIATE_TEST_SUITE_P(Codecs, LiveInput, testing::ValuesIn(kCodecs), CodecName);
INSTANTIATE_TEST_SUITE_P(Codecs, SlowLiveHost, testing::ValuesIn(kCodecs), CodecName);

}  // namespace
