// Trailers, scrambling, start codes and G.711 expansion of the frame path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/frame_path.h"

namespace zqplayer {
namespace {

// Checks the frame-path functions on small hand-built frames, mostly from tables of input and
// expected result. WithTail and Scrambled append a 16-byte trailer to a clear frame, and the
// function under test must recognise it, cut the size it was given by pointer back to the clear
// length, and report a verdict. TailSequence carries the last accepted numbers from one call to
// the next, so the order of the frames in those tests matters. The start-code, key-picture and
// G.711 tests keep no state between calls.
std::vector<uint8_t> WithTail(std::vector<uint8_t> frame, uint32_t no, uint32_t lastKey) {
  size_t at = frame.size();
  frame.resize(at + 16);
  WriteStreamFrameTail(frame.data() + at, 0, no, lastKey);
  return frame;
}

// One TailSequence runs through all the steps, so each verdict depends on the steps before it and
// the rows cannot be reordered.
TEST(StreamFrameTail, SequenceTestDropsAfterGapUntilKey) {
  struct Step {
    uint32_t no, lastKey;
    TailVerdict want;
    int wantKey;
  };
  // Frame 13 comes after 11, so 12 is missing and 13 is dropped. Frame 14 follows 13 but is
  // dropped as well, since its references are gone. Frame 15 names itself as its key frame, which
  // makes it a key picture and restarts the sequence.
  const Step steps[] = {
      {10, 10, TailVerdict::kKeep, 1}, {11, 10, TailVerdict::kKeep, 0}, {13, 10, TailVerdict::kDrop, 0},
      {14, 10, TailVerdict::kDrop, 0}, {15, 15, TailVerdict::kKeep, 1}, {16, 15, TailVerdict::kKeep, 0},
      {17, 12, TailVerdict::kDrop, 0},  // names another key frame
  };
  TailSequence seq;
  for (const Step& s : steps) {
    auto f = WithTail(std::vector<uint8_t>(40, 0x55), s.no, s.lastKey);
    int size = static_cast<int>(f.size());
    int key = 1 - s.wantKey;  // the trailer overrides the host's flag
    EXPECT_EQ(ApplyVideoFrameTail(f.data(), &size, &key, &seq, true), s.want) << s.no;
    // The trailer is cut off whatever the verdict, so a dropped frame also reports 40 bytes
    // instead of 56.
    EXPECT_EQ(size, 40);
    EXPECT_EQ(key, s.wantKey) << s.no;
  }
}

// With the last argument false a gap in the numbers is tolerated as long as the key frame named is
// the one last seen: 9 after 5 is kept because both name 5.
TEST(StreamFrameTail, LooseSequenceAndShortFrames) {
  TailSequence seq;
  auto key = WithTail({1, 2, 3}, 5, 5);
  auto skip = WithTail({1, 2, 3}, 9, 5);
  int size = static_cast<int>(key.size()), k = 0;
  ASSERT_EQ(ApplyVideoFrameTail(key.data(), &size, &k, &seq, false), TailVerdict::kKeep);
  size = static_cast<int>(skip.size());
  EXPECT_EQ(ApplyVideoFrameTail(skip.data(), &size, &k, &seq, false), TailVerdict::kKeep);
  // A frame of exactly 16 bytes is never a trailer.
  std::vector<uint8_t> only(16);
  WriteStreamFrameTail(only.data(), 0, 1, 1);
  size = 16;
  // Cutting 16 bytes from a 16-byte frame would leave nothing, so the frame counts as having no
  // trailer and its size stays as it was.
  EXPECT_EQ(ApplyVideoFrameTail(only.data(), &size, &k, &seq, true), TailVerdict::kNoTail);
  EXPECT_EQ(size, 16);
  EXPECT_FALSE(StripFrameTail(only.data(), &size));
}

// A frame with its scramble trailer: blocks XORed with the pattern.
std::vector<uint8_t> Scrambled(const std::vector<uint8_t>& clear, int position, uint8_t start, uint8_t stride,
                               uint8_t count) {
  std::vector<uint8_t> f = clear;
  SCRAMBLE_FRAME_TAIL t{kScrambleFrameTailTag, 0, start, stride, count, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The start is one byte in the trailer, so its sum with the position wraps at 256, and a block
  // can begin ahead of the position it is counted from.
  int at = (start + position) % 256;
  // A count of 0 means as many blocks as whole strides fit behind the first one. With 120 bytes, a
  // first block at 45 and stride 16 that is 75 / 16 = 4. The stride must not be 0 in that case.
  int blocks = count ? count : (static_cast<int>(f.size()) - at) / stride;
  // XOR with the same pattern undoes itself, even where blocks overlap, so the same walk scrambles
  // and restores. The inner bound cuts a block off at the end of the frame, as the reader must do
  // too.
  for (int b = 0; b < blocks; ++b)
    for (int i = 0; i < 8 && at + b * stride + i < static_cast<int>(clear.size()); ++i)
      f[at + b * stride + i] ^= t.byPattern[i];
  f.resize(f.size() + 16);
  std::memcpy(f.data() + clear.size(), &t, 16);
  return f;
}

TEST(ScrambleTail, NonKeyFrameCountsFromFirstNalAfterSei) {
  std::vector<uint8_t> clear(120);
  // Neighbouring bytes differ by 7, so the filler never has two zeros in a row and cannot form a
  // start code of its own.
  for (size_t i = 0; i < clear.size(); ++i) clear[i] = uint8_t(i * 7 + 1);
  const uint8_t sei[] = {0, 0, 0, 1, 6};
  const uint8_t slice[] = {0, 0, 0, 1, 1};
  std::memcpy(&clear[0], sei, 5);
  std::memcpy(&clear[20], sei, 5);
  std::memcpy(&clear[40], slice, 5);
  EXPECT_EQ(FindScramblePosition(clear.data(), 120, false), 40);
  auto f = Scrambled(clear, 40, 5, 16, 0);  // blocks at 45, 61, 77, 93 (whole strides only)
  EXPECT_NE(f[45], clear[45]);
  EXPECT_NE(f[93], clear[93]);
  // A fifth block would begin at 109. Its 8 bytes would fit in the 11 that are left, but a whole
  // stride of 16 would not, so the byte stays clear.
  EXPECT_EQ(f[109], clear[109]);
  int size = static_cast<int>(f.size());
  // The position is searched in the scrambled frame, as a receiver has to do. This works because
  // the first block begins at 45, just behind the five bytes of the slice's start code and header.
  // The search length leaves out the 16-byte trailer.
  ASSERT_EQ(Descramble(f.data(), &size, FindScramblePosition(f.data(), size - 16, false)),
            ScrambleResult::kDescrambled);
  ASSERT_EQ(size, 120);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 120), clear);
}

TEST(ScrambleTail, KeyFramePositionStartWrapsAndBadTrailers) {
  std::vector<uint8_t> clear(300, 0x42);
  const uint8_t idr[] = {0, 0, 0, 1, 0x65};
  std::memcpy(&clear[10], idr, 5);
  EXPECT_EQ(FindScramblePosition(clear.data(), 300, true), 10);
  auto f = Scrambled(clear, 10, 250, 32, 2);  // (250 + 10) % 256 = 4
  EXPECT_NE(f[4], 0x42);
  int size = static_cast<int>(f.size());
  // The position is passed as a number because the block at 4 to 11 also covers bytes 10 and 11,
  // the first two of the IDR start code, so a search in the scrambled frame would miss it.
  ASSERT_EQ(Descramble(f.data(), &size, 10), ScrambleResult::kDescrambled);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + size), clear);

  struct Bad {
    uint8_t start, stride, count;
  };
  // The clear part is 100 bytes long. The first two trailers have a stride of 0, with and without
  // a count. The third starts at 200, beyond the frame. The last puts its blocks at 60, 80 and
  // 100, and the third of them would begin exactly at the end. A block has to begin inside the
  // frame, though it may run out of it.
  for (Bad b : {Bad{0, 0, 0}, Bad{0, 0, 3}, Bad{200, 40, 3}, Bad{60, 20, 3}}) {
    std::vector<uint8_t> g(100, 0);
    SCRAMBLE_FRAME_TAIL t{kScrambleFrameTailTag, 0, b.start, b.stride, b.count, {}};
    g.resize(116);
    std::memcpy(&g[100], &t, 16);
    int n = 116;
    EXPECT_EQ(Descramble(g.data(), &n, 0), ScrambleResult::kBad) << int(b.start) << "/" << int(b.stride);
  }
  std::vector<uint8_t> plain(100, 1);
  int n = 100;
  EXPECT_EQ(Descramble(plain.data(), &n, 0), ScrambleResult::kNone);
  // Without any start code the position falls back to 0, so the blocks count from the start of the
  // frame.
  EXPECT_EQ(FindScramblePosition(plain.data(), 100, true), 0);
}

