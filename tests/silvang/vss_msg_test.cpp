// The recording server's message layout and the framing of its TCP stream.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "common/vss_ctrl_msg.h"

using namespace zqcommon;

namespace {

// Pins the byte layout of the fixed-size control messages, then checks the framer that cuts them
// back out of a TCP stream. The build tests read fields back at fixed offsets. Numbered makes
// whole answers that are told apart by sequence number, and Bytes turns them into raw input to be
// cut, joined or damaged. The framer is fed with Append and drained with Next, after which its
// counters are checked.
std::vector<uint8_t> Bytes(const VSS_CTRL_MSG& m) { return std::vector<uint8_t>(m.b, m.b + kVssMsgSize); }

TEST(SilvangVssMsg, HeaderAndRequestFields) {
  VssPlayRequest r;
  r.type = RTSP_MSG_DVR_PLAY;
  r.seq = 77;
  r.instance = 9;
  r.deviceId = "dev-1";
  r.fileName = std::string(120, 'f');
  r.speed = VssRewindSpeed(2);
  r.mode = 2;
  r.position = -1;
  r.time = 1700000000;
  r.dvrFirst = 1;
  VSS_CTRL_MSG m;
  ASSERT_TRUE(BuildVssPlay(r, &m));
  const std::vector<uint8_t> b = Bytes(m);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "AXOQ");
  // Offset 4 packs two 16-bit values: 514 in the low half and the message length 528 in the high
  // half, so the length's low byte sits at offset 6. Signed values are compared as bit patterns,
  // so position -1 reads as 0xFFFFFFFF.
  struct Field {
    size_t at;
    uint32_t value;
  } fields[] = {{4, 514 | (528u << 16)}, {8, 1}, {12, 0x120D}, {16, 0}, {20, 0}, {24, 77}, {28, 9},
                {64, uint32_t(-1004)}, {68, 0}, {72, 2}, {172, 0xFFFFFFFFu}, {176, 1700000000}, {188, 1}};
  for (const Field& f : fields) EXPECT_EQ(VssGet32(m, f.at), f.value) << f.at;
  EXPECT_EQ(VssGetText(m, 32, 32), "dev-1");
  EXPECT_EQ(VssGetText(m, 76, 96), std::string(95, 'f'));  // cut to 95 and terminated
  EXPECT_EQ(b[76 + 95], 0);
  for (size_t at = 192; at < kVssMsgSize; ++at) ASSERT_EQ(b[at], 0) << at;

  // r still has dvrFirst set and m still holds the 1 from the build before, so the 0 at offset 188
  // shows that the builder overwrites the field.
  r.type = RTSP_MSG_PLAY;
  ASSERT_TRUE(BuildVssPlay(r, &m));
  EXPECT_EQ(VssGet32(m, 188), 0u);  // only the device play carries the first-request flag
  // A long device id is refused, where a long file name is cut: 31 characters and the terminator
  // fill the 32-byte field.
  r.deviceId = std::string(31, 'd');
  EXPECT_TRUE(BuildVssPlay(r, &m));
  r.deviceId = std::string(32, 'd');
  EXPECT_FALSE(BuildVssPlay(r, &m));

  // Offset 32 depends on the message: here it starts a 64-byte text, in the file change answer it
  // is a number.
  const VSS_CTRL_MSG s = BuildVssSetup(5, std::string(80, 'u'));
  EXPECT_EQ(VssGetText(s, 32, 64), std::string(63, 'u'));
  EXPECT_EQ(VssGet32(s, 28), 0u);
  EXPECT_EQ(VssGet32(BuildVssFileChangeAck(6, 3), 32), 200u);
  EXPECT_EQ(VssGet32(BuildVssFileChangeAck(6, 3), 8), 2u);
}

TEST(SilvangVssMsg, SpeedTables) {
  // Forward, level l gives 100 + 2^(l+1), so level 3 is 116. Backward it gives -(1000 + 2^l), so
  // level 5 is -1032. The ipc row runs one level behind the backward one, with -1001 at both 0 and
  // 1.
  const int32_t fast[] = {102, 104, 108, 116, 132};
  const int32_t rewind[] = {-1001, -1002, -1004, -1008, -1016, -1032};
  const int32_t ipc[] = {-1001, -1001, -1002, -1004, -1008, -1016};
  for (int l = 0; l < 5; ++l) EXPECT_EQ(VssFastSpeed(l), fast[l]) << l;
  for (int l = 0; l < 6; ++l) {
    EXPECT_EQ(VssRewindSpeed(l), rewind[l]) << l;
    EXPECT_EQ(IpcRewindSpeed(l), ipc[l]) << l;
  }
}

