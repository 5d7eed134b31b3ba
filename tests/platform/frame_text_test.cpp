/*
 * Checks text drawn straight into 32-bit frame buffers: its place, colour, clipping, refusal of
 * bad input and use from several threads. Frame supplies a black buffer, and LitBox finds where
 * ink landed in it. The last test compares the drawn ink with a reference that pango lays out,
 * made before the threads start.
 */
#include "platform/frame_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/glyph_ink.h"

namespace {

// A black picture of four bytes a pixel, with pad spare bytes at the end of each row. The buffer
// is exactly stride * height bytes, so a memory checker can notice a write past the last row.
struct Frame {
  int width, height, stride;
  std::vector<uint8_t> pixels;
  Frame(int w, int h, int pad = 0) : width(w), height(h), stride(w * 4 + pad), pixels(size_t(stride) * h, 0) {}
  bool Lit(int x, int y) const {
    const uint8_t* p = &pixels[size_t(y) * stride + size_t(x) * 4];
    // The fourth byte of the pixel is left out: a value there does not make it lit.
    return p[0] | p[1] | p[2];
  }
};

// Bounding box of the lit pixels; false when none is lit.
bool LitBox(const Frame& f, int* x0, int* y0, int* x1, int* y1) {
  *x0 = f.width, *y0 = f.height, *x1 = -1, *y1 = -1;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (f.Lit(x, y)) {
        *x0 = std::min(*x0, x), *y0 = std::min(*y0, y), *x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
      }
  // x1 starts at -1 and only a lit pixel raises it, so a negative value means none was found.
  return *x1 >= 0;
}

TEST(FrameText, DrawsInTheColourAtThePlaceAndLeavesThePaddingAlone) {
  // Rows are 200 * 4 + 16 = 816 bytes, so a drawer that took the width for the stride would slant
  // the text and write into the padding.
  Frame f(200, 60, 16);
  zq::FrameTextStyle style;
  style.pixelSize = 20;
  style.red = 255, style.green = 0, style.blue = 0;
  const int advance = zq::DrawFrameText(f.pixels.data(), f.width, f.height, f.stride, 30, 10, "Loading...", style);
  int measured = 0, line = 0;
  ASSERT_TRUE(zq::MeasureFrameText("Loading...", style, &measured, &line));
  EXPECT_EQ(advance, measured);
  EXPECT_GT(advance, 40);
  EXPECT_GE(line, 20);

  int x0, y0, x1, y1;
  ASSERT_TRUE(LitBox(f, &x0, &y0, &x1, &y1));
  EXPECT_GE(x0, 30);
  // Ink may reach slightly beyond the advance, hence the 2 spare pixels.
  EXPECT_LE(x1, 30 + advance + 2);
  EXPECT_GE(y0, 10);
  EXPECT_LE(y1, 10 + line);
  // Red only: B and G stay dark where R is set (B, G, R, X order).
  int red = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const uint8_t* p = &f.pixels[size_t(y) * f.stride + size_t(x) * 4];
      // Smoothed glyph edges are darker red, so only nearly full pixels are counted, and more than
      // 20 of them must show.
      if (p[2] > 200) ++red;
      EXPECT_LT(p[0], 8);
      EXPECT_LT(p[1], 8);
    }
  EXPECT_GT(red, 20);
  // Bytes 800 to 815 of each row must still hold the zeros they began with.
  for (int y = 0; y < f.height; ++y)
    for (int b = f.width * 4; b < f.stride; ++b) ASSERT_EQ(f.pixels[size_t(y) * f.stride + b], 0) << y;
}

TEST(FrameText, ClipsAtTheEdgesAndRefusesBadInput) {
  Frame f(40, 12);
  // Mostly outside the frame on every side: nothing written past it (the vector's size is exact).
  EXPECT_GT(zq::DrawFrameText(f.pixels.data(), f.width, f.height, f.stride, -15, -8, "WWWWWWWW"), 0);
  EXPECT_GT(zq::DrawFrameText(f.pixels.data(), f.width, f.height, f.stride, 30, 5, "WWWWWWWW"), 0);

  EXPECT_EQ(zq::DrawFrameText(nullptr, 40, 12, 160, 0, 0, "a"), -1);
  EXPECT_EQ(zq::DrawFrameText(f.pixels.data(), 40, 12, 150, 0, 0, "a"), -1);  // stride below a row
  EXPECT_EQ(zq::DrawFrameText(f.pixels.data(), 40, 12, 162, 0, 0, "a"), -1);  // not a multiple of 4
  EXPECT_EQ(zq::DrawFrameText(f.pixels.data(), 0, 12, 160, 0, 0, "a"), -1);
  // A UTF-8 lead byte with nothing after it: the whole text is refused, as is the next one with a
  // byte that UTF-8 never uses.
  EXPECT_EQ(zq::DrawFrameText(f.pixels.data(), 40, 12, 160, 0, 0, std::string("\xC3")), -1);
  EXPECT_EQ(zq::DrawFrameText(f.pixels.data(), 40, 12, 160, 0, 0,
                              std::string("\xFF"
                                          "ab")),
            -1);
  // An empty text is valid and advances by 0, unlike the -1 of a refusal.
  EXPECT_EQ(zq::DrawFrameText(f.pixels.data(), 40, 12, 160, 0, 0, ""), 0);
  EXPECT_GT(zq::DrawFrameText(f.pixels.data(), 40, 12, 160, 0, 0, "\xE9\x80\x9A\xE9\x81\x93 1"), 0);  // CJK
}

// Chinese, Korean and Polish texts drawn by several threads at once (the
// players draw from their own threads) each show the glyphs pango lays out.
TEST(FrameText, EveryLanguageFromSeveralThreadsAtOnce) {
  // The "d" of the Polish text is written \x64 because a plain d after \xB3 would be read as part
  // of that escape.
  const std::vector<std::string> texts = {"Cam 1 \xE6\xB5\x8B\xE8\xAF\x95", "\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC 1",
                                          "\xC5\x81\xC3\xB3\x64\xC5\xBA \xC4\x85\xC4\x99"};
  std::vector<zq_test::InkMask> expected;
  for (const std::string& t : texts) {
    // Starts at -1 so that the check for 0 also fails if the call leaves it unset.
    int unknown = -1;
    expected.push_back(zq_test::PangoRedText(t, 16, &unknown));
    ASSERT_EQ(unknown, 0) << t;
  }
  constexpr int kThreads = 4, kRounds = 10;
  // Each thread writes only its own row, and the rows have their full size before the threads
  // start, so no lock is needed. The results are read after the joins.
  std::vector<std::vector<double>> worst(kThreads, std::vector<double>(texts.size(), 0));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      zq::FrameTextStyle red;
      red.pixelSize = 16;
      red.green = red.blue = 0;
      for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < texts.size(); ++i) {
          // A new frame each time, so ink from an earlier text cannot count in the comparison.
          Frame f(200, 40);
          zq::DrawFrameText(f.pixels.data(), f.width, f.height, f.stride, 5, 5, texts[i], red);
          const double d =
              zq_test::InkDifference(zq_test::RedInk(f.pixels, f.width, 0, 0, f.width, f.height), expected[i]);
          // Keeps the largest difference of all rounds, so one bad drawing among ten is enough to
          // fail.
          worst[t][i] = std::max(worst[t][i], d);
        }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_LT(worst[t][i], 0.1) << "thread " << t << ": " << texts[i];
}

}  // namespace
