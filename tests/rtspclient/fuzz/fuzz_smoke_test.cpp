// The fuzz entry over seeded random and mutated inputs, so every build runs it a little.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rtsp_fuzz_one.h"

TEST(RtspFuzzSmoke, ParsersSurviveGarbage) {
  std::mt19937 rng(1234);
  const std::string seeds[] = {
      "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 "
      "sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM4G4g==\r\n"
      "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000\r\na=fmtp:97 config=1408;sizelength=13\r\n",
      "RTSP/1.0 200 OK\r\nCSeq: 1\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\nContent-Length: "
      "3\r\n\r\nabc$\x00\x00\x10",
      std::string("\x0c\x00\x80\x60\x00\x01\x00\x00\x00\x01\x00\x00\x00\x02\x7c\x85\xaa\x05\x00\x62\x01\x93\xaa\xbb",
                  24),
  };
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> input;
    if (i % 2) {
      const std::string& s = seeds[i % 3];
      input.assign(s.begin(), s.end());
      for (int k = 0; k < 1 + i % 8; ++k) input[rng() % input.size()] = static_cast<uint8_t>(rng());
    } else {
      input.resize(rng() % 512);
      for (auto& b : input) b = static_cast<uint8_t>(rng());
    }
    rtsp_fuzz::FuzzOne(input.data(), input.size());
  }
  SUCCEED();
}