VSS_CTRL_MSG Numbered(uint32_t n) {
  VSS_CTRL_MSG m = MakeVssMsg(kVssAnswer, RTSP_MSG_PLAY_ACK, n, 0);
  VssPut32(m, vss::kResult, 200);
  std::memcpy(m.b + 100, "AXOQ", 4);  // a tag inside a body is no message start
  return m;
}

TEST(SilvangVssMsg, FramerTakesWholeMessagesFromAnyCut) {
  std::vector<uint8_t> stream;
  const std::string junk = "AXOQ\x02\x02\x10\x00 noise AX";  // a tag with a wrong length, then a cut tag
  for (uint32_t n = 0; n < 6; ++n) {
    // Between messages 1 and 2, so the framer has to find the next start again without losing
    // message 2.
    if (n == 2) stream.insert(stream.end(), junk.begin(), junk.end());
    const auto b = Bytes(Numbered(n));
    stream.insert(stream.end(), b.begin(), b.end());
  }
  std::mt19937 rng(27);
  struct Cut {
    const char* name;
    std::function<size_t()> next;
  } cuts[] = {{"byte by byte", [] { return size_t(1); }},
              {"random", [&] { return size_t(1 + rng() % 700); }},
              {"all at once", [&] { return stream.size(); }},
              {"just short of a message", [] { return kVssMsgSize - 1; }}};
  for (Cut& c : cuts) {
    CVssMsgFramer f;
    std::vector<uint32_t> got;
    for (size_t at = 0; at < stream.size();) {
      const size_t n = std::min(c.next(), stream.size() - at);
      f.Append(stream.data() + at, n);
      at += n;
      // One read can complete several messages, so Next is called until it returns false; the
      // all-at-once cut yields six from a single Append.
      for (VSS_CTRL_MSG m; f.Next(&m);) {
        EXPECT_EQ(VssType(m), RTSP_MSG_PLAY_ACK);
        got.push_back(VssGet32(m, vss::kSeq));
      }
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5})) << c.name;
    EXPECT_EQ(f.Pending(), 0u) << c.name;
    EXPECT_EQ(f.Dropped(), junk.size()) << c.name;
    EXPECT_FALSE(f.Overrun()) << c.name;
  }
}

TEST(SilvangVssMsg, FramerRefusesShortAndForeignInput) {
  // The damaged rows are one step from valid: 527 bytes is one short of a message, and 0x11 at
  // offset 6 turns the length 528 into 529.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing", {}},
      {"16 bytes", std::vector<uint8_t>(16, 0)},
      {"wrong magic", [] { auto b = Bytes(Numbered(1)); b[0] = 'B'; return b; }()},
      {"short message", [] { auto b = Bytes(Numbered(1)); b.resize(527); return b; }()},
      {"wrong length", [] { auto b = Bytes(Numbered(1)); b[6] = 0x11; return b; }()},
  };
  for (const Case& c : cases) {
    CVssMsgFramer f;
    f.Append(c.bytes.data(), c.bytes.size());
    VSS_CTRL_MSG m;
    EXPECT_FALSE(f.Next(&m)) << c.name;
    EXPECT_LE(f.Pending(), 527u) << c.name;
  }
  // Endless bytes that never complete a message, in reads of any size: the
  // buffer stays bounded and the peer shows as overrunning once more than a
  // message's worth came (a message start that never ends too).
  struct Flood {
    const char* name;
    std::vector<uint8_t> block;
  } floods[] = {
      {"noise", std::vector<uint8_t>(4096, 'x')},
      {"tags of a wrong length", [] { auto b = Bytes(Numbered(1)); b[6] = 0x11; b.resize(600); return b; }()},
      {"one read too large", std::vector<uint8_t>(CVssMsgFramer::kMaxBuffered + 1, 'x')},
  };
  for (const Flood& flood : floods) {
    CVssMsgFramer f;
    size_t fed = 0;
    // The count ends the loop should Overrun never show.
    for (int i = 0; i < 2000 && !f.Overrun(); ++i) {
      f.Append(flood.block.data(), flood.block.size());
      fed += flood.block.size();
      VSS_CTRL_MSG m;
      EXPECT_FALSE(f.Next(&m)) << flood.name;
      EXPECT_LE(f.Pending(), CVssMsgFramer::kMaxBuffered) << flood.name;
    }
    EXPECT_TRUE(f.Overrun()) << flood.name;
    // Overrun has to show no later than one 4096-byte block past the limit.
    EXPECT_LE(fed, CVssMsgFramer::kMaxBuffered + 4096) << flood.name;
    f.Reset();
    EXPECT_FALSE(f.Overrun()) << flood.name;
  }
  // A message begun and not yet ended is no overrun.
  CVssMsgFramer f;
  const auto b = Bytes(Numbered(1));
  f.Append(b.data(), kVssMsgSize - 1);
  VSS_CTRL_MSG m;
  EXPECT_FALSE(f.Next(&m));
  EXPECT_FALSE(f.Overrun());
}

}  // namespace
