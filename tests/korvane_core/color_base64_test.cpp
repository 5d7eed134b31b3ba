// Colour tables and converters, and the base64 decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvane/base64.h"
#include "korvane/color_convert.h"

namespace korvane {
namespace {

class Color : public ::testing::Test {
 protected:
  void SetUp() override { InitColorTables(); }
};

struct Bgr {
  int b, g, r;
};

// One 2 x 2 block of one colour through the 32-bit converter.
Bgr Convert(uint8_t y, uint8_t u, uint8_t v) {
  const uint8_t ys[4] = {y, y, y, y};
  uint8_t out[2 * 2 * 4];
  ConvertI420ToRGB32(out, 8, ys, &u, &v, 2, 1, 2, 2);
  return {out[0], out[1], out[2]};
}

TEST_F(Color, TableEdges) {
  struct Case {
    uint8_t y, u, v;
    int b, g, r;
  };
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0},       {235, 128, 128, 254, 254, 254}, {236, 128, 128, 255, 255, 255},
      {0, 128, 128, 0, 0, 0},        {255, 128, 255, 255, 174, 255}, {81, 90, 240, 0, 0, 254},
  };
  for (const Case& c : cases) {
    const Bgr got = Convert(c.y, c.u, c.v);
    EXPECT_EQ(got.b, c.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    EXPECT_EQ(got.g, c.g) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    EXPECT_EQ(got.r, c.r) << int(c.y) << "," << int(c.u) << "," << int(c.v);
  }
}

// A 3 x 3 picture is converted as 4 x 4; 24 and 16 bits agree with 32 bits.
TEST_F(Color, OddSizesAndDepths) {
  std::vector<uint8_t> y(4 * 4), u(2 * 2), v(2 * 2);
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(16 + 13 * i);
  for (size_t i = 0; i < u.size(); ++i) {
    u[i] = uint8_t(100 + 20 * i);
    v[i] = uint8_t(160 - 15 * i);
  }
  std::vector<uint8_t> rgb32(4 * 4 * 4, 0xEE), rgb24(4 * 4 * 3, 0xEE), rgb565(4 * 4 * 2, 0xEE);
  ConvertI420ToRGB32(rgb32.data(), 16, y.data(), u.data(), v.data(), 4, 2, 3, 3);
  ConvertI420ToRGB24(rgb24.data(), 12, y.data(), u.data(), v.data(), 4, 2, 3, 3);
  ConvertI420ToRGB565(rgb565.data(), 8, y.data(), u.data(), v.data(), 4, 2, 3, 3);
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(rgb32[size_t(p) * 4 + 3], 0) << p;  // the fourth column and row are written too
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb24[size_t(p) * 3 + c], rgb32[size_t(p) * 4 + c]) << p;
    uint16_t w;
    std::memcpy(&w, &rgb565[size_t(p) * 2], 2);
    // The carried low bits add at most 7 before truncation.
    const int b = rgb32[size_t(p) * 4], g = rgb32[size_t(p) * 4 + 1], r = rgb32[size_t(p) * 4 + 2];
    EXPECT_NEAR(w & 0x1F, b >> 3, 1) << p;
    EXPECT_NEAR((w >> 5) & 0x3F, g >> 2, 2) << p;
    EXPECT_NEAR(w >> 11, r >> 3, 1) << p;
  }
  // The first pixel of each row carries nothing.
  uint16_t first;
  std::memcpy(&first, &rgb565[0], 2);
  EXPECT_EQ(first, ((rgb32[2] >> 3) << 11) | ((rgb32[1] >> 2) << 5) | (rgb32[0] >> 3));
}

TEST_F(Color, PictureBlockDispatcher) {
  // Block of a 2 x 2 picture: strides 2, 1, 1, 0; Y, then V, then U.
  uint8_t block[16 + 4 + 1 + 1];
  const int32_t strides[4] = {2, 1, 1, 0};
  std::memcpy(block, strides, 16);
  std::memset(block + 16, 235, 4);
  block[20] = 240;  // V
  block[21] = 90;   // U
  uint8_t out[16] = {};
  EXPECT_EQ(ConvertPictureToRGB(8, 2, 2, block, out, 8), 0);
  for (uint8_t b : out) EXPECT_EQ(b, 0);
  EXPECT_EQ(ConvertPictureToRGB(32, 2, 2, block, out, 8), 1);
  const Bgr direct = Convert(235, 90, 240);
  EXPECT_EQ(out[0], direct.b);
  EXPECT_EQ(out[2], direct.r);
}

TEST_F(Color, Rgb24ToYv12) {
  // A 4 x 2 fixture: left block pure red, right block white and black.
  const uint8_t rgb[2][12] = {{255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0},
                              {255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255}};
  uint8_t out[8 + 2 + 2];
  EXPECT_EQ(ConvertRGB24ToYV12(4, 2, out, &rgb[0][0], 12), 1);
  EXPECT_EQ(out[0], 81);   // ((66 x 255) >> 8) + 16
  EXPECT_EQ(out[2], 235);  // white
  EXPECT_EQ(out[3], 16);   // black
  // Cr then Cb, one per 2 x 2 block.
  EXPECT_EQ(out[8], ((112 * 1020) >> 10) + 128);  // red block
  EXPECT_EQ(out[9], 128);
  EXPECT_EQ(out[10], ((112 * 0 - 74 * 0 - 38 * 1020) >> 10) + 128);
  EXPECT_EQ(out[11], ((112 * 510 - 74 * 510 - 38 * 510) >> 10) + 128);
}

TEST(Base64, Table) {
  struct Case {
    std::string in;
    int len;
    std::string bytes;
    bool zeroAfter;
  };
  const Case cases[] = {
      {"TWFu", 4, "Man", true},
      {"TWE=", 4, "Ma", false},
      {"TQ", 2, "M", true},
      {"TQ==", 4, "M", false},
      {"TW\r\nFu", 6, "Man", true},     // a line break is skipped
      {"T*W!F u", 7, "Man", true},      // so is anything outside the alphabet
      {"TWFuTWFu", 4, "Man", true},     // only len characters
      {"", 0, "", true},
      {"/+8=", 4, "\xFF\xEF", false},
      {"TW\xC3\xA9" "Fu", 6, "Man", true},  // bytes with the high bit set are skipped
      {std::string("TW\0Fu", 5), 5, "M", true},  // a NUL ends the text
  };
  for (const Case& c : cases) {
    char out[32];
    std::memset(out, 0x7E, sizeof out);
    const unsigned n = Base64Decode(c.in.data(), out, c.len);
    EXPECT_EQ(std::string(out, n), c.bytes) << c.in;
    EXPECT_EQ(out[n] == 0, c.zeroAfter) << c.in;
  }
  EXPECT_EQ(Base64Decode(nullptr, nullptr, 4), 0u);
}

}  // namespace
}  // namespace korvane
