// 4:2:0 to BGRA for the presenter, writing exactly the pixels asked for.
// The common live-view case (a 1080p stream in a 960x540 cell) costs a
// libswscale scale plus a conversion pass; at exactly 2:1 linear filtering is
// the 2x2 box, which HalveYuv420ToBgra does together with the conversion in
// loops the compiler vectorises, in about a third of the time.
// Yuv420ToBgra converts without scaling. libswscale's converter would store
// whole blocks of 16 pixels a row: past the row's end into the pixels beside
// the target, or, where the row's stride leaves no room for a block, not the
// row's last pixels at all.
#pragma once
#include <cstdint>
#include <vector>

namespace zqplayer {

// Writes width x height BGRA pixels (alpha 255, BT.601 limited range) from a
// source of 2*width x 2*height luma samples and width x height chroma samples
// (the chroma of a 4:2:0 picture at an even offset). row_buffer holds width bytes.
void HalveYuv420ToBgra(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                       uint8_t* bgra, int bgra_stride, int width, int height, uint8_t* row_buffer);

// Writes width x height BGRA pixels (alpha 255, BT.601 limited range) from
// width x height luma samples and (width + 1) / 2 x (height + 1) / 2 chroma
// samples. row_buffer holds 2 * width bytes.
void Yuv420ToBgra(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                  uint8_t* bgra, int bgra_stride, int width, int height, uint8_t* row_buffer);

// The builds of the above that run on this CPU, the fastest last (the one the
// call above uses); each is checked by the tests, whichever the CPU would pick.
using HalveYuvFunction = void (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int,
                                  int, uint8_t*);
struct HalveYuvBuild {
  const char* name;
  HalveYuvFunction function;  // HalveYuv420ToBgra
  HalveYuvFunction convert;   // Yuv420ToBgra
};
std::vector<HalveYuvBuild> HalveYuv420ToBgraBuilds();

}  // namespace zqplayer
