// When a live host's pictures show, through the exports: each picture of a
// stream without B-frames on its own frame, the last included; a stream with
// B-frames in order, each picture with its own frame's stamp and key flag.
// For both decoder kinds, by the decode callback and in the window, for each
// codec and at a camera's 1 and 25 pictures a second.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "tests/common/media_records.h"
#include "tests/common/picture_timing.h"

namespace {

using zq_test::ShownTimes;
using zq_test::TimingCase;

using Param = std::tuple<TimingCase, int, bool>;  // case, decoder kind, by the decode callback

class KorvanePictureTiming : public testing::TestWithParam<Param> {
 protected:
  static constexpr long kPort = 62;
  void SetUp() override { ASSERT_EQ(IP_KVW_Init(), 0); }
  // The player goes before what its callbacks use.
  void TearDown() override {
    IP_KVW_DeleteStream(kPort);
    IP_KVW_ReleaseAll();
  }

  zq_test::TimingWindow host_;
};

TEST_P(KorvanePictureTiming, EachPictureShowsOnItsOwnFrame) {
  const auto& [c, kind, callback] = GetParam();
  if (kind != 0 && c.codec.encoder == std::string("mpeg4")) GTEST_SKIP() << "the kit decodes no MPEG-4";
  const zq_test::Clip clip = zq_test::TimingClip(c);
  ShownTimes& shown = callback ? host_.byCallback : host_.inWindow;
  shown.Expect(c.codec.decoder, clip);
  VIDEO_MEDIA_INFO info = zq_test::VideoRecord(c.codec.name, zq_test::kIndexWidth, zq_test::kIndexHeight);
  info.nFrameRate = c.rate;
  ASSERT_EQ(IP_KVW_OpenStream(kPort, kind, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0), 0);
  if (callback) {
    ASSERT_EQ(IP_KVW_SetDecCallBack(kPort, &ShownTimes::OnPicture, &host_.byCallback), 0);
  }
  ASSERT_EQ(IP_KVW_Play(kPort, callback ? HWND{0} : host_.hwnd), 0);
  auto push = [&](const zq_test::EncodedFrame& f, double stamp, int key) {
    std::vector<uint8_t> frame(f.data);
    return IP_KVW_InputVideoData(kPort, frame.data(), frame.size(), key, static_cast<unsigned long>(stamp));
  };
  zq_test::SendAndExpectShown(c, clip, shown, push, callback);
}

std::string Name(const testing::TestParamInfo<Param>& info) {
  return zq_test::TimingCaseName(std::get<0>(info.param)) + "_Kind" + std::to_string(std::get<1>(info.param)) +
         (std::get<2>(info.param) ? "_Callback" : "_Window");
}
INSTANTIATE_TEST_SUITE_P(CodecsKindsAndRates, KorvanePictureTiming,
                         testing::Combine(testing::ValuesIn(zq_test::TimingCases()), testing::Values(0, 1),
                                          testing::Bool()),
                         Name);

}  // namespace
