// Start codes and the frame trailer's sequence test, as tables of frames.
#include <gtest/gtest.h>

#include <vector>

#include "common/stream_frame_tail.h"
#include "korvane/frame_checks.h"

namespace korvane {
namespace {

TEST(KorvaneFrameChecks, StartCodes) {
  struct Case {
    std::vector<uint8_t> frame;
    int configLen;
    bool mpeg4, want;
  };
  const Case cases[] = {
      {{0, 0, 0, 1, 0x65}, 0, false, true},   {{0, 0, 1, 0x65}, 0, false, false},
      {{0, 0, 0}, 0, false, false},           {{}, 0, false, false},
      {{0, 0, 1, 0xB6, 9}, 0, true, true},    {{0, 0, 1, 0xB0}, 0, true, true},
      {{0, 0, 1, 0xB3}, 0, true, true},       {{0, 0, 1, 0x20}, 0, true, true},
      {{0, 0, 1, 0x01}, 0, true, true},       {{0, 0, 1, 0x2F}, 0, true, true},
      {{0, 0, 1, 0x30}, 0, true, false},      {{0, 0, 1, 0xB5}, 0, true, false},
      {{9, 9, 0, 0, 1, 0xB6}, 2, true, true}, {{9, 9, 0, 0, 1, 0xB6}, 3, true, false},
      {{0, 0, 1, 0xB6}, 400, true, true},     {{9, 0, 0, 1}, -1, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HasVideoStartCode(c.frame.data(), int(c.frame.size()), c.configLen, c.mpeg4), c.want)
        << c.frame.size() << " " << c.configLen;
}

std::vector<uint8_t> Tailed(uint32_t frameNo, uint32_t lastKeyNo, size_t body = 8) {
  std::vector<uint8_t> f(body + 16, 0xAA);
  WriteStreamFrameTail(f.data() + body, 25, frameNo, lastKeyNo);
  return f;
}

// One stream of frames through the sequence test: what each is found to be.
TEST(KorvaneFrameChecks, TrailerSequence) {
  struct Step {
    std::vector<uint8_t> frame;
    TailCheck checked, unchecked;
    int key;  // after the test (-1: left as it was)
  };
  const std::vector<uint8_t> exactly16 = [] {
    std::vector<uint8_t> f(16);
    WriteStreamFrameTail(f.data(), 25, 1, 1);
    return f;
  }();
  const Step steps[] = {
      {Tailed(10, 10), TailCheck::kKey, TailCheck::kKey, 1},
      {Tailed(11, 10), TailCheck::kKept, TailCheck::kKept, 0},
      {Tailed(13, 10), TailCheck::kFrameGap, TailCheck::kKept, 0},  // 12 is missing
      {Tailed(14, 10), TailCheck::kFrameGap, TailCheck::kKept, 0},  // checked: every frame until a key frame
      {Tailed(15, 99), TailCheck::kWrongKeyNumber, TailCheck::kWrongKeyNumber, 0},
      {exactly16, TailCheck::kNoTail, TailCheck::kNoTail, -1},  // too short to carry a trailer
      {std::vector<uint8_t>(40, 0), TailCheck::kNoTail, TailCheck::kNoTail, -1},
      {Tailed(20, 20, 0), TailCheck::kNoTail, TailCheck::kNoTail, -1},  // a bare trailer is not one
      {Tailed(20, 20), TailCheck::kKey, TailCheck::kKey, 1},
      {Tailed(21, 20), TailCheck::kKept, TailCheck::kKept, 0},
  };
  for (bool check : {true, false}) {
    FrameNumbers numbers;
    for (const Step& s : steps) {
      int len = int(s.frame.size());
      int key = -1;
      const TailCheck got = CheckFrameTail(s.frame.data(), &len, &key, &numbers, check);
      EXPECT_EQ(got, check ? s.checked : s.unchecked) << s.frame.size();
      EXPECT_EQ(key, s.key);
      EXPECT_EQ(len, int(s.frame.size()) - (got == TailCheck::kNoTail ? 0 : 16));
    }
  }
}

}  // namespace
}  // namespace korvane
