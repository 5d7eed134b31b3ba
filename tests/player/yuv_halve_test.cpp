// The presenter's converters against libswscale: the 2:1 fast path against
// its linear scale of the same picture, the plain conversion against its own.
extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/render/yuv_halve.h"
#include "tests/common/solid_picture.h"

namespace zqplayer {
namespace {

TEST(HalveYuv420ToBgra, MatchesLibswscale) {
  struct Case {
    int width, height;  // of the output; the source is twice as large
  } cases[] = {{8, 4}, {31, 17}, {64, 36}, {97, 55}, {160, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const int sw = 2 * c.width, sh = 2 * c.height;
    const int ys = sw + 13, cs = c.width + 7, bs = c.width * 4 + 20;  // padded strides
    std::vector<uint8_t> y(static_cast<size_t>(ys) * sh), u(static_cast<size_t>(cs) * c.height), v(u.size());
    // Smooth ramps with a little noise, colours that clamp at the ends.
    uint32_t seed = 7;
    for (int row = 0; row < sh; ++row)
      for (int x = 0; x < sw; ++x) {
        seed = seed * 1664525u + 1013904223u;
        y[static_cast<size_t>(row) * ys + x] = static_cast<uint8_t>(16 + x * 200 / sw + row * 12 / sh + (seed >> 29));
      }
    for (int row = 0; row < c.height; ++row)
      for (int x = 0; x < c.width; ++x) {
        u[static_cast<size_t>(row) * cs + x] = static_cast<uint8_t>(64 + x * 128 / c.width);
        v[static_cast<size_t>(row) * cs + x] = static_cast<uint8_t>(192 - row * 128 / c.height);
      }
    std::vector<uint8_t> ref(static_cast<size_t>(bs) * c.height, 0), row_buffer(c.width);
    SwsContext* sws = sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, c.width, c.height, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const uint8_t* src[3] = {y.data(), u.data(), v.data()};
    const int src_stride[3] = {ys, cs, cs};
    uint8_t* dst[1] = {ref.data()};
    const int dst_stride[1] = {bs};
    sws_scale(sws, src, src_stride, 0, sh, dst, dst_stride);
    sws_freeContext(sws);
    // Every build this CPU runs (the portable one always), then the call that picks one.
    std::vector<HalveYuvBuild> builds = HalveYuv420ToBgraBuilds();
    ASSERT_STREQ(builds.front().name, "portable");
    std::vector<uint8_t> picked(ref.size(), 0);
    HalveYuv420ToBgra(y.data(), ys, u.data(), cs, v.data(), cs, picked.data(), bs, c.width, c.height,
                      row_buffer.data());
    for (const HalveYuvBuild& build : builds) {
      SCOPED_TRACE(build.name);
      std::vector<uint8_t> fast(ref.size(), 0);
      build.function(y.data(), ys, u.data(), cs, v.data(), cs, fast.data(), bs, c.width, c.height, row_buffer.data());
      long total = 0;
      int worst = 0;
      for (int row = 0; row < c.height; ++row)
        for (int x = 0; x < c.width * 4; ++x) {
          const size_t i = static_cast<size_t>(row) * bs + x;
          if (x % 4 == 3) {
            ASSERT_EQ(fast[i], 255) << "alpha at " << x / 4 << "," << row;
            continue;
          }
          const int d = std::abs(fast[i] - ref[i]);
          total += d;
          worst = std::max(worst, d);
        }
      EXPECT_LT(static_cast<double>(total) / (c.width * c.height * 3), 1.0);
      EXPECT_LE(worst, 4);
      // Bytes beyond each row's pixels stay untouched.
      for (int row = 0; row < c.height; ++row) EXPECT_EQ(fast[static_cast<size_t>(row) * bs + c.width * 4], 0);
      // Integer arithmetic: every build gives the same bytes.
      EXPECT_EQ(fast, picked);
    }
  }
}

// Every width and odd heights: each build writes exactly the rows' pixels
// (libswscale's own converter stores blocks of 16), each in BT.601 from its
// own luma sample and the chroma sample of its 2 x 2 block.
TEST(Yuv420ToBgra, WritesExactlyEveryPixelOfEveryRow) {
  for (int h : {1, 2, 3, 7})
    for (int w : zq_test::TargetWidths()) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      const int ys = w + 5, cw = (w + 1) / 2, cs = cw + 3, ch = (h + 1) / 2, bs = (w + 20) * 4;
      std::vector<uint8_t> y(static_cast<size_t>(ys) * h), u(static_cast<size_t>(cs) * ch), v(u.size());
      for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
          y[static_cast<size_t>(row) * ys + x] = static_cast<uint8_t>(16 + (x * 7 + row * 13) % 220);
      for (int row = 0; row < ch; ++row)
        for (int x = 0; x < cw; ++x) {
          u[static_cast<size_t>(row) * cs + x] = static_cast<uint8_t>(40 + (x * 11 + row * 3) % 180);
          v[static_cast<size_t>(row) * cs + x] = static_cast<uint8_t>(200 - (x * 5 + row * 17) % 180);
        }
      std::vector<uint8_t> row_buffer(static_cast<size_t>(w) * 2);
      for (const HalveYuvBuild& build : HalveYuv420ToBgraBuilds()) {
        SCOPED_TRACE(build.name);
        std::vector<uint8_t> out(static_cast<size_t>(bs) * h, 0xA5);
        build.convert(y.data(), ys, u.data(), cs, v.data(), cs, out.data(), bs, w, h, row_buffer.data());
        int worst = 0;
        for (int row = 0; row < h; ++row) {
          for (int x = 0; x < w; ++x) {
            const size_t c = static_cast<size_t>(row / 2) * cs + x / 2;
            const zq_test::Bgr want = zq_test::Bt601({y[static_cast<size_t>(row) * ys + x], u[c], v[c]});
            const uint8_t* p = &out[static_cast<size_t>(row) * bs + static_cast<size_t>(x) * 4];
            worst = std::max({worst, std::abs(p[0] - want.b), std::abs(p[1] - want.g), std::abs(p[2] - want.r)});
            ASSERT_EQ(p[3], 255) << "alpha at " << x << "," << row;
          }
          for (int x = w * 4; x < bs; ++x) ASSERT_EQ(out[static_cast<size_t>(row) * bs + x], 0xA5) << "past row " << row;
        }
        EXPECT_LE(worst, 1);
      }
    }
}

}  // namespace
}  // namespace zqplayer
