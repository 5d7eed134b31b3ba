// The page's live pictures on the control's window, pushed by the page
// (InputVideoStream) at a camera's 25 pictures a second, or one a second
// (each shown before the next is sent): every picture in order, the last one
// of the stream included, with B-frames too. For each codec the control decodes.
#include "tests/common/picture_timing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/base64.h"
#include "silvang/kw_player_atl.h"

namespace {

using silvang::FRAME_EXTRA_INFO;
using zq_test::ShownTimes;
using zq_test::TimingCase;
using zqcommon::Base64Encode;
using zqcommon::Base64Length;
using zqcommon::VIDEO_STREAM_PARAM;

class SilvangPictureTiming : public testing::TestWithParam<TimingCase> {
 protected:
  // The control goes before what its window uses.
  void TearDown() override { ctrl_.reset(); }

  zq_test::TimingWindow page_;
  ShownTimes& shown_ = page_.inWindow;
  std::unique_ptr<silvang::CKWPlayerAtl> ctrl_ = std::make_unique<silvang::CKWPlayerAtl>(page_.hwnd);
  // Plays the case's clip pushed by the page, its stream record telling
  // recordRate pictures a second, the page's buffer time bufferMs (0: the
  // control's own). At a slow camera's rate nothing more is sent until a
  // picture shows: the page holds each no longer than its buffer time.
  void PlayClip(const TimingCase& c, int recordRate, long bufferMs = 0) {
    const zq_test::Clip clip = zq_test::TimingClip(c);
    shown_.Expect(c.codec.decoder, clip);
    VIDEO_STREAM_PARAM v{};
    std::snprintf(v.codec, sizeof v.codec, "%s", c.codec.name);
    v.width = zq_test::kIndexWidth;
    v.height = zq_test::kIndexHeight;
    v.framerate = recordRate;
    std::string text(size_t(Base64Length(sizeof v, true) + 1), 0);
    text.resize(size_t(Base64Encode(reinterpret_cast<const uint8_t*>(&v), text.data(), sizeof v)));
    long ret = 1;
    if (bufferMs) {
      ctrl_->SetBuffer(bufferMs, &ret);
      ASSERT_EQ(ret, bufferMs);
    }
    ctrl_->SetupDecode(text.c_str(), sizeof v, 0, &ret);
    ASSERT_EQ(ret, 0);
    ctrl_->Play(&ret);
    auto push = [&](const zq_test::EncodedFrame& f, double stamp, int key) {
      const FRAME_EXTRA_INFO info{key, 0, stamp};
      long queued = 0;
      ctrl_->InputVideoStream(f.data.data(), static_cast<long>(f.data.size()), &info, sizeof info, &queued);
      return queued == -1 ? 0 : int(queued);  // -1: queued for the decoder
    };
    auto pump = [&] { ctrl_->PumpEvents(); };
    // A frame pushed while the decoder opens its codec is dropped, with the
    // same answer as one queued: the first is offered until its picture shows.
    const zq_test::EncodedFrame& first = clip.frames.front();
    ASSERT_EQ(first.pts, 0);
    bool firstShown = false;
    for (int tries = 0; tries < 100 && !firstShown; ++tries) {
      ASSERT_EQ(push(first, 0.0, 1), 0);
      firstShown = shown_.WaitForNumber(0, pump, 1);
    }
    ASSERT_TRUE(firstShown);
    // The window tells no stamp: the decoder's own test checks those. At 25
    // a second the stream goes at the camera's rate: the page holds a few
    // pictures in hand.
    zq_test::SendAndExpectShown(c, clip, shown_, push, false, pump, c.rate < 25);
    ctrl_->Stop(&ret);
  }
};

TEST_P(SilvangPictureTiming, EachPictureShowsOnItsOwnFrame) {
  const TimingCase& c = GetParam();
  if (c.codec.encoder == std::string("libx265")) GTEST_SKIP() << "the control decodes no H.265";
  PlayClip(c, c.rate);
}

// A camera in night or event mode sends a picture a second while its stream
// record still tells 25: each picture shows without waiting for the next
// (the page's buffer time as short as it goes).
TEST_P(SilvangPictureTiming, SlowCameraOfAFastRecordShowsEachPicture) {
  const TimingCase& c = GetParam();
  if (c.codec.encoder == std::string("libx265")) GTEST_SKIP() << "the control decodes no H.265";
  if (c.rate >= 25) GTEST_SKIP() << "a slow camera's case";
  PlayClip(c, 25, 100);
}

std::string Name(const testing::TestParamInfo<TimingCase>& info) { return zq_test::TimingCaseName(info.param); }
INSTANTIATE_TEST_SUITE_P(CodecsAndRates, SilvangPictureTiming, testing::ValuesIn(zq_test::TimingCases()), Name);

}  // namespace
