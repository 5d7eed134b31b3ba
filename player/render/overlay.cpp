/*
 * Fits a picture into a window, and puts status icons into the picture's planes and takes them out
 * again. Discs are drawn on a BGR strip, which is scaled to a YUV overlay in picture samples,
 * sized so that it has the wanted height on screen. Overlay buffers hold Y, then V, then U without
 * gaps, and both their makers and BlendOverlay rely on that. For one picture the calls run
 * OverlayArea::Save, BlendOverlay, OverlayArea::Restore, with the same strides and sizes.
 */
#include "player/render/overlay.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zqplayer {

// Picture 640 x 480 in client 1000 x 601 is limited by the height: 601 * 640 / 480 gives 801
// columns, 99 to 900, and the odd left edge moves in to 100. Because edges move inward to even
// numbers, a tiny target can come out empty, which DrawFrame tests for. Full fill or an empty
// picture gives the whole client area.
RECT LetterboxTarget(int pw, int ph, int cw, int ch, bool full_fill) {
  RECT t{0, 0, cw, ch};
  if (full_fill || pw < 1 || ph < 1) return t;
  // Exact integer comparisons: a double aspect makes 1920 x 1080 in 960 x 540
  // come out one column short.
  if (static_cast<int64_t>(ch) * pw < static_cast<int64_t>(cw) * ph) {
    const int tw = static_cast<int>(static_cast<int64_t>(ch) * pw / ph);
    t.left = (cw - tw) / 2;
    t.right = t.left + tw;
    t.left += t.left & 1;
    t.right -= t.right & 1;
  } else {
    const int th = static_cast<int>(static_cast<int64_t>(cw) * ph / pw);
    t.top = (ch - th) / 2;
    t.bottom = t.top + th;
    t.top += t.top & 1;
    t.bottom -= t.bottom & 1;
  }
  return t;
}

// Icons stand in the order record, sound, talk, and one that is off takes no room. With none on,
// MakeIconOverlay sees a width of 0 and draws nothing.
IconStrip MakeIconStrip(bool record, bool sound, bool talk) {
  IconStrip s;
  const bool flags[3] = {record, sound, talk};
  const uint8_t colours[3][3] = {{0, 0, 255}, {255, 0, 0}, {255, 255, 255}};  // B, G, R
  int n = 0;
  for (bool f : flags) n += f ? 1 : 0;
  if (n == 0) return s;
  s.width = kIconPitch * n - 2;
  s.height = kIconSize;
  s.bgr.assign(static_cast<size_t>(s.width) * s.height * 3, 0);
  int left = 0;
  for (int i = 0; i < 3; ++i) {
    if (!flags[i]) continue;
    for (int y = 0; y < kIconSize; ++y)
      for (int x = 0; x < kIconSize; ++x) {
        const double dx = x - 31.5, dy = y - 31.5;
        // A disc of radius 28 around 31.5: in row 31 the columns 4 to 59 pass. The rest stays
        // black.
        if (dx * dx + dy * dy > 28.0 * 28.0) continue;
        uint8_t* p = &s.bgr[(static_cast<size_t>(y) * s.width + left + x) * 3];
        p[0] = colours[i][0];
        p[1] = colours[i][1];
        p[2] = colours[i][2];
      }
    left += kIconPitch;
  }
  return s;
}

// Finds the size in picture samples that the target scales to shown_height screen pixels. A 128 x
// 64 strip at 16 is 32 wide on screen; with 1920 x 1080 shown at 960 x 540 that makes 64 x 32. Odd
// results go up by one because chroma is halved.
bool StripOverlaySize(int image_w, int image_h, int pw, int ph, int tw, int th, int* nw, int* nh, int shown_height) {
  if (image_h <= 0 || tw <= 0 || th <= 0 || shown_height <= 0) return false;
  const unsigned sw = static_cast<unsigned>(image_w) * unsigned(shown_height) / static_cast<unsigned>(image_h);
  int w = static_cast<int>(static_cast<long long>(pw) * sw / tw);
  int h = ph * shown_height / th;
  w += w & 1;
  h += h & 1;
  *nw = w;
  *nh = h;
  return w > 0 && h > 0;
}