// Blocks closer than their 8 bytes overlap, and the last ones run past the
// end of the frame: the frame is restored, never dropped, and nothing behind
// it is touched.
TEST(ScrambleTail, OverlappingBlocksRunningPastTheEndAreRestored) {
  std::vector<uint8_t> clear(101);
  for (size_t i = 0; i < clear.size(); ++i) clear[i] = uint8_t(i * 11 + 3);
  struct Case {
    uint8_t start, stride, count;
  };
  std::vector<Case> cases;
  // Count 0 is tried with each stride up to the block length. Stride 1 from byte 3 gives 98
  // blocks, the last on byte 100 with seven of its eight bytes outside the frame.
  for (uint8_t stride = 1; stride <= 8; ++stride) cases.push_back({3, stride, 0});
  cases.push_back({0, 4, 25});   // the last block begins 4 bytes before the end
  cases.push_back({100, 9, 1});  // one block on the last byte
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "/" + std::to_string(c.stride) + "/" + std::to_string(c.count));
    std::vector<uint8_t> f = Scrambled(clear, 0, c.start, c.stride, c.count);
    // Makes sure the overlapping XORs did not cancel out, or the comparison after Descramble would
    // prove nothing.
    ASSERT_NE(std::vector<uint8_t>(f.begin(), f.begin() + 101), clear);
    f.insert(f.end(), 8, 0xEE);  // what lies behind the frame in the buffer
    // 101 frame bytes and the 16-byte trailer. The 8 guard bytes behind them are not counted, so
    // Descramble is not told of them.
    int size = 117;
    ASSERT_EQ(Descramble(f.data(), &size, 0), ScrambleResult::kDescrambled);
    ASSERT_EQ(size, 101);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 101), clear);
    EXPECT_EQ(std::vector<uint8_t>(f.end() - 8, f.end()), std::vector<uint8_t>(8, 0xEE));
  }
}

