// Pictures of one colour for the tests that every pixel of a target is
// written: the widths people meet, a decoded-picture record of one colour, and
// a check of a rectangle of packed B, G, R(, X) pixels against that colour.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/decoded_picture.h"
#include "platform/win32/types.h"

namespace zq_test {

struct Yuv {
  uint8_t y, u, v;
};
struct Bgr {
  int b, g, r;
};

// The picture's colour and, distinct from it and from black, what a target
// holds before it is drawn (stale pixels of an earlier picture or frame).
constexpr Yuv kPictureColour{150, 90, 170};
constexpr Yuv kSentinelColour{41, 240, 110};

// Target widths from 1 up and the cell widths people meet.
inline std::vector<int> TargetWidths() {
  std::vector<int> widths;
  for (int w = 1; w <= 48; ++w) widths.push_back(w);
  for (int w : {251, 315, 531, 694, 695, 955, 1918}) widths.push_back(w);
  return widths;
}

// BT.601 limited range, as the converters compute it.
inline Bgr Bt601(Yuv c) {
  const double l = 1.164383 * (c.y - 16), u = c.u - 128, v = c.v - 128;
  auto clamp = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0))); };
  return {clamp(l + 2.017232 * u), clamp(l - 0.391762 * u - 0.812968 * v), clamp(l + 1.596027 * v)};
}

// A decoded-picture record (strides w + pad, (w + 1) / 2 + pad twice; Y, V, U
// planes) of one colour. Chroma planes of height x stride / 2 bytes, or, with
// whole_rows, of height / 2 rows (the layout the web control reads).
inline std::vector<uint8_t> SolidRecord(int w, int h, Yuv c, int pad = 0, bool whole_rows = false) {
  const int ys = w + pad, cs = (w + 1) / 2 + pad;
  const size_t luma = static_cast<size_t>(ys) * h,
               chroma = whole_rows ? static_cast<size_t>(h / 2) * cs : static_cast<size_t>(h) * cs / 2;
  std::vector<uint8_t> rec(kDecodedPictureHeaderSize + luma + 2 * chroma);
  const DECODED_PICTURE_HEADER hdr{ys, cs, cs, 0};
  std::memcpy(rec.data(), &hdr, sizeof hdr);
  uint8_t* y = rec.data() + kDecodedPictureHeaderSize;
  std::memset(y, c.y, luma);
  std::memset(y + luma, c.v, chroma);
  std::memset(y + luma + chroma, c.u, chroma);
  return rec;
}

// 16-bit pixels (red in the top five bits) as B, G, R bytes.
inline std::vector<uint8_t> ExpandRgb565(const uint8_t* pixels, size_t count) {
  std::vector<uint8_t> out(count * 3);
  for (size_t i = 0; i < count; ++i) {
    const int px = pixels[2 * i] | pixels[2 * i + 1] << 8;
    out[3 * i] = static_cast<uint8_t>((px & 0x1F) * 255 / 31);
    out[3 * i + 1] = static_cast<uint8_t>(((px >> 5) & 0x3F) * 255 / 63);
    out[3 * i + 2] = static_cast<uint8_t>(((px >> 11) & 0x1F) * 255 / 31);
  }
  return out;
}

// Empty when every pixel of r (frame rows `stride` bytes apart, `bpp` bytes a
// pixel, B first) is within `tolerance` of want, pixels inside `skip` aside;
// else how many are not and the first of them.
inline std::string WrongPixels(const uint8_t* frame, int stride, int bpp, RECT r, Bgr want, int tolerance,
                               RECT skip = {0, 0, 0, 0}) {
  long wrong = 0;
  std::string first;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      if (x >= skip.left && x < skip.right && y >= skip.top && y < skip.bottom) continue;
      const uint8_t* p = frame + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp;
      if (std::abs(p[0] - want.b) <= tolerance && std::abs(p[1] - want.g) <= tolerance &&
          std::abs(p[2] - want.r) <= tolerance)
        continue;
      if (wrong++ == 0)
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(p[0]) + "," +
                std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
  if (wrong == 0) return {};
  return std::to_string(wrong) + " pixels wrong, first " + first + " for " + std::to_string(want.b) + "," +
         std::to_string(want.g) + "," + std::to_string(want.r);
}

// convert(out) writes a w x h picture as packed pixels of `depth` bits (32 or
// 24: B, G, R(, X); 16: red in the top five bits) into out, which has room
// for more. Empty when it did and every pixel holds want and nothing past the
// picture was written; else what is wrong.
template <typename Convert>
std::string WrongConversion(int depth, int w, int h, Bgr want, Convert convert) {
  const int bpp = depth / 8;
  const size_t size = static_cast<size_t>(w) * h * bpp;
  std::vector<uint8_t> out(size + 64, 0xA5);
  if (!convert(out)) return "not converted";
  for (size_t i = size; i < out.size(); ++i)
    if (out[i] != 0xA5) return "written past the picture";
  if (depth != 16) return WrongPixels(out.data(), w * bpp, bpp, RECT{0, 0, w, h}, want, 3);
  const std::vector<uint8_t> expanded = ExpandRgb565(out.data(), static_cast<size_t>(w) * h);
  return WrongPixels(expanded.data(), w * 3, 3, RECT{0, 0, w, h}, want, 10);
}

}  // namespace zq_test
