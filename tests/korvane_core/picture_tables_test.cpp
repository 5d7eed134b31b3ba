// The presenter's brightness/contrast, gamma and saturation tables.
#include <gtest/gtest.h>

#include <vector>

#include "korvane/render/picture_tables.h"

namespace korvane {
namespace {

TEST(KorvanePictureTables, ContrastAndBrightness) {
  struct Case {
    int brightness, contrast;
    bool active;
    std::vector<std::pair<int, int>> values;  // input, output
  };
  const Case cases[] = {
      {0, 0, false, {{0, 0}, {77, 77}, {255, 255}}},          // both zero: off
      {300, 0, true, {{0, 255}, {128, 255}, {255, 255}}},     // brightness 300 is 255
      {0, -150, true, {{0, 128}, {128, 128}, {255, 128}}},     // contrast -150 is -100: no contrast left
      {0, 100, true, {{0, 0}, {128, 128}, {140, 152}, {200, 255}}},
      {-20, 50, true, {{128, 108}, {100, 66}, {10, 0}}},
  };
  for (const Case& c : cases) {
    CPictureTables t;
    t.SetContrast(c.brightness, c.contrast, 1);
    EXPECT_EQ(t.LumaActive(), c.active) << c.brightness << "," << c.contrast;
    for (auto [in, out] : c.values)
      EXPECT_EQ(t.Luma(uint8_t(in)), out) << c.brightness << "," << c.contrast << " at " << in;
  }
}

TEST(KorvanePictureTables, GammaAndCombination) {
  CPictureTables t;
  t.SetGamma(0, 1);
  EXPECT_DOUBLE_EQ(t.Gamma(), 0.1);
  t.SetGamma(7, 1);
  EXPECT_DOUBLE_EQ(t.Gamma(), 5);
  t.SetGamma(2, 1);
  EXPECT_TRUE(t.LumaActive());
  EXPECT_EQ(t.Luma(0), 0);
  EXPECT_EQ(t.Luma(64), 127);  // 8 / (sqrt(255) / 255)
  EXPECT_EQ(t.Luma(255), 255);
  // Contrast first, then gamma.
  t.SetContrast(0, 100, 1);
  EXPECT_EQ(t.Luma(140), 196);  // contrast gives 152, gamma sqrt(152 x 255)
  t.SetGamma(2, 0);
  EXPECT_EQ(t.Luma(140), 152);
  t.SetContrast(0, 0, 1);
  EXPECT_FALSE(t.LumaActive());
}

TEST(KorvanePictureTables, SaturationAndCopies) {
  CPictureTables t;
  t.SetColor(0, 0, 0, 5);  // the fourth value alone: chroma on with gain 1
  EXPECT_TRUE(t.ChromaActive());
  EXPECT_FALSE(t.LumaActive());
  for (int u : {0, 100, 128, 255}) EXPECT_EQ(t.Chroma(uint8_t(u)), u);
  t.SetColor(0, 0, 100, 0);
  EXPECT_EQ(t.Chroma(128), 128);
  EXPECT_EQ(t.Chroma(160), 192);
  EXPECT_EQ(t.Chroma(0), 0);
  t.SetColor(0, 0, -100, 0);
  EXPECT_EQ(t.Chroma(30), 128);  // no colour left
  t.SetColor(0, 0, 9999, 0);     // taken as 360
  EXPECT_EQ(t.Chroma(130), 137);
  long a, b, c, d;
  t.GetColor(&a, &b, &c, &d);
  EXPECT_EQ(c, 9999);
  t.SetColor(0, 0, 0, 0);
  EXPECT_FALSE(t.ChromaActive());

  // Only chroma active: luma is copied as it is.
  t.SetColor(0, 0, 100, 0);
  const std::vector<uint8_t> src = {10, 20, 30, 160, 99, 99, 40, 50, 60, 96, 99, 99};  // 4 x 2 at stride 6
  std::vector<uint8_t> luma(8), chroma(8);
  t.CopyLuma(luma.data(), 4, src.data(), 6, 4, 2);
  t.CopyChroma(chroma.data(), 4, src.data(), 6, 4, 2);
  EXPECT_EQ(luma, (std::vector<uint8_t>{10, 20, 30, 160, 40, 50, 60, 96}));
  EXPECT_EQ(chroma[3], 192);
  EXPECT_EQ(chroma[7], 64);
}

}  // namespace
}  // namespace korvane