TEST(StartCodes, Table) {
  const uint8_t h264[] = {0, 0, 0, 1, 0x67};
  const uint8_t three[] = {0, 0, 1, 0x67, 0};
  const uint8_t vop[] = {0, 0, 1, 0xB6, 0};
  const uint8_t vos[] = {0, 0, 1, 0xB0, 0};
  const uint8_t gov[] = {0, 0, 1, 0xB3, 0};
  const uint8_t vol[] = {0, 0, 1, 0x20, 0};
  EXPECT_TRUE(HasStartCode4(h264, 5));
  EXPECT_FALSE(HasStartCode4(three, 5));
  EXPECT_FALSE(HasStartCode4(h264, 3));
  EXPECT_TRUE(HasMpeg4StartCode(vop, 5, 0));
  EXPECT_TRUE(HasMpeg4StartCode(vos, 5, 0));
  EXPECT_TRUE(HasMpeg4StartCode(gov, 5, 0));
  // A video object layer header (0x20) alone does not count as a start, unlike the VOP, sequence
  // and group codes above.
  EXPECT_FALSE(HasMpeg4StartCode(vol, 5, 0));
  EXPECT_FALSE(HasMpeg4StartCode(h264, 5, 0));
  // The last argument is the length of a configuration block in front of the picture, and the
  // start code is looked for right behind it, here at 20.
  std::vector<uint8_t> cfgThenVop(30, 9);
  std::memcpy(&cfgThenVop[20], vop, 4);
  EXPECT_TRUE(HasMpeg4StartCode(cfgThenVop.data(), 30, 20));
  EXPECT_FALSE(HasMpeg4StartCode(cfgThenVop.data(), 30, 28));  // would run past the end
}

