// Stream descriptions in every form a player is opened with, good and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/stream_header.h"
#include "tests/common/base64_text.h"

namespace korvane {
namespace {

using zq_test::Base64Text;

// Builds stream descriptions byte by byte and checks what the readers make of them. The helpers
// produce two kinds of input, fixed-offset records that are sent as base64 text and the tagged
// in-band header, while the plain structs are passed as they are. The description tests feed all
// three forms into one reused result struct, along with shortened input that has to be refused.
// The last two tests cover the codec name lookup and the check for an in-band header at the start
// of a frame.
void PutWord(std::vector<uint8_t>& rec, size_t at, int32_t v) { std::memcpy(rec.data() + at, &v, 4); }

// The codec name starts at byte 4, width, height and frame rate sit at 36, 40 and 44, the bit rate
// at 52, the config bytes from 56 and their length in the last word at 312. The config bytes count
// up from 1, so finding 20 at index 19 shows that the copy is neither shifted nor cut short.
std::vector<uint8_t> OldVideoRecord() {
  std::vector<uint8_t> rec(316, 0);
  std::memcpy(rec.data() + 4, "H264", 4);
  PutWord(rec, 36, 704);
  PutWord(rec, 40, 576);
  PutWord(rec, 44, 25);
  PutWord(rec, 52, 2048000);
  for (int i = 0; i < 20; ++i) rec[56 + size_t(i)] = uint8_t(i + 1);
  PutWord(rec, 312, 20);
  return rec;
}

// `bytes` must be at least 48, because the channel word at 44 is written whatever the size.
std::vector<uint8_t> OldAudioRecord(size_t bytes = 56) {
  std::vector<uint8_t> rec(bytes, 0);
  std::memcpy(rec.data() + 4, "G711", 4);
  PutWord(rec, 36, 8000);
  PutWord(rec, 40, 16);
  PutWord(rec, 44, 1);
  // This word ends at byte 56, so the 55-byte record has to go without it.
  if (bytes >= 56) PutWord(rec, 52, 8);
  return rec;
}

// The slots a to d mean width, height, colour and frame rate for video, but sample rate, bits,
// channels and encode bits for sound. headerLen only fills the length field: the result is sizeof
// h bytes whatever it says, which lets a test claim a length that does not fit.
std::vector<uint8_t> Inband(const char* codec, int32_t a, int32_t b, int32_t c, int32_t d, uint32_t headerLen = 44) {
  INBAND_STREAM_HEADER h{};
  h.dwTag = kInbandStreamTag;
  h.dwHeaderLen = headerLen;
  std::memcpy(h.szCodecName, codec, std::min(sizeof h.szCodecName, std::strlen(codec)));
  h.nWidthOrSampleRate = a;
  h.nHeightOrBits = b;
  h.nColorOrChannels = c;
  h.nFrameRateOrFifth = d;
  h.nBitRate = 512000;
  std::vector<uint8_t> out(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

// The pointer refers to the string's own storage, so `s` must outlive its use.
const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(KorvaneStreamHeader, VideoForms) {
  VIDEO_MEDIA_INFO rec{};
  std::strcpy(rec.szCodecName, "H265");
  rec.nWidth = 1920;
  rec.nHeight = 1080;
  rec.nFrameRate = 30;
  rec.nConfigLen = 18;
  VIDEO_MEDIA_INFO got{};
  ASSERT_EQ(ReadVideoDescription(reinterpret_cast<const unsigned char*>(&rec), sizeof rec, &got), 0);
  EXPECT_EQ(std::memcmp(&got, &rec, sizeof rec), 0);

  const std::vector<uint8_t> inband = Inband("H264", 1280, 720, 16, 25);
  ASSERT_EQ(ReadVideoDescription(inband.data(), inband.size(), &got), 0);
  EXPECT_STREQ(got.szCodecName, "H264");
  EXPECT_EQ(got.nWidth, 1280);
  EXPECT_EQ(got.nHeight, 720);
  EXPECT_EQ(got.nColorFormat, 16);
  EXPECT_EQ(got.nFrameRate, 25);
  EXPECT_EQ(got.nBitRate, 512000);
  // `got` still held 18 from the record read before, so the zero shows that the reader clears what
  // this form does not carry.
  EXPECT_EQ(got.nConfigLen, 0);
  EXPECT_EQ(got.byConfig[0], 0);
  EXPECT_EQ(ReadVideoDescription(inband.data(), 43, &got), kVideoHeaderRefused);

  const std::string text = Base64Text(OldVideoRecord(), true);
  // 316 bytes make 105 groups of three and one byte over, so the padded text has 106 x 4
  // characters.
  ASSERT_EQ(text.size(), 424u);
  ASSERT_EQ(ReadVideoDescription(Bytes(text), text.size(), &got), 0);
  EXPECT_STREQ(got.szCodecName, "H264");
  EXPECT_EQ(got.nWidth, 704);
  EXPECT_EQ(got.nHeight, 576);
  EXPECT_EQ(got.nFrameRate, 25);
  EXPECT_EQ(got.nBitRate, 2048000);
  EXPECT_EQ(got.nConfigLen, 20);
  EXPECT_EQ(got.byConfig[19], 20);
  // The in-band read left 16 here; it must not survive into this result.
  EXPECT_EQ(got.nColorFormat, 0);
  // 421 characters decode to 315 bytes: short of the record.
  const std::string cut = Base64Text(OldVideoRecord(), false).substr(0, 421);
  EXPECT_EQ(ReadVideoDescription(Bytes(cut), 421, &got), kVideoHeaderRefused);
  EXPECT_EQ(ReadVideoDescription(nullptr, 536, &got), kVideoHeaderRefused);
}

TEST(KorvaneStreamHeader, AudioForms) {
  AUDIO_MEDIA_INFO rec{};
  std::strcpy(rec.szCodecName, "MPEG4-GENERIC");
  rec.nSampleRate = 16000;
  rec.nChannels = 1;
  AUDIO_MEDIA_INFO got{};
  ASSERT_EQ(ReadAudioDescription(reinterpret_cast<const unsigned char*>(&rec), sizeof rec, &got), 0);
  EXPECT_EQ(std::memcmp(&got, &rec, sizeof rec), 0);

  const std::vector<uint8_t> inband = Inband("PCMA", 8000, 16, 1, 8);
  ASSERT_EQ(ReadAudioDescription(inband.data(), inband.size(), &got), 0);
  EXPECT_STREQ(got.szCodecName, "PCMA");
  EXPECT_EQ(got.nSampleRate, 8000);
  EXPECT_EQ(got.nBitsPerSample, 16);
  EXPECT_EQ(got.nChannels, 1);
  EXPECT_EQ(got.nEncodeBits, 8);
  EXPECT_EQ(got.nBitRate, 512000);
  EXPECT_EQ(ReadAudioDescription(inband.data(), 10, &got), kAudioHeaderRefused);

  // 56 bytes in 76 characters are enough; 74 characters decode to 55.
  const std::string text = Base64Text(OldAudioRecord(), true);
  ASSERT_EQ(text.size(), 76u);
  ASSERT_EQ(ReadAudioDescription(Bytes(text), 76, &got), 0);
  EXPECT_STREQ(got.szCodecName, "G711");
  EXPECT_EQ(got.nSampleRate, 8000);
  EXPECT_EQ(got.nBitsPerSample, 16);
  EXPECT_EQ(got.nChannels, 1);
  EXPECT_EQ(got.nEncodeBits, 8);
  EXPECT_EQ(got.nBitRate, 8000);  // sample rate x channels
  const std::string shortText = Base64Text(OldAudioRecord(55), false);
  // 55 bytes are 18 groups of three and one byte over: 72 characters plus 2 without padding.
  ASSERT_EQ(shortText.size(), 74u);
  EXPECT_EQ(ReadAudioDescription(Bytes(shortText), 74, &got), kAudioHeaderRefused);
}

TEST(KorvaneStreamHeader, VideoCodecNames) {
  struct Case {
    const char* name;
    int type;
  };
  // Names match whole and in exact case, so "h264" and the prefix "H26" both give -1.
  const Case cases[] = {{"MP4V", 0},  {"MP4V-ES", 0}, {"MPEG4-GENERIC", 0}, {"H264", 1}, {"H.264", 1},
                        {"H265", 2},  {"H.265", 2},   {"h264", -1},          {"H26", -1}, {"JPEG", -1},
                        {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(PlayerVideoCodecType(c.name), c.type) << c.name;
  EXPECT_EQ(PlayerVideoCodecType(nullptr), -1);
}

// A positive result is the header's claimed length, 0 means that the frame starts without a tag,
// and -1 means a tag whose header cannot fit. The claim counts, not the struct size: 48 claimed in
// a 60-byte frame gives 48.
TEST(KorvaneStreamHeader, InbandHeaderAtTheHeadOfAFrame) {
  struct Case {
    std::vector<uint8_t> frame;
    int want;
  };
  std::vector<uint8_t> good = Inband("H264", 352, 288, 0, 25);
  good.insert(good.end(), {0, 0, 0, 1, 0x65});
  std::vector<uint8_t> longer = Inband("H264", 352, 288, 0, 25, 48);
  longer.resize(60, 0);
  const Case cases[] = {
      {good, 44},
      {longer, 48},
      {Inband("H264", 352, 288, 0, 25, 43), -1},                              // shorter than the header itself
      {Inband("H264", 352, 288, 0, 25, 45), -1},                              // longer than the frame
      {std::vector<uint8_t>(good.begin(), good.begin() + 20), -1},            // cut inside the header
      {{0, 0, 0, 1, 0x65, 0x88}, 0},                                          // no tag
      {{'a', 'x'}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(InbandHeaderLength(c.frame.data(), c.frame.size()), c.want) << c.frame.size();
}

}  // namespace
}  // namespace korvane