std::vector<uint8_t> StripToYuv(const IconStrip& strip, int nw, int nh) {
  if (strip.width < 1 || strip.height < 1 || nw < 2 || nh < 2) return {};
  SwsContext* sws = sws_getContext(strip.width, strip.height, AV_PIX_FMT_BGR24, nw, nh, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) return {};
  std::vector<uint8_t> out(static_cast<size_t>(nw) * nh * 3 / 2 + 10, 0);
  uint8_t* yp = out.data();
  uint8_t* vp = yp + static_cast<size_t>(nw) * nh;
  uint8_t* up = vp + static_cast<size_t>(nw / 2) * (nh / 2);
  // swscale's vector readers of packed pixels load 16 bytes at a time and so run
  // a few bytes past the last pixel: it reads a copy with room after the last row
  // (FFmpeg's input padding), never the strip's exact buffer.
  constexpr size_t kReadPadding = 64;
  std::vector<uint8_t> padded(strip.bgr.size() + kReadPadding, 0);
  std::copy(strip.bgr.begin(), strip.bgr.end(), padded.begin());
  const uint8_t* src[1] = {padded.data()};
  const int src_stride[1] = {strip.width * 3};
  // swscale takes the planes as Y, U, V, while the buffer holds V before U; the pointers make up
  // for it.
  uint8_t* dst[3] = {yp, up, vp};
  const int dst_stride[3] = {nw, nw / 2, nw / 2};
  sws_scale(sws, src, src_stride, 0, strip.height, dst, dst_stride);
  sws_freeContext(sws);
  return out;
}

namespace {

// The top right bw x bh part of the strip as an nw x nh overlay, each sample
// taken from the strip at its size on screen (sw x shown_height): in a target
// that small one screen pixel covers many picture samples anyway.
std::vector<uint8_t> VisibleStripToYuv(const IconStrip& strip, int nw, int nh, int bw, int bh, int shown_height) {
  int sw = strip.width * shown_height / strip.height;
  sw += sw & 1;
  const int sh = shown_height + (shown_height & 1);
  const std::vector<uint8_t> screen = StripToYuv(strip, sw, sh);
  if (screen.empty()) return {};
  const uint8_t* sy = screen.data();
  const uint8_t* sv = sy + static_cast<size_t>(sw) * sh;
  const uint8_t* su = sv + static_cast<size_t>(sw / 2) * (sh / 2);
  std::vector<uint8_t> out(static_cast<size_t>(bw) * bh * 3 / 2 + 10, 0);
  uint8_t* y = out.data();
  uint8_t* v = y + static_cast<size_t>(bw) * bh;
  uint8_t* u = v + static_cast<size_t>(bw / 2) * (bh / 2);
  // BlendOverlay sets the overlay at the right edge, so the left columns are the ones cut. With nw
  // 400, bw 100 and sw 32, left is 300 and columns 0 to 99 read screen columns 24 to 31.
  const int left = nw - bw;  // even: both are
  auto screen_x = [&](int c) { return static_cast<int>(static_cast<int64_t>(left + c) * sw / nw); };
  auto screen_y = [&](int r) { return static_cast<int>(static_cast<int64_t>(r) * sh / nh); };
  for (int r = 0; r < bh; ++r)
    for (int c = 0; c < bw; ++c)
      y[static_cast<size_t>(r) * bw + c] = sy[static_cast<size_t>(screen_y(r)) * sw + screen_x(c)];
  for (int r = 0; r < bh / 2; ++r)
    for (int c = 0; c < bw / 2; ++c) {
      const size_t from = static_cast<size_t>(screen_y(2 * r) / 2) * (sw / 2) + screen_x(2 * c) / 2;
      v[static_cast<size_t>(r) * (bw / 2) + c] = sv[from];
      u[static_cast<size_t>(r) * (bw / 2) + c] = su[from];
    }
  return out;
}

}  // namespace

IconOverlay MakeIconOverlay(bool record, bool sound, bool talk, int pw, int ph, int tw, int th, int shown_height) {
  IconOverlay o;
  const IconStrip strip = MakeIconStrip(record, sound, talk);
  int nw = 0, nh = 0;
  if (strip.width == 0 || !StripOverlaySize(strip.width, strip.height, pw, ph, tw, th, &nw, &nh, shown_height))
    return o;
  // Blended at the top right, the strip shows no further left or lower than
  // the picture: 16 screen pixels in a target a few pixels high would
  // otherwise make it hundreds of times the picture's size.
  const int bw = std::min(nw, pw + (pw & 1));
  // 480 picture rows in a target 15 high ask for 480 * 16 / 15 = 512 overlay rows at 16 pixels;
  // 480 are kept.
  const int bh = std::min(nh, ph + (ph & 1));
  if (bw == nw && bh == nh)
    o.yuv = StripToYuv(strip, nw, nh);
  else if (bw >= 2 && bh >= 2)
    o.yuv = VisibleStripToYuv(strip, nw, nh, bw, bh, shown_height);
  if (o.yuv.empty()) return o;
  // Set only when there are samples, so DrawFrame can go by the width alone.
  o.width = bw;
  o.height = bh;
  return o;
}

