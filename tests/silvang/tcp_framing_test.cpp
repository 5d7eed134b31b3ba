// Frames from the TCP message stream, cut at any byte.
#include <gtest/gtest.h>

#include <random>

#include "silvang/tcp_frame_assembler.h"
#include "stream_fixtures.h"

using namespace silvang;
using namespace silvang_test;

namespace {

// Wire turns payloads into one TCP byte stream: it packetizes each frame, wraps each packet as a
// message and keeps the payloads as the expected result. Collector copies the frames that the
// assembler hands to its callback, so a test can feed the stream in pieces and compare the two
// lists by index. The packetizer lives across Add calls, so frame numbers run on in call order.
struct Wire {
  devsim::StreamPacketizer packetizer;
  std::vector<Bytes> payloads;
  std::vector<int> media;
  Bytes bytes;
  uint32_t ts = 0;
  void Add(size_t n, int m, bool key, bool skip_second_packet = false) {
    payloads.push_back(Payload(n, static_cast<uint32_t>(payloads.size())));
    media.push_back(m);
    auto packets = packetizer.Packetize(payloads.back().data(), n, m, key, ts += 40);
    for (size_t i = 0; i < packets.size(); ++i) {
      // The packet is dropped after packetizing, so the frame still uses up its number and leaves
      // a gap.
      if (skip_second_packet && i == 1) continue;
      Bytes msg = devsim::TcpMessage(packets[i]);
      bytes.insert(bytes.end(), msg.begin(), msg.end());
    }
  }
};

struct Collector {
  std::vector<Bytes> frames;
  // The callback captures this, so a Collector must stay where it was built.
  CTcpFrameAssembler assembler{[this](const uint8_t* f, int n) { frames.emplace_back(f, f + n); }};
};

TEST(SilvangTcpFraming, FramesSurviveAnyCutAndNoise) {
  Wire w;
  w.Add(5000, 0, true);
  w.Add(320, 1, true);
  w.Add(1360, 0, false);
  w.Add(320, 1, true);
  w.Add(20000, 0, false);
  w.Add(2000, 0, true);
  w.Add(1, 0, false);
  Bytes noisy = Bytes{'x', 'a', 'x', 'o', 'z'};  // noise before the first message
  noisy.insert(noisy.end(), w.bytes.begin(), w.bytes.end());
  noisy.resize(noisy.size() + 1500, 0);  // lets the last messages out
  // Seeded once outside the loop: each round gets other cuts, yet a failing run repeats exactly.
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    Collector c;
    for (size_t at = 0; at < noisy.size();) {
      const size_t n = std::min<size_t>(1 + rng() % 3000, noisy.size() - at);
      c.assembler.Feed(noisy.data() + at, static_cast<int>(n));
      at += n;
    }
    ASSERT_EQ(c.frames.size(), w.payloads.size());
    // Video and audio count apart. The 2000-byte key frame is the fourth video frame, so it and
    // the 1-byte frame after it carry 4, while the second audio frame carries 2.
    const uint32_t expect_key[] = {1, 1, 1, 2, 1, 4, 4};  // video: last key number; audio: its own
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(FramePayload(c.frames[i]), w.payloads[i]) << i;
      EXPECT_EQ(Header(c.frames[i]).pack_type, kPackWhole);
      EXPECT_EQ(Tail(c.frames[i]).dwLastKeyNo, expect_key[i]) << i;
    }
    EXPECT_GE(c.assembler.SkippedBytes(), 5);
  }
}

TEST(SilvangTcpFraming, BrokenFramesAreSkipped) {
  Wire w;
  w.Add(4000, 0, true);
  w.Add(4000, 0, false, true);  // a packet missing in the middle
  w.Add(300, 0, false);
  Bytes bad = devsim::TcpMessage(Bytes(40, 0));
  bad[10] = 99;  // length that disagrees with the packet
  w.bytes.insert(w.bytes.begin(), bad.begin(), bad.end());
  w.bytes.resize(w.bytes.size() + 1500, 0);
  Collector c;
  c.assembler.Feed(w.bytes.data(), static_cast<int>(w.bytes.size()));
  // Frame 2 must not come out in part, although its other packets arrived.
  ASSERT_EQ(c.frames.size(), 2u);
  EXPECT_EQ(Tail(c.frames[0]).dwFrameNo, 1u);
  EXPECT_EQ(Tail(c.frames[1]).dwFrameNo, 3u);
}

// The last message of a stream that stops comes out at once, whatever its size;
// one cut short waits for its rest.
TEST(SilvangTcpFraming, AMessageIsTakenOnceWhole) {
  for (size_t size : {size_t(1360), size_t(320), size_t(1)}) {
    SCOPED_TRACE(size);
    Wire w;
    w.Add(size, size == 1360 ? 0 : 1, true);
    ASSERT_EQ(w.bytes.size(), 32 + size);
    Collector c;
    // Stops before the last byte, so the frame can be tied to that byte alone.
    for (size_t at = 0; at + 1 < w.bytes.size(); ++at) c.assembler.Feed(&w.bytes[at], 1);
    EXPECT_TRUE(c.frames.empty());
    c.assembler.Feed(&w.bytes.back(), 1);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(FramePayload(c.frames[0]), w.payloads[0]);
    EXPECT_EQ(c.assembler.Buffered(), 0);
  }
}

TEST(SilvangTcpFraming, FrameLargerThanTheBufferIsDropped) {
  Wire w;
  // The payload alone fills the buffer, so header and trailer no longer fit; the small frame
  // behind it must still come out.
  w.Add(CTcpFrameAssembler::kFrameBufferSize, 0, true);
  w.Add(100, 0, true);
  w.bytes.resize(w.bytes.size() + 1500, 0);
  Collector c;
  c.assembler.Feed(w.bytes.data(), static_cast<int>(w.bytes.size()));
  ASSERT_EQ(c.frames.size(), 1u);
  EXPECT_EQ(FramePayload(c.frames[0]), w.payloads[1]);
}

}  // namespace
