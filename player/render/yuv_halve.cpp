#include "player/render/yuv_halve.h"

#include <bit>
#include <cstddef>

namespace zqplayer {
namespace {

// BT.601 limited range, 13-bit fixed point (libswscale's default matrix).
// The coefficients fit 16 bits so the products are cheap widening multiplies.
constexpr int16_t kY = 9539;    // 255 / 219
constexpr int16_t kRV = 13075;  // 1.596
constexpr int16_t kGU = 3209;   // 0.392
constexpr int16_t kGV = 6660;   // 0.813
constexpr int16_t kBU = 16525;  // 2.017
constexpr int kShift = 13;
constexpr int kRound = 1 << (kShift - 1);

// Pixels are stored as one word each: B, G, R, A in memory order.
static_assert(std::endian::native == std::endian::little);

inline uint32_t Clamp8(int v) { return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Both loops are kept free of branches and aliasing so they vectorise; GCC
// does so at -O2 only with its dynamic cost model.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

__attribute__((always_inline)) inline void AverageRows(const uint8_t* __restrict a, const uint8_t* __restrict b,
                                                       uint8_t* __restrict out, int width) {
  for (int x = 0; x < width; ++x)
    out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
}

__attribute__((always_inline)) inline void ConvertRow(const uint8_t* __restrict y, const uint8_t* __restrict u,
                                                      const uint8_t* __restrict v, uint32_t* __restrict out,
                                                      int width) {
  for (int x = 0; x < width; ++x) {
    const int16_t cy = static_cast<int16_t>(y[x] - 16);
    const int16_t cu = static_cast<int16_t>(u[x] - 128), cv = static_cast<int16_t>(v[x] - 128);
    const int c = cy * kY + kRound;
    const uint32_t r = Clamp8((c + cv * kRV) >> kShift);
    const uint32_t g = Clamp8((c - cu * kGU - cv * kGV) >> kShift);
    const uint32_t b = Clamp8((c + cu * kBU) >> kShift);
    out[x] = b | g << 8 | r << 16 | 0xFF000000u;
  }
}

// Each chroma sample serves two pixels of a row.
__attribute__((always_inline)) inline void WidenRow(const uint8_t* __restrict c, uint8_t* __restrict out, int width) {
  const int pairs = width / 2;
  for (int x = 0; x < pairs; ++x) {
    out[2 * x] = c[x];
    out[2 * x + 1] = c[x];
  }
  if (width & 1) out[width - 1] = c[pairs];
}

__attribute__((always_inline)) inline void Convert(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride,
                                                   const uint8_t* v, int v_stride, uint8_t* bgra, int bgra_stride,
                                                   int width, int height, uint8_t* row_buffer) {
  uint8_t* wide_u = row_buffer;
  uint8_t* wide_v = row_buffer + width;
  for (int row = 0; row < height; ++row) {
    if (row % 2 == 0) {
      WidenRow(u + static_cast<size_t>(row / 2) * u_stride, wide_u, width);
      WidenRow(v + static_cast<size_t>(row / 2) * v_stride, wide_v, width);
    }
    ConvertRow(y + static_cast<size_t>(row) * y_stride, wide_u, wide_v,
               reinterpret_cast<uint32_t*>(bgra + static_cast<size_t>(row) * bgra_stride), width);
  }
}

// Both loops over every row; inlined into each build below so that each is
// vectorised for its own instruction set.
__attribute__((always_inline)) inline void Halve(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride,
                                                 const uint8_t* v, int v_stride, uint8_t* bgra, int bgra_stride,
                                                 int width, int height, uint8_t* row_buffer) {
  for (int row = 0; row < height; ++row) {
    const uint8_t* y0 = y + static_cast<size_t>(2 * row) * y_stride;
    AverageRows(y0, y0 + y_stride, row_buffer, width);
    ConvertRow(row_buffer, u + static_cast<size_t>(row) * u_stride, v + static_cast<size_t>(row) * v_stride,
               reinterpret_cast<uint32_t*>(bgra + static_cast<size_t>(row) * bgra_stride), width);
  }
}

void HalvePortable(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                   uint8_t* bgra, int bgra_stride, int width, int height, uint8_t* row_buffer) {
  Halve(y, y_stride, u, u_stride, v, v_stride, bgra, bgra_stride, width, height, row_buffer);
}

void ConvertPortable(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                     uint8_t* bgra, int bgra_stride, int width, int height, uint8_t* row_buffer) {
  Convert(y, y_stride, u, u_stride, v, v_stride, bgra, bgra_stride, width, height, row_buffer);
}

// On x86-64 a second build for AVX2, twice as fast where the CPU has it. Chosen
// at the first call rather than by target_clones: its load-time resolver runs
// before ThreadSanitizer's runtime is up, and both builds stay instrumented.
#if defined(__GNUC__) && defined(__x86_64__)
#define ZQ_HALVE_AVX2 1
__attribute__((target("avx2"))) void HalveAvx2(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride,
                                               const uint8_t* v, int v_stride, uint8_t* bgra, int bgra_stride,
                                               int width, int height, uint8_t* row_buffer) {
  Halve(y, y_stride, u, u_stride, v, v_stride, bgra, bgra_stride, width, height, row_buffer);
}
__attribute__((target("avx2"))) void ConvertAvx2(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride,
                                                 const uint8_t* v, int v_stride, uint8_t* bgra, int bgra_stride,
                                                 int width, int height, uint8_t* row_buffer) {
  Convert(y, y_stride, u, u_stride, v, v_stride, bgra, bgra_stride, width, height, row_buffer);
}
#endif

}  // namespace

std::vector<HalveYuvBuild> HalveYuv420ToBgraBuilds() {
  std::vector<HalveYuvBuild> builds{{"portable", HalvePortable, ConvertPortable}};
#ifdef ZQ_HALVE_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) builds.push_back({"avx2", HalveAvx2, ConvertAvx2});
#endif
  return builds;
}

void HalveYuv420ToBgra(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                       uint8_t* bgra, int bgra_stride, int width, int height, uint8_t* row_buffer) {
  static const HalveYuvFunction best = HalveYuv420ToBgraBuilds().back().function;
  best(y, y_stride, u, u_stride, v, v_stride, bgra, bgra_stride, width, height, row_buffer);
}

void Yuv420ToBgra(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                  uint8_t* bgra, int bgra_stride, int width, int height, uint8_t* row_buffer) {
  static const HalveYuvFunction best = HalveYuv420ToBgraBuilds().back().convert;
  best(y, y_stride, u, u_stride, v, v_stride, bgra, bgra_stride, width, height, row_buffer);
}

}  // namespace zqplayer
