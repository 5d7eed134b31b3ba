// YV12 to RGB: values from the converter's 13-bit tables, worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "silvang/render/color_convert.h"
#include "tests/common/solid_picture.h"

using namespace silvang;

namespace {

struct Pixel {
  uint8_t y, u, v;
  uint8_t r, g, b;
};
const Pixel kPixels[] = {
    {16, 128, 128, 0, 0, 0},       {235, 128, 128, 254, 254, 254}, {255, 128, 128, 255, 255, 255},
    {81, 90, 240, 254, 0, 0},      {145, 54, 34, 0, 255, 0},       {41, 240, 110, 0, 0, 255},
    {100, 128, 128, 97, 97, 97},   {0, 0, 0, 0, 135, 0},           {255, 255, 255, 255, 125, 255},
};

// A 2x2 picture of one colour.
struct Planes {
  uint8_t y[4], u[1], v[1];
  explicit Planes(const Pixel& p) : y{p.y, p.y, p.y, p.y}, u{p.u}, v{p.v} {}
};

TEST(SilvangColor, Rgb32And24FollowTheTables) {
  for (const Pixel& p : kPixels) {
    Planes in(p);
    uint8_t out32[16], out24[12];
    YV12ToRGB32(out32, 8, in.y, in.u, in.v, 2, 1, 2, 2, false);
    YV12ToRGB24(out24, 6, in.y, in.u, in.v, 2, 1, 2, 2, false);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(out32[i * 4 + 0], p.b) << int(p.y);
      EXPECT_EQ(out32[i * 4 + 1], p.g) << int(p.y);
      EXPECT_EQ(out32[i * 4 + 2], p.r) << int(p.y);
      EXPECT_EQ(out32[i * 4 + 3], 0);
      EXPECT_EQ(out24[i * 3 + 0], p.b);
      EXPECT_EQ(out24[i * 3 + 1], p.g);
      EXPECT_EQ(out24[i * 3 + 2], p.r);
    }
  }
}

TEST(SilvangColor, Rgb565CarriesTheLowBitsAlongTheRow) {
  // Grey 97: the carry of 1, 2, 3 lifts green from 97 to 100 at the fourth pixel (24 -> 25).
  const uint8_t y[8] = {100, 100, 100, 100, 100, 100, 100, 100}, u[2] = {128, 128}, v[2] = {128, 128};
  uint16_t out[8];
  YV12ToRGB16(reinterpret_cast<uint8_t*>(out), 8, y, u, v, 4, 2, 4, 2, false);
  const uint16_t plain = (12 << 11) | (24 << 5) | 12, lifted = (12 << 11) | (25 << 5) | 12;
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(out[row * 4 + 0], plain);
    EXPECT_EQ(out[row * 4 + 1], plain);
    EXPECT_EQ(out[row * 4 + 2], plain);
    EXPECT_EQ(out[row * 4 + 3], lifted);  // each row starts without a carry
  }
  // Near white the carry stops at 255 and never spills into the next field.
  const uint8_t w[4] = {235, 235, 235, 235}, c[1] = {128};
  uint16_t white[4];
  YV12ToRGB16(reinterpret_cast<uint8_t*>(white), 4, w, c, c, 2, 1, 2, 2, false);
  EXPECT_EQ(white[0], (31 << 11) | (63 << 5) | 31);
  EXPECT_EQ(white[1], (31 << 11) | (63 << 5) | 31);
}

TEST(SilvangColor, FlipStartsAtTheLastRow) {
  const uint8_t y[4] = {16, 16, 255, 255}, u[1] = {128}, v[1] = {128};
  uint8_t out[16];
  YV12ToRGB32(out, 8, y, u, v, 2, 1, 2, 2, true);
  EXPECT_EQ(out[0], 255);  // the picture's second row comes first
  EXPECT_EQ(out[8], 0);
}

TEST(SilvangColor, PictureRecordByDepth) {
  // 4x2 record with padded strides: Y stride 8, chroma stride 4.
  std::vector<uint8_t> rec(16 + 8 * 2 + 4 + 4, 0);
  const int32_t strides[4] = {8, 4, 4, 0};
  std::memcpy(rec.data(), strides, 16);
  std::memset(rec.data() + 16, 100, 16);       // Y
  std::memset(rec.data() + 32, 128, 8);        // V, U
  std::vector<uint8_t> out(4 * 2 * 4);
  EXPECT_EQ(YV12ToRGB(32, 4, 2, rec.data(), static_cast<int>(rec.size()), out.data()), 1);
  EXPECT_EQ(out[2], 97);
  EXPECT_EQ(out[4 * 4 + 2], 97);  // second row at the output stride 16
  EXPECT_EQ(YV12ToRGB(24, 4, 2, rec.data(), static_cast<int>(rec.size()), out.data()), 1);
  EXPECT_EQ(YV12ToRGB(8, 4, 2, rec.data(), static_cast<int>(rec.size()), out.data()), 0);
  EXPECT_EQ(YV12ToRGB(32, 4, 2, rec.data(), static_cast<int>(rec.size()) - 1, out.data()), 0);  // too short
}

// Every pixel at every width and odd heights (the odd last row or column
// takes the chroma of the pair before it), nothing past the picture.
TEST(SilvangColor, EveryPixelAtEveryWidth) {
  using namespace zq_test;
  for (int bits : {32, 24, 16})
    for (int h : {1, 2, 3, 5, 36})
      for (int w : TargetWidths()) {
        const std::vector<uint8_t> rec = SolidRecord(w, h, kPictureColour, 2, true);
        // Without a whole 2 x 2 block there is no chroma sample to take.
        const Bgr want = Bt601(w < 2 || h < 2 ? Yuv{kPictureColour.y, 128, 128} : kPictureColour);
        EXPECT_EQ(WrongConversion(bits, w, h, want,
                                  [&](std::vector<uint8_t>& out) {
                                    return YV12ToRGB(bits, w, h, rec.data(), static_cast<int>(rec.size()), out.data()) == 1;
                                  }),
                  "")
            << bits << " bits, " << w << "x" << h;
      }
}

}  // namespace