// Mind the argument order: the planes come V before U, the strides U before V.
void BlendOverlay(uint8_t* y, uint8_t* v, uint8_t* u, int y_stride, int u_stride, int v_stride, int pw, int ph,
                  const uint8_t* overlay, int nw, int nh) {
  if (!y || !u || !v || !overlay || nw < 2 || nh < 2) return;
  const uint8_t* oy = overlay;
  const uint8_t* ov = oy + static_cast<size_t>(nw) * nh;
  const uint8_t* ou = ov + static_cast<size_t>(nw / 2) * (nh / 2);
  // Two columns stay free at the right: 640 - 64 - 2 starts at 574 and ends at 637, and chroma
  // starts at 320 - 32 - 1 = 287, half of 574. A wide overlay makes these negative; the inside
  // tests drop what falls outside.
  const int col0 = pw - nw - 2;
  const int ccol0 = pw / 2 - nw / 2 - 1;
  auto y_inside = [&](int r, int c) { return r < ph && col0 + c >= 0 && col0 + c < pw; };
  auto c_inside = [&](int r, int c) { return r / 2 < ph / 2 && ccol0 + c / 2 >= 0 && ccol0 + c / 2 < pw / 2; };
  auto at = [&](int r, int c) -> uint8_t& { return y[static_cast<size_t>(r) * y_stride + col0 + c]; };
  for (int r = 0; r < nh && r < ph; r += 2) {
    const uint8_t* s0 = oy + static_cast<size_t>(r) * nw;
    for (int c = 0; c + 1 < nw; c += 2) {
      // The left sample decides for the pair and its chroma. The strip's black converts to luma
      // 16, below the limit, so the picture shows around the discs.
      if (s0[c] < 31) continue;
      if (y_inside(r, c)) at(r, c) = s0[c];
      if (y_inside(r, c + 1)) at(r, c + 1) = s0[c + 1];
      if (c_inside(r, c)) {
        const size_t o = static_cast<size_t>(r / 2) * (nw / 2) + c / 2;
        u[static_cast<size_t>(r / 2) * u_stride + ccol0 + c / 2] = ou[o];
        v[static_cast<size_t>(r / 2) * v_stride + ccol0 + c / 2] = ov[o];
      }
    }
    if (r + 1 >= nh) break;
    const uint8_t* s1 = s0 + nw;
    for (int c = 0; c < nw; ++c)
      if (s1[c] >= 31 && y_inside(r + 1, c)) at(r + 1, c) = s1[c];
  }
}

void OverlayArea::Block::Save(const uint8_t* plane) {
  bytes.resize(static_cast<size_t>(width) * rows);
  for (int r = 0; r < rows; ++r)
    std::memcpy(&bytes[static_cast<size_t>(r) * width], plane + offset + static_cast<size_t>(r) * stride, width);
}

void OverlayArea::Block::Restore(uint8_t* plane) const {
  for (int r = 0; r < rows; ++r)
    std::memcpy(plane + offset + static_cast<size_t>(r) * stride, &bytes[static_cast<size_t>(r) * width], width);
}

void OverlayArea::Save(const uint8_t* y, const uint8_t* v, const uint8_t* u, int y_stride, int u_stride, int v_stride,
                       int pw, int ph, int nw, int nh) {
  // The same corner BlendOverlay writes: columns from pw - nw - 2 (chroma pw / 2 - nw / 2 - 1), rows from 0.
  auto place = [](Block& b, int first, int width, int limit, int rows, int stride) {
    // With pw and nw both 100, first is -2: left becomes 0, right 98, and 98 columns are kept.
    const int left = std::max(first, 0), right = std::min(first + width, limit);
    b.offset = left;
    b.width = std::max(right - left, 0);
    // No columns means no rows, or Save and Restore would index an empty vector.
    b.rows = b.width > 0 ? std::max(rows, 0) : 0;
    b.stride = stride;
  };
  place(y_, pw - nw - 2, nw, pw, std::min(nh, ph), y_stride);
  // Rounded up because BlendOverlay writes chroma on even rows: 33 overlay rows touch 17 chroma
  // rows.
  place(v_, pw / 2 - nw / 2 - 1, nw / 2, pw / 2, std::min((nh + 1) / 2, ph / 2), v_stride);
  place(u_, pw / 2 - nw / 2 - 1, nw / 2, pw / 2, std::min((nh + 1) / 2, ph / 2), u_stride);
  y_.Save(y);
  v_.Save(v);
  u_.Save(u);
}

// Uses the offsets and strides of the last Save, so it needs the same planes and must run before
// another Save.
void OverlayArea::Restore(uint8_t* y, uint8_t* v, uint8_t* u) const {
  y_.Restore(y);
  v_.Restore(v);
  u_.Restore(u);
}

}  // namespace zqplayer
