// Integer colour conversion between 8-bit planar YUV 4:2:0 and packed RGB
// (ITU-R BT.601 limited range, 13 fractional bits), for the render control,
// the presenter's RGB mode and the still-image export.
//
// The converters take the plane pointers separately, so one function serves
// I420 (U before V) and YV12 (V before U). An odd width or height is handled
// as the next even size: every plane and output must have room for it.
// Reentrant once the tables are filled.
#pragma once

#include <cstdint>

namespace korvane {

// Fills the five process-wide tables; refilling writes the same values.
void InitColorTables();

// Blue, green, red, 0 per pixel.
void ConvertI420ToRGB32(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                        int yStride, int uvStride, int width, int height);
// Blue, green, red per pixel.
void ConvertI420ToRGB24(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                        int yStride, int uvStride, int width, int height);
// One 16-bit word per pixel: red 11-15, green 5-10, blue 0-4, each channel
// carrying the low three bits of the previous pixel of its row.
void ConvertI420ToRGB565(uint8_t* out, int outStride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         int yStride, int uvStride, int width, int height);

// Converts a picture block of the video decoders (strides, then Y, V and U
// planes) at 32, 24 or 16 bits per pixel; 1 when it converted, 0 for any other
// depth or a block without positive strides.
int ConvertPictureToRGB(int bitsPerPixel, int width, int height, const uint8_t* picture, uint8_t* out,
                        int outStride);

// Packed 24-bit pixels (first byte red) to planar Y, then Cr, then Cb (strides
// width, width / 2, width / 2). Returns 1.
int ConvertRGB24ToYV12(int width, int height, uint8_t* out, const uint8_t* rgb, int rgbStride);

}  // namespace korvane
