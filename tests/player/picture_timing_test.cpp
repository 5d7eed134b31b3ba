// When a live host's pictures show, through the exports: each picture of a
// stream without B-frames on its own frame, the last included; a stream with
// B-frames in order. By the decode callback and in the window, for each codec
// and at a camera's 1 and 25 pictures a second.
#include "tests/common/picture_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_fixtures.h"
#include "player/ZqPlayer.h"

namespace {

using zq_test::ShownTimes;
using zq_test::TimingCase;

class PictureTiming : public testing::TestWithParam<std::tuple<TimingCase, bool>> {
 protected:
  void SetUp() override { ASSERT_EQ(ZQ_PLAYER_Init(), 0); }
  // The player goes before what its callbacks use.
  void TearDown() override { ZQ_PLAYER_ReleaseAll(); }

  zq_test::TimingWindow host_;
};

TEST_P(PictureTiming, EachPictureShowsOnItsOwnFrame) {
  const auto& [c, callback] = GetParam();
  const zq_test::Clip clip = zq_test::TimingClip(c);
  ShownTimes& shown = callback ? host_.byCallback : host_.inWindow;
  shown.Expect(c.codec.decoder, clip);
  const LONG id = ZQ_PLAYER_CreatePlayer(host_.hwnd);
  ASSERT_GE(id, 1);
  if (callback) {
    ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(id, &ShownTimes::OnPicture, &host_.byCallback), 0);
  }
  VIDEO_MEDIA_INFO video = H264Info(zq_test::kIndexWidth, zq_test::kIndexHeight, c.rate);
  std::strcpy(video.szCodecName, c.codec.name);
  ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), 0);
  auto push = [&](const zq_test::EncodedFrame& f, double stamp, int key) {
    PLAYER_FRAME_INFO info{key, 0, stamp};
    std::vector<uint8_t> frame(f.data);
    return ZQ_PLAYER_DecodeFrame(id, 1, frame.data(), static_cast<int>(frame.size()), &info, 16);
  };
  // The callback gives no stamp: the decoder's own test checks those.
  zq_test::SendAndExpectShown(c, clip, shown, push, false);
}

std::string Name(const testing::TestParamInfo<std::tuple<TimingCase, bool>>& info) {
  return zq_test::TimingCaseName(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_Callback" : "_Window");
}
INSTANTIATE_TEST_SUITE_P(CodecsAndRates, PictureTiming,
                         testing::Combine(testing::ValuesIn(zq_test::TimingCases()), testing::Bool()), Name);

}  // namespace
