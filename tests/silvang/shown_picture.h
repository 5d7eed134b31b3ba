// What the control shows of a picture libavcodec decoded: an interlaced one
// with its odd lines filtered, on a copy.
#pragma once

#include "silvang/mpeg4_decoder_ctrl.h"
#include "tests/common/test_clips.h"

namespace silvang_test {

inline zq_test::Picture AsShown(const zq_test::Picture& p) {
  if (!p.interlaced) return p;
  zq_test::Picture out = p;
  silvang::DeinterlaceOddLines(p.y.data(), out.y.data(), p.width, p.width, p.height);
  silvang::DeinterlaceOddLines(p.u.data(), out.u.data(), p.width / 2, p.width / 2, p.height / 2);
  silvang::DeinterlaceOddLines(p.v.data(), out.v.data(), p.width / 2, p.width / 2, p.height / 2);
  return out;
}

}  // namespace silvang_test
