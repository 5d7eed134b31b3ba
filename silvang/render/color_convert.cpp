/*
 * Converts planar YUV pictures to 32, 24 or 16 bit RGB with integer tables scaled by 8192.
 * YV12ToRGB checks a picture with its strides in front, locates the planes and picks the converter
 * by depth. Each converter hands ForEachPixel a small function that stores one pixel, so chroma
 * lookup, flipping and clamping exist once. The shared tables are filled on first use and only
 * read afterwards.
 */
#include "silvang/render/color_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace silvang {

namespace {

struct Tables {
  int32_t y[256], vr[256], ub[256], vg[256], ug[256];
};
Tables g_tables;
std::once_flag g_once;

const Tables& T() {
  // Every conversion gets its tables here, so no caller has to initialise them; call_once lets
  // several threads arrive together.
  InitColorTables();
  return g_tables;
}

uint8_t Clamp(int32_t sum) {
  if (sum < 0) return 0;
  // 0x200000 is 256 * 8192. With neutral chroma, luma 235 gives 9535 * 219 = 2088165, which shifts
  // down to 254; luma 236 gives 2097700 and saturates.
  if (sum >= 0x200000) return 255;
  const int32_t v = sum >> 13;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

struct Rgb {
  uint8_t r, g, b;
};

// Runs put(row pointer, x, rgb) for every pixel, in row and column pairs.
template <typename Put>
void ForEachPixel(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                  int uvStride, int width, int height, bool flip, Put put) {
  const Tables& t = T();
  // The chroma planes hold width / 2 x height / 2 samples: an odd last row or
  // column takes the samples of the pair before it, and a picture one pixel
  // wide or high, which has no whole pair, neutral chroma.
  const int pairsX = width / 2, pairsY = height / 2;
  static const uint8_t kNeutral = 128;
  for (int r = 0; r < height; ++r) {
    uint8_t* line = out + static_cast<ptrdiff_t>(flip ? height - 1 - r : r) * outStride;
    const uint8_t* yl = y + static_cast<ptrdiff_t>(r) * yStride;
    // With height 5 there are two chroma rows, and row 4 takes min(2, 1) = 1. With no pairs this
    // is -1, which the null pointers below keep from being used.
    const ptrdiff_t cy = std::min(r / 2, pairsY - 1);
    const uint8_t* ul = pairsX && pairsY ? u + cy * uvStride : nullptr;
    const uint8_t* vl = pairsX && pairsY ? v + cy * uvStride : nullptr;
    for (int x = 0; x < width; ++x) {
      const int32_t yt = t.y[yl[x]];
      const int cx = std::min(x / 2, pairsX - 1);
      const uint8_t cu = ul ? ul[cx] : kNeutral, cv = vl ? vl[cx] : kNeutral;
      put(line, x, Rgb{Clamp(yt + t.vr[cv]), Clamp(yt - t.vg[cv] - t.ug[cu]), Clamp(yt + t.ub[cu])});
    }
  }
}

}  // namespace

void InitColorTables() {
  std::call_once(g_once, [] {
    for (int i = 0; i < 256; ++i) {
      // 9535 / 8192 is about 1.164, and 152560 is 9535 * 16, so luma 16 gives 0. The chroma
      // offsets are 128 times their factors, so 128 adds no colour.
      g_tables.y[i] = 9535 * i - 152560;
      g_tables.vr[i] = 13074 * i - 1673472;
      g_tables.ub[i] = 16531 * i - 2115968;
      g_tables.vg[i] = 6660 * i - 852480;
      g_tables.ug[i] = 3203 * i - 409984;
    }
  });
}

void YV12ToRGB32(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                 int uvStride, int width, int height, bool flip) {
  ForEachPixel(out, outStride, y, u, v, yStride, uvStride, width, height, flip, [](uint8_t* line, int x, Rgb c) {
    uint8_t* p = line + x * 4;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = 0;
  });
}

void YV12ToRGB24(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                 int uvStride, int width, int height, bool flip) {
  ForEachPixel(out, outStride, y, u, v, yStride, uvStride, width, height, flip, [](uint8_t* line, int x, Rgb c) {
    uint8_t* p = line + x * 3;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  });
}

void YV12ToRGB16(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                 int uvStride, int width, int height, bool flip) {
  int cr = 0, cg = 0, cb = 0;  // low bits of the previous pixel of the row
  ForEachPixel(out, outStride, y, u, v, yStride, uvStride, width, height, flip, [&](uint8_t* line, int x, Rgb c) {
    // Starts each row without a carry from the one above; this relies on ForEachPixel visiting x
    // from left to right.
    if (x == 0) cr = cg = cb = 0;
    // The carry never lifts a component past 255 (it would spill into the next field).
    const int r = std::min(c.r + cr, 255), g = std::min(c.g + cg, 255), b = std::min(c.b + cb, 255);
    // Passes what five bits cannot hold to the next pixel. A steady red of 12 stores 1 and carries
    // 4, then 16 stores 2 and carries 0, averaging 12.
    cr = r & 7;
    cg = g & 7;
    cb = b & 7;
    const uint16_t px = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    // Copied bytewise because a row need not be aligned for 16-bit access.
    std::memcpy(line + x * 2, &px, 2);
  });
}

int YV12ToRGB(int bits, int width, int height, const uint8_t* picture, int pictureLength, uint8_t* output) {
  if (!picture || !output || width <= 0 || height <= 0 || pictureLength < 16) return 0;
  int32_t strides[4];
  std::memcpy(strides, picture, sizeof strides);
  // Widened to 64 bits so the size sum below cannot overflow on large strides.
  const int64_t ys = strides[0], us = strides[1], vs = strides[2];
  if (ys < width || us < (width + 1) / 2 || vs < (width + 1) / 2) return 0;
  // Sixteen bytes of strides, then the Y, V and U planes. A 4 x 2 picture with strides 4, 2, 2
  // needs 16 + 8 + 2 + 2 = 28 bytes.
  const int64_t need = 16 + ys * height + vs * (height / 2) + us * (height / 2);
  if (need > pictureLength) return 0;
  const uint8_t* y = picture + 16;
  const uint8_t* v = y + ys * height;
  const uint8_t* u = v + vs * (height / 2);
  if (us != vs) return 0;  // one chroma stride serves both planes
  // Output rows are packed without padding: width 5 at 24 bits takes 15 bytes. The caller must
  // provide height such rows, as the output size is not passed in.
  const int outStride = width * bits / 8;
  switch (bits) {
    case 32: YV12ToRGB32(output, outStride, y, u, v, static_cast<int>(ys), static_cast<int>(us), width, height, false); return 1;
    case 24: YV12ToRGB24(output, outStride, y, u, v, static_cast<int>(ys), static_cast<int>(us), width, height, false); return 1;
    case 16: YV12ToRGB16(output, outStride, y, u, v, static_cast<int>(ys), static_cast<int>(us), width, height, false); return 1;
    default: return 0;
  }
}

}  // namespace silvang
