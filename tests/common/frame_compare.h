// Comparing what a presenter showed with an independent picture: the picture
// scaled into a rectangle of a black BGRA frame, and the mean difference of
// two frames inside a rectangle.
#pragma once

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/win32/types.h"
#include "tests/common/test_clips.h"

namespace zq_test {

// Mean absolute difference of the B, G, R bytes inside rect (frames of stride_px pixels a row).
inline double MeanDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int stride_px, RECT r) {
  const size_t needed = (static_cast<size_t>(r.bottom - 1) * stride_px + r.right) * 4;
  if (a.size() < needed || b.size() < needed) {
    ADD_FAILURE() << "frame grab of " << a.size() << " / " << b.size() << " bytes, " << needed << " needed";
    return 1e9;
  }
  double sum = 0;
  long n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      for (int k = 0; k < 3; ++k, ++n) {
        const size_t i = (static_cast<size_t>(y) * stride_px + x) * 4 + k;
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
      }
  return n ? sum / n : 1e9;
}

// The picture scaled into rect of a black w x h BGRA frame, by plain bilinear scaling.
inline std::vector<uint8_t> ScaledInto(const Picture& p, int w, int h, RECT r) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0);
  SwsContext* sws = sws_getContext(p.width, p.height, AV_PIX_FMT_YUV420P, r.right - r.left, r.bottom - r.top,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const uint8_t* src[3] = {p.y.data(), p.u.data(), p.v.data()};
  const int src_stride[3] = {p.width, p.width / 2, p.width / 2};
  uint8_t* dst[1] = {&out[(static_cast<size_t>(r.top) * w + r.left) * 4]};
  const int dst_stride[1] = {w * 4};
  sws_scale(sws, src, src_stride, 0, p.height, dst, dst_stride);
  sws_freeContext(sws);
  return out;
}

}  // namespace zq_test