// A key picture told by what a frame carries, whatever a host flags.
TEST(KeyPicture, ToldByTheFirstPictureUnitOrTheTrailer) {
  using B = std::vector<uint8_t>;
  struct Case {
    const char* what;
    KeySyntax syntax;
    B frame;
    bool key;
  };
  // H.264 slice headers: first_mb_in_slice 0, then slice_type, PPS 0, frame_num.
  const B sc = {0, 0, 0, 1};
  auto cat = [](std::initializer_list<B> parts) {
    B out;
    for (const B& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const B sps = {0, 0, 0, 1, 0x67, 1}, pps = {0, 0, 0, 1, 0x68, 2};
  const B idr = {0, 0, 0, 1, 0x65, 0x88, 0x80};
  const B pLooksIntra = {0, 0, 0, 1, 0x41, 0xF0, 0x80};  // slice_type 0, frame_num top bit set: (b & 0xB0) == 0xB0
  const B iSlice = {0, 0, 0, 1, 0x21, 0xB8, 0x80};       // slice_type 2
  const B iSlice7 = {0, 0, 0, 1, 0x41, 0x88, 0x80};      // slice_type 7
  const B pSlice5 = {0, 0, 0, 1, 0x41, 0x9A, 0x80};      // slice_type 5
  // An SEI unit (0x06) with one message: payload type 6, the recovery point, size 1, payload 0x84,
  // then the stop bit.
  const B recovery = {0, 0, 0, 1, 0x06, 0x06, 0x01, 0x84, 0x80};
  // A user-data message whose payload 00 00 01 travels escaped, then the recovery point.
  const B recoverySecond = {0, 0, 0, 1, 0x06, 0x05, 0x03, 0, 0, 3, 1, 0x06, 0x01, 0x84, 0x80};
  const B userDataOnly = {0, 0, 0, 1, 0x06, 0x05, 0x02, 0xAA, 0xBB, 0x80};
  // An 0xFF byte means the payload type goes on in the next byte, so this message ends before its
  // type is complete. The parser must stop at the end of the unit and find no recovery point.
  const B cutSei = {0, 0, 0, 1, 0x06, 0xFF, 0xFF};
  const Case cases[] = {
      {"H.264 SPS, PPS, IDR", KeySyntax::kH264, cat({sps, pps, idr}), true},
      {"H.264 IDR, three-byte start code", KeySyntax::kH264, {0, 0, 1, 0x65, 0x88, 0x80}, true},
      {"H.264 SEI then P slice", KeySyntax::kH264, {0, 0, 0, 1, 0x06, 5, 0, 0, 0, 1, 0x41, 9}, false},
      {"H.264 SPS only", KeySyntax::kH264, {0, 0, 0, 1, 0x67, 1, 2}, false},
      {"H.264 P slice with the 0xB0 bits", KeySyntax::kH264, pLooksIntra, false},
      {"H.264 sets then P slice with the 0xB0 bits", KeySyntax::kH264, cat({sps, pps, pLooksIntra}), false},
      {"H.264 I slice without a recovery point", KeySyntax::kH264, iSlice, false},
      {"H.264 recovery point, I slice", KeySyntax::kH264, cat({sps, pps, recovery, iSlice}), true},
      {"H.264 recovery point, I slice (type 7)", KeySyntax::kH264, cat({recovery, iSlice7}), true},
      {"H.264 recovery point second in its SEI", KeySyntax::kH264, cat({recoverySecond, iSlice}), true},
      {"H.264 recovery point, P slice", KeySyntax::kH264, cat({recovery, pSlice5}), false},
      {"H.264 recovery point, P slice with the 0xB0 bits", KeySyntax::kH264, cat({recovery, pLooksIntra}), false},
      {"H.264 user data only, I slice", KeySyntax::kH264, cat({userDataOnly, iSlice}), false},
      {"H.264 cut SEI, I slice", KeySyntax::kH264, cat({cutSei, iSlice}), false},
      {"H.264 recovery point after the first slice", KeySyntax::kH264, cat({iSlice, recovery, iSlice}), false},
      {"H.264 recovery point, slice header cut", KeySyntax::kH264, cat({recovery, sc, {0x21}}), false},
      {"H.265 VPS then IDR_W_RADL", KeySyntax::kH265, {0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x26, 1, 7}, true},
      {"H.265 IDR_N_LP", KeySyntax::kH265, {0, 0, 0, 1, 0x28, 1, 7}, true},
      {"H.265 BLA_W_LP", KeySyntax::kH265, {0, 0, 0, 1, 0x20, 1, 7}, true},
      {"H.265 CRA", KeySyntax::kH265, {0, 0, 1, 0x2A, 1, 7}, true},
      {"H.265 RASL_N", KeySyntax::kH265, {0, 0, 0, 1, 0x10, 1, 7}, false},
      {"H.265 reserved IRAP 22", KeySyntax::kH265, {0, 0, 0, 1, 0x2C, 1, 7}, false},
      {"H.265 TRAIL_R", KeySyntax::kH265, {0, 0, 0, 1, 0x02, 1, 7}, false},
      {"H.265 sets alone", KeySyntax::kH265, {0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42, 1, 7}, false},
      {"MPEG-4 VOL then I-VOP", KeySyntax::kMpeg4, {0, 0, 1, 0x20, 8, 0, 0, 1, 0xB6, 0x10, 0}, true},
      {"MPEG-4 P-VOP", KeySyntax::kMpeg4, {0, 0, 1, 0xB6, 0x50, 0}, false},
      {"no start code", KeySyntax::kH264, {1, 2, 3, 4, 5, 6}, false},
      {"trailer of a key frame", KeySyntax::kH264, WithTail({0, 0, 0, 1, 0x41, 9}, 7, 7), true},
      {"trailer of another frame", KeySyntax::kH264, WithTail({0, 0, 0, 1, 0x65, 9}, 8, 7), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CarriesKeyPicture(c.frame.data(), int(c.frame.size()), c.syntax), c.key) << c.what;
  EXPECT_FALSE(CarriesKeyPicture(nullptr, 0, KeySyntax::kH264));
}

TEST(G711, GoldenValues) {
  struct Case {
    uint8_t code;
    int16_t mu, a;
  };
  // In mu-law the code is inverted first: 0x80 becomes 0x7F, segment 7 and step 15, so (15 * 8 +
  // 132) * 128 - 132 = 32124. In A-law the code is XORed with 0x55: 0xD5 becomes 0x80, the lowest
  // positive step, which is 8.
  const Case cases[] = {
      {0xFF, 0, 848}, {0x00, -32124, -5504}, {0x80, 32124, 5504}, {0x7F, 0, -848},
      {0xD5, 716, 8}, {0x55, -716, -8},        {0xF0, 120, 688},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MuLawToLinear(c.code), c.mu) << std::hex << int(c.code);
    EXPECT_EQ(ALawToLinear(c.code), c.a) << std::hex << int(c.code);
  }
  // Both expansions are odd-symmetric in the sign bit and monotonic in each half.
  for (int c = 0; c < 128; ++c) {
    // Pairing each code below 128 with its partner that has the top bit set covers all 256 codes.
    // The mu-law pair 0x7F and 0xFF also passes, since both expand to 0.
    EXPECT_EQ(MuLawToLinear(uint8_t(c)), -MuLawToLinear(uint8_t(c | 0x80)));
    EXPECT_EQ(ALawToLinear(uint8_t(c)), -ALawToLinear(uint8_t(c | 0x80)));
  }
}

}  // namespace
}  // namespace zqplayer
