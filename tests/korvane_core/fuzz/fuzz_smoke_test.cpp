// The fuzz entry over seeded random and mutated inputs, so every build runs it a little.
#include <gtest/gtest.h>

#include <string>

#include "common/stream_frame_tail.h"
#include "korvane_fuzz_one.h"
#include "tests/common/fuzz_smoke.h"

TEST(KorvaneFuzzSmoke, FramePathAndBase64SurviveGarbage) {
  std::string tailed("\x05\x40\x00\x00\x00\x01\x65\x88\x84\x00\x33", 11);
  tailed.resize(tailed.size() + 16);
  WriteStreamFrameTail(tailed.data() + tailed.size() - 16, 25, 7, 5);
  const std::string seeds[] = {
      tailed,
      std::string("\x16\x80\x00\x00\x01\xB6\x10\x20\x30", 9),
      "\x01\x20TWFuIGlzIGRpc3Rpbmd1aXNoZWQ=\r\nYW55IGNhcm5hbCBwbGVhc3VyZS4",
  };
  zq_test::RunMutationSmoke(seeds, 1500, 4321, korvane_fuzz::FuzzOne);
  zq_test::RunRandomSmoke(3000, 600, 4321, korvane_fuzz::FuzzOne);
  SUCCEED();
}
