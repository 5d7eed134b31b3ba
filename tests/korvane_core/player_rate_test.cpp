// The player's input frame rate: frame trailers carry the rate the pictures
// are paced by (1..39 taken, anything else ignored); a window binding
// forgets it.
#include <gtest/gtest.h>

#include <vector>

#include "common/stream_frame_tail.h"
#include "korvane/player.h"
#include "tests/common/media_records.h"

namespace korvane {
namespace {

std::vector<uint8_t> FrameWithTrailer(uint32_t rate, uint32_t number) {
  std::vector<uint8_t> f = {0, 0, 0, 1, 0x41, 1, 2, 3, 4, 5, 6, 7};
  f.resize(f.size() + sizeof(STREAM_FRAME_TAIL));
  WriteStreamFrameTail(f.data() + f.size() - sizeof(STREAM_FRAME_TAIL), rate, number, 0);
  return f;
}

TEST(KorvanePlayer, TrailerRatesPaceThePictures) {
  CPlayer player;
  const VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", 64, 48);
  ASSERT_EQ(player.OpenStream(0, reinterpret_cast<const unsigned char*>(&info), sizeof info, 0, 0), 0);
  EXPECT_EQ(player.MeasuredRate(), 0);
  struct Case {
    uint32_t trailerRate;
    int rate;
  };
  uint32_t number = 0;
  for (Case c : {Case{12, 12}, Case{40, 12}, Case{0, 12}, Case{0x127, 39}, Case{39, 39}, Case{1, 1}}) {
    const std::vector<uint8_t> f = FrameWithTrailer(c.trailerRate, ++number);
    player.DecodeFrame(f.data(), f.size(), 0, 0, 0);
    EXPECT_EQ(player.MeasuredRate(), c.rate) << c.trailerRate;
  }
  player.SetDisplayHwnd(0);
  EXPECT_EQ(player.MeasuredRate(), 0);
  player.CloseStream();
}

}  // namespace
}  // namespace korvane
