// Base64 and the stream parameter records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/stream_param.h"

using namespace zqcommon;

namespace {

// The buffer is prefilled with 0xEE, so the zero found at out[n] must have been written by
// Base64Encode. The returned count leaves that terminator out, hence the one extra byte.
std::string Encode(const std::string& s) {
  std::string out(Base64Length(static_cast<int>(s.size()), true) + 1, '\xEE');
  const int n = Base64Encode(reinterpret_cast<const uint8_t*>(s.data()), out.data(), static_cast<int>(s.size()));
  EXPECT_EQ(out[n], 0);
  out.resize(n);
  return out;
}

// Eight guard bytes of 0xEE follow the capacity given to Base64Decode; a decoder that overruns its
// limit changes one of them.
std::string Decode(const std::string& text, int capacity) {
  std::vector<uint8_t> out(capacity + 8, 0xEE);
  const int n = Base64Decode(text.c_str(), out.data(), static_cast<int>(text.size()), capacity);
  for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past capacity";
  return std::string(out.begin(), out.begin() + n);
}

// Encodes the raw bytes of the struct, so the text depends on its exact memory layout. The encoder
// runs before resize trims the terminator byte.
template <typename Record>
std::string ToText(const Record& r) {
  std::string text(Base64Length(sizeof r, true) + 1, 0);
  text.resize(Base64Encode(reinterpret_cast<const uint8_t*>(&r), text.data(), sizeof r));
  return text;
}

TEST(SilvangBase64, Table) {
  struct Case {
    std::string plain, text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\x00\x80", 3), "/wCA"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.plain), c.text);
    EXPECT_EQ(Decode(c.text, 64), c.plain);
    EXPECT_EQ(Base64Length(static_cast<int>(c.plain.size()), true), static_cast<int>(c.text.size()));
  }
  // Padded length rounds up to whole groups: 52 bytes make 18 groups of three, thus 72 characters.
  EXPECT_EQ(Base64Length(312, true), 416);
  EXPECT_EQ(Base64Length(52, true), 72);
  EXPECT_EQ(Base64Length(416, false), 312);
}

TEST(SilvangBase64, DecodingSkipsNoiseAndStopsAtPaddingAndCapacity) {
  EXPECT_EQ(Decode("Zm9v\nYmFy", 64), "foobar");
  // The literal is split after \xa9 because the F that follows would otherwise be read as another
  // hex digit of the escape.
  EXPECT_EQ(Decode(" Zm 9v\r\n\tYm\xc3\xa9" "Fy", 64), "foobar");
  EXPECT_EQ(Decode("Zg==Zm9v", 64), "f");         // stops at the first "="
  EXPECT_EQ(Decode("Zm9vYmFy", 4), "foob");       // never past the output's capacity
  EXPECT_EQ(Decode("Zm9vYmFy", 0), "");
  std::string record(52, 'a');
  // 52 is 17 * 3 + 1, so the last group holds one byte and characters 70 and 71 are padding.
  EXPECT_EQ(Encode(record).substr(70), "==");
}

TEST(SilvangStreamParam, CurrentRecordsRoundTrip) {
  VIDEO_STREAM_PARAM v{};
  std::strcpy(v.codec, "H264");
  v.width = 1920;
  v.height = 1080;
  v.framerate = 25;
  v.vol_length = 20;
  for (int i = 0; i < 20; ++i) v.vol_data[i] = static_cast<uint8_t>(i + 1);
  const std::string text = ToText(v);
  VIDEO_STREAM_PARAM back = DecodeVideoStreamParam(text.c_str(), sizeof v);
  EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
  // Short text leaves the rest zero.
  VIDEO_STREAM_PARAM part = DecodeVideoStreamParam(text.substr(0, 48).c_str(), sizeof v);
  // 48 characters carry 36 bytes, which reach width but not vol_length, set to 20 in the full
  // record.
  EXPECT_EQ(part.width, 1920);
  EXPECT_EQ(part.vol_length, 0);
}

TEST(SilvangStreamParam, OldRecordsConvertGolden) {
  OLD_VIDEO_STREAM_PARAM ov{};
  ov.reserved = 0x55555555;
  std::strcpy(ov.codec, "MP4V-ES");
  ov.width = 704;
  ov.height = 576;
  ov.framerate = 12;
  ov.unused = 99;
  ov.bitrate = 512000;
  for (int i = 0; i < 256; ++i) ov.vol_data[i] = static_cast<uint8_t>(0xA0 + i);
  ov.vol_length = 20;
  // With 316 instead of sizeof v the bytes are taken as the old layout and converted.
  VIDEO_STREAM_PARAM v = DecodeVideoStreamParam(ToText(ov).c_str(), 316);
  EXPECT_STREQ(v.codec, "MP4V-ES");
  EXPECT_EQ(v.width, 704);
  EXPECT_EQ(v.height, 576);
  EXPECT_EQ(v.colors, 0);
  EXPECT_EQ(v.framerate, 12);
  EXPECT_EQ(v.bitrate, 512000);
  EXPECT_EQ(v.vol_length, 20);
  // All 256 source bytes were nonzero up to index 95, so copying beyond vol_length would show
  // here.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(v.vol_data[i], i < 20 ? 0xA0 + i : 0) << i;

  ov.vol_length = 300;  // outside 0..256: no bytes copied
  // v still holds the earlier result, so the zero below shows that old bytes are cleared, while
  // the length passes through unchanged. The audio output may be null.
  ConvertOldStreamParam(ov, OLD_AUDIO_STREAM_PARAM{}, &v, nullptr);
  EXPECT_EQ(v.vol_data[0], 0);
  EXPECT_EQ(v.vol_length, 300);

  OLD_AUDIO_STREAM_PARAM oa{};
  std::strcpy(oa.codec, "G711");
  oa.samplerate = 8000;
  oa.bitspersample = 16;
  oa.channels = 1;
  oa.bitrate = 64000;
  oa.framerate = 25;
  AUDIO_STREAM_PARAM a = DecodeAudioStreamParam(ToText(oa).c_str(), 56);
  EXPECT_STREQ(a.codec, "G711");
  EXPECT_EQ(a.samplerate, 8000);
  EXPECT_EQ(a.bitspersample, 16);
  EXPECT_EQ(a.channels, 1);
  // Bitrate and framerate differ in value, so swapping their offsets would fail.
  EXPECT_EQ(a.bitrate, 64000);  // offset 48
  EXPECT_EQ(a.framerate, 25);   // offset 44
}

}  // namespace
