// YV12 to RGB conversion of the control's pictures: 13-bit fixed-point
// BT.601 tables, rows and columns in pairs (one U and V sample for four
// pixels); every pixel of an odd width or height is written too. Used by the presenter when the surface is RGB, by snapshots and by
// the page's conversion method.
#pragma once

#include <cstdint>

namespace silvang {

// Fills the five process-wide tables (idempotent; the render control's constructor calls it).
void InitColorTables();

// out: output rows of outStride bytes; the flip flag starts at the last row and goes upwards.
void YV12ToRGB32(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                 int uvStride, int width, int height, bool flip);
void YV12ToRGB24(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                 int uvStride, int width, int height, bool flip);
// 16-bit R5 G6 B5; each component carries the three low bits of the same
// component of the previous pixel of its row before it is cut.
void YV12ToRGB16(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                 int uvStride, int width, int height, bool flip);

// A decoded picture record (strides Y, U, V, 0; then the Y, V and U planes) of
// pictureLength bytes to RGB of bits 32, 24 or 16, output stride width x bits / 8.
// 1 done; 0 for other depths or a record too short for its strides.
int YV12ToRGB(int bits, int width, int height, const uint8_t* picture, int pictureLength, uint8_t* output);

}  // namespace silvang
