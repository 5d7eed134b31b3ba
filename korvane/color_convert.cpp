/*
 * Converts planar YUV pictures to packed RGB of 32, 24 or 16 bits, and RGB back to planar YUV. The
 * way to RGB uses fixed-point tables shared by the whole process, which InitColorTables has to
 * fill first. One pixel walker looks up the colours and hands them to a writer for each output
 * format; ConvertPictureToRGB finds the planes of a stored picture and picks the converter. The
 * way back uses integer weights and needs no tables.
 */
#include "korvane/color_convert.h"

#include <cstddef>
#include <cstring>

namespace korvane {

namespace {

// Products scaled by 8192 (13 bits), one entry per sample value, so that a pixel costs only
// additions and shifts.
struct ColorTables {
  int32_t luma[256];
  int32_t blueU[256];
  int32_t greenU[256];
  int32_t greenV[256];
  int32_t redV[256];
};

// Zero until InitColorTables runs; a picture converted before that comes out black.
ColorTables g_tables;

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Kept unclamped because the 16-bit writer takes its carry from the raw values.
struct Rgb {
  int r, g, b;  // before clamping
};

// The terms are added at full scale and shifted once, so rounding happens only at the end. With
// neutral chroma (128) luma 16 gives 0 and luma 235 gives 219 * 9535 >> 13 = 254 in each channel.
Rgb ToRgb(int y, int u, int v) {
  const int l = g_tables.luma[y];
  return {(l + g_tables.redV[v]) >> 13, (l - (g_tables.greenU[u] + g_tables.greenV[v])) >> 13,
          (l + g_tables.blueU[u]) >> 13};
}

// Walks the picture in 2 x 2 blocks sharing one chroma sample; put(row, col, rgb)
// writes one pixel. Odd sizes are rounded up to the next even one.
template <typename Put>
void ForEachPixel(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int uvStride, int width,
                  int height, Put&& put) {
  // A width of 5 is walked as 6 columns, so both the source planes and the output need room for
  // the rounded size.
  const int w = (width + 1) & ~1, h = (height + 1) & ~1;
  for (int row = 0; row < h; ++row) {
    const uint8_t* yr = y + static_cast<ptrdiff_t>(row) * yStride;
    const uint8_t* ur = u + static_cast<ptrdiff_t>(row / 2) * uvStride;
    const uint8_t* vr = v + static_cast<ptrdiff_t>(row / 2) * uvStride;
    for (int col = 0; col < w; ++col) put(row, col, ToRgb(yr[col], ur[col / 2], vr[col / 2]));
  }
}

// Blue, green, red (and a zero byte for 4 bytes per pixel).
template <int BytesPerPixel>
void ConvertPacked(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                   int uvStride, int width, int height) {
  ForEachPixel(y, u, v, yStride, uvStride, width, height, [&](int row, int col, Rgb c) {
    uint8_t* p = out + static_cast<ptrdiff_t>(row) * outStride + col * BytesPerPixel;
    p[0] = Clamp(c.b);
    p[1] = Clamp(c.g);
    p[2] = Clamp(c.r);
    if (BytesPerPixel == 4) p[3] = 0;
  });
}

}  // namespace

void InitColorTables() {
  for (int i = 0; i < 256; ++i) {
    // Luma starts at 16 and chroma is centred on 128, hence the offsets; 9535 / 8192 is about
    // 1.164, which stretches the video range to the full one. The largest sums stay far below the
    // 32-bit limit.
    g_tables.luma[i] = (i - 16) * 9535;
    g_tables.blueU[i] = (i - 128) * 16531;
    g_tables.greenU[i] = (i - 128) * 3203;
    g_tables.greenV[i] = (i - 128) * 6660;
    g_tables.redV[i] = (i - 128) * 13074;
  }
}

void ConvertI420ToRGB32(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                        int yStride, int uvStride, int width, int height) {
  ConvertPacked<4>(out, outStride, y, u, v, yStride, uvStride, width, height);
}

void ConvertI420ToRGB24(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                        int yStride, int uvStride, int width, int height) {
  ConvertPacked<3>(out, outStride, y, u, v, yStride, uvStride, width, height);
}

// Five or six bits per channel would show bands in smooth areas, so the low bits of a pixel are
// added to its right neighbour.
void ConvertI420ToRGB565(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         int yStride, int uvStride, int width, int height) {
  Rgb carry{0, 0, 0};
  ForEachPixel(y, u, v, yStride, uvStride, width, height, [&](int row, int col, Rgb c) {
    // Each row starts without a carry, which relies on the walker going through the columns from
    // left to right.
    if (col == 0) carry = {0, 0, 0};
    // The sum stays within the byte so that no channel spills into its neighbour.
    const int r = Clamp(Clamp(c.r) + carry.r), g = Clamp(Clamp(c.g) + carry.g), b = Clamp(Clamp(c.b) + carry.b);
    // Red 100 is stored as 12 (that is 96) and carries 4; a following 100 becomes 104 and is
    // stored as 13.
    carry = {c.r & 7, c.g & 7, c.b & 7};
    const uint16_t word = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    // Copied bytewise, so the output needs no two-byte alignment.
    std::memcpy(out + static_cast<ptrdiff_t>(row) * outStride + col * 2, &word, 2);
  });
}

// Returns 0 and leaves out untouched for another depth, a stride below 1 or an empty size, else 1.
int ConvertPictureToRGB(int bitsPerPixel, int width, int height, const uint8_t* picture, uint8_t* out,
                        int outStride) {
  if (bitsPerPixel != 32 && bitsPerPixel != 24 && bitsPerPixel != 16) return 0;
  // The picture starts with a 16-byte header whose first two 32-bit values are the luma and the
  // chroma stride.
  int32_t strides[2];
  std::memcpy(strides, picture, sizeof strides);
  if (strides[0] < 1 || strides[1] < 1 || width < 1 || height < 1) return 0;
  const uint8_t* y = picture + 16;
  // V lies before U: at 4 x 2 with strides 4 and 2, Y starts at byte 16, V at 24 and U at 26.
  const uint8_t* v = y + static_cast<ptrdiff_t>(strides[0]) * height;
  const uint8_t* u = v + static_cast<ptrdiff_t>(strides[1]) * (height / 2);
  auto* convert = bitsPerPixel == 32 ? ConvertI420ToRGB32 : bitsPerPixel == 24 ? ConvertI420ToRGB24 : ConvertI420ToRGB565;
  convert(out, outStride, y, u, v, strides[0], strides[1], width, height);
  return 1;
}

// Reads red first, whereas the packed writers above put blue first. The output has no row padding
// and holds Y, then Cr, then Cb; the last column or row of an odd size adds to luma only.
int ConvertRGB24ToYV12(int width, int height, uint8_t* out, const uint8_t* rgb, int rgbStride) {
  const int cw = width / 2, ch = height / 2;
  uint8_t* yPlane = out;
  uint8_t* crPlane = out + static_cast<ptrdiff_t>(width) * height;
  uint8_t* cbPlane = crPlane + static_cast<ptrdiff_t>(cw) * ch;
  for (int row = 0; row < height; ++row) {
    const uint8_t* p = rgb + static_cast<ptrdiff_t>(row) * rgbStride;
    for (int col = 0; col < width; ++col, p += 3)
      yPlane[static_cast<ptrdiff_t>(row) * width + col] =
          static_cast<uint8_t>(((66 * p[0] + 129 * p[1] + 25 * p[2]) >> 8) + 16);
  }
  for (int row = 0; row < ch; ++row)
    for (int col = 0; col < cw; ++col) {
      // Chroma comes from the sum of a 2 x 2 block, not yet divided by four.
      int sr = 0, sg = 0, sb = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* p = rgb + static_cast<ptrdiff_t>(2 * row + dy) * rgbStride + (2 * col + dx) * 3;
          sr += p[0];
          sg += p[1];
          sb += p[2];
        }
      // The shift by 10 divides by 256 for the weights and by 4 for the pixels. The weights add up
      // to zero, so grey gives 128; pure blue gives 111 + 128 = 239, and no result leaves the
      // byte, so nothing is clamped.
      cbPlane[row * cw + col] = static_cast<uint8_t>(((112 * sb - 74 * sg - 38 * sr) >> 10) + 128);
      crPlane[row * cw + col] = static_cast<uint8_t>(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128);
    }
  return 1;
}

}  // namespace korvane
