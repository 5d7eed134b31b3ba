// The fuzz entry over seeded random and mutated inputs, so every build runs it a little.
#include <gtest/gtest.h>

#include <string>

#include "rtsp_fuzz_one.h"
#include "tests/common/fuzz_smoke.h"

TEST(RtspFuzzSmoke, ParsersSurviveGarbage) {
  const std::string seeds[] = {
      "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 "
      "sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM4G4g==\r\n"
      "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000\r\na=fmtp:97 config=1408;sizelength=13\r\n",
      "RTSP/1.0 200 OK\r\nCSeq: 1\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\nContent-Length: "
      "3\r\n\r\nabc$\x00\x00\x10",
      std::string("\x0c\x00\x80\x60\x00\x01\x00\x00\x00\x01\x00\x00\x00\x02\x7c\x85\xaa\x05\x00\x62\x01\x93\xaa\xbb",
                  24),
      // An SPS alone (unit of a length-prefixed packet that is no RTP packet).
      std::string("\x0a\x00\x67\x42\x00\x1f\x95\xa8\x14\x01\x6e\x40", 12),
      // An SPS whose scaling list's delta lies far outside -128..127 (found by the fuzzer).
      std::string("\x87\xf4\x87\xf4\x76\x30\x76\xff\x00\x00\x00\x01\xff\xff\xff\x81\xff", 17),
  };
  zq_test::RunMutationSmoke(seeds, 500, 1234, rtsp_fuzz::FuzzOne);
  zq_test::RunRandomSmoke(1500, 512, 1234, rtsp_fuzz::FuzzOne);
  SUCCEED();
}
