/*
 * Keeps the back surfaces that pictures are written into and composes them into one window-sized
 * frame for presenting. A caller allocates a surface, gets its bytes from LockBuffer, fills them,
 * and shows them with UnlockBuffer, which scales, paints and presents. The frame and the scaler
 * are made on first use and kept between pictures. Failures are counted for the caller to read,
 * and a success sets its counter back to 0.
 */
#include "silvang/render/video_renderer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "common/av_picture.h"
#include "platform/surface.h"
#include "silvang/debug_log.h"

namespace silvang {

#define VR_LOG(method, ...) DebugLog(method, "video_renderer", __LINE__, nullptr, this, __VA_ARGS__)

VideoRenderer::VideoRenderer() = default;

VideoRenderer::~VideoRenderer() { ReleaseDirectDraw(); }

bool VideoRenderer::DirectXInitDraw(HWND window) {
  if (!window || !zq::IsWindow(window)) {
    VR_LOG("VideoRenderer::DirectXInitDraw", "DirectDrawCreateEx Failed,errcode=%d,ret=%X\n", 0, 0u);
    return false;
  }
  // Only the handle is stored; the frame is sized from the client area at each UnlockBuffer.
  m_hWnd = window;
  return true;
}

// Destroys every back surface, so pointers from the Alloc methods are dead afterwards and must be
// allocated again. The scaler pointer is cleared because sws_getCachedContext would otherwise look
// into freed memory.
void VideoRenderer::ReleaseDirectDraw() {
  m_hWnd = 0;
  m_surfaces.clear();
  m_frame.clear();
  m_scaled.clear();
  m_frameWidth = m_frameHeight = 0;
  sws_freeContext(m_pSws);
  m_pSws = nullptr;
  // The failures counted belong to the display that goes: a new one starts clean,
  // or the rebuild after 51 failures would run again on every frame.
  m_nFailedLocks = m_nFailedBlits = 0;
}

namespace {
// Display drivers refuse surfaces with a side above 8192 pixels; a record that
// declares one is damaged or hostile, and its size is not taken on its word
// (8192 x 8192 alone is 100 MB of surface).
constexpr int kMaxSurfaceSide = 8192;
bool SurfaceSizeOk(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
}
}  // namespace

BackSurface* VideoRenderer::AllocBackSurfaceYUV(int width, int height) {
  VR_LOG("VideoRenderer::AllocBackSurfaceYUV", "VideoRenderer::AllocBackSurfaceYUV bCanBltFourcc = %d\n", 1);
  if (!SurfaceSizeOk(width, height)) return nullptr;
  auto s = std::make_unique<BackSurface>();
  s->width = width;
  s->height = height;
  s->yuv = true;
  // Rounded up to a multiple of 16, so half of it is a whole chroma pitch: width 100 gives 112 and
  // 56. Writers must step by the pitch, not the width.
  s->pitch = (width + 15) & ~15;
  // Chroma rows round up, so an odd last picture row still has its colour: height 5 has 3 rows in
  // each chroma plane.
  s->data.assign(static_cast<size_t>(s->pitch) * height + 2 * static_cast<size_t>(s->pitch / 2) * ((height + 1) / 2),
                 0);
  // The renderer owns the surface and the caller borrows it. The address holds while the vector
  // grows, since only the unique_ptr moves.
  m_surfaces.push_back(std::move(s));
  VR_LOG("VideoRenderer::AllocBackSurfaceYUV", "VideoRenderer::AllocBackSurfaceYUV create yuv surface ok\n");
  return m_surfaces.back().get();
}

BackSurface* VideoRenderer::AllocBackSurfaceRGB(int width, int height) {
  if (!SurfaceSizeOk(width, height)) return nullptr;
  auto s = std::make_unique<BackSurface>();
  s->width = width;
  s->height = height;
  s->pitch = width * 4;
  s->data.assign(static_cast<size_t>(s->pitch) * height, 0);
  m_surfaces.push_back(std::move(s));
  return m_surfaces.back().get();
}

// A null or unknown pointer matches nothing and changes nothing.
void VideoRenderer::FreeBackSurface(BackSurface* surface) {
  m_surfaces.erase(std::remove_if(m_surfaces.begin(), m_surfaces.end(),
                                  [surface](const auto& s) { return s.get() == surface; }),
                   m_surfaces.end());
}

int VideoRenderer::GetSurfacelPitch(BackSurface* surface) {
  if (!surface) {
    VR_LOG("VideoRenderer::GetSurfacelPitch", "VideoRenderer::GetSurfacelPitch Backsurface Lock Failed 2,errcode=%d,ret=%X\n",
           0, 0u);
    return -1;
  }
  return surface->pitch;
}

// Hands out the surface's own memory; nothing is held, so a caller that gives up may skip
// UnlockBuffer. The counter holds failures in a row, since one success clears it.
uint8_t* VideoRenderer::LockBuffer(BackSurface* surface) {
  if (!surface || surface->data.empty()) {
    ++m_nFailedLocks;
    VR_LOG("VideoRenderer::LockBuffer", "VideoRenderer::LockBuffer Backsurface Lock Failed 1,errcode=%d,ret=%X\n", 0, 0u);
    return nullptr;
  }
  m_nFailedLocks = 0;
  return surface->data.data();
}

// Clipped to the frame; an empty or inverted rectangle paints nothing.
void VideoRenderer::FillBlack(const RECT& r) {
  const int l = std::max(0, r.left), t = std::max(0, r.top);
  const int rr = std::min(m_frameWidth, r.right), b = std::min(m_frameHeight, r.bottom);
  for (int y = t; y < b; ++y)
    if (rr > l) std::memset(&m_frame[(static_cast<size_t>(y) * m_frameWidth + l) * 4], 0, (rr - l) * 4);
}

void VideoRenderer::DrawFrame(const RECT& r, uint32_t bgra, const RECT& clip) {
  auto put = [&](int x, int y) {
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    if (x < 0 || y < 0 || x >= m_frameWidth || y >= m_frameHeight) return;
    std::memcpy(&m_frame[(static_cast<size_t>(y) * m_frameWidth + x) * 4], &bgra, 4);
  };
  // A drag may run up or left, so the corners are sorted first. Both ends are drawn, right and
  // bottom included.
  const int l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
  const int t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
  // The second pass lies one pixel inside the first, so the frame never grows beyond the dragged
  // rectangle.
  for (int w = 0; w < 2; ++w) {  // a 2-pixel pen
    for (int x = l; x <= rr; ++x) {
      put(x, t + w);
      put(x, b - w);
    }
    for (int y = t; y <= b; ++y) {
      put(l + w, y);
      put(rr - w, y);
    }
  }
}

// Layers go on in a fixed order: picture, zoom frame, black bands, overlay, then the present. A
// picture that cannot be scaled shows as black and the call still answers true; false means there
// was nothing to present to, or the present failed.
bool VideoRenderer::UnlockBuffer(BackSurface* surface, const RECT& dst, const RECT& src, const RECT* full,
                                 const ZoomDrawState* zoom, const Overlay& overlay) {
  RECT client{};
  if (!surface || !m_hWnd || !zq::GetClientRect(m_hWnd, &client)) {
    ++m_nFailedBlits;
    VR_LOG("VideoRenderer::UnlockBuffer", "VideoRenderer::UnlockBuffer VideoRenderer::UnlockBuffer lpddsPrimary==NULL!\n");
    return false;
  }
  const int cw = client.right, ch = client.bottom;
  // Only a new window size clears the frame. Otherwise the last contents stay, which the narrow
  // bands left unpainted below depend on.
  if (cw != m_frameWidth || ch != m_frameHeight) {
    m_frameWidth = cw;
    m_frameHeight = ch;
    m_frame.assign(static_cast<size_t>(cw) * ch * 4, 0);
  }
  // The part of the source that lies on the surface, even-aligned for the chroma planes.
  const int sl = std::clamp<int>(src.left, 0, surface->width) & ~1, st = std::clamp<int>(src.top, 0, surface->height) & ~1;
  const int sr = std::clamp<int>(src.right, 0, surface->width), sb = std::clamp<int>(src.bottom, 0, surface->height);
  const int dl = std::max<int>(dst.left, 0), dt = std::max<int>(dst.top, 0);
  const int dr = std::min<int>(dst.right, cw), db = std::min<int>(dst.bottom, ch);
  const int sw = sr - sl, sh = sb - st, dw = dr - dl, dh = db - dt;
  bool drawn = false;
  // Rectangles that are empty, inverted or wholly off the surface or window come out below these
  // limits, and end in the black fill.
  if (sw >= 2 && sh >= 2 && dw >= 1 && dh >= 1) {
    const AVPixelFormat fmt = surface->yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR0;
    // Returns the same context while sizes and format match, else frees it and makes another, so
    // the old pointer must be replaced by the result.
    m_pSws = sws_getCachedContext(m_pSws, sw, sh, fmt, dw, dh, AV_PIX_FMT_BGR0, SWS_FAST_BILINEAR, nullptr, nullptr,
                                  nullptr);
    if (m_pSws) {
      const uint8_t* planes[4] = {};
      int strides[4] = {};
      uint8_t* base = surface->data.data();
      if (surface->yuv) {
        // The surface stores V before U, while YUV420P wants U as plane 1 and V as plane 2. With
        // pitch 352 and height 288, V starts at byte 101376 and U at 126720.
        const int cp = surface->pitch / 2;
        const uint8_t* v = base + static_cast<size_t>(surface->pitch) * surface->height;
        const uint8_t* u = v + static_cast<size_t>(cp) * ((surface->height + 1) / 2);
        // sl and st are even, so halving them hits the matching chroma sample: column 10 starts at
        // chroma column 5. An odd start would shift the colours against the picture.
        planes[0] = base + static_cast<size_t>(st) * surface->pitch + sl;
        planes[1] = u + static_cast<size_t>(st / 2) * cp + sl / 2;
        planes[2] = v + static_cast<size_t>(st / 2) * cp + sl / 2;
        strides[0] = surface->pitch;
        strides[1] = strides[2] = cp;
      } else {
        planes[0] = base + static_cast<size_t>(st) * surface->pitch + static_cast<size_t>(sl) * 4;
        strides[0] = surface->pitch;
      }
      ScaleIntoRows(m_pSws, planes, strides, sh, &m_frame[(static_cast<size_t>(dt) * cw + dl) * 4], cw * 4, dw, dh, 4,
                    m_scaled);
      drawn = true;
    }
  }
  if (!drawn) FillBlack(RECT{dl, dt, dr, db});  // no older picture stays in the destination
  // On a little-endian machine 0x00FF0000 lies in memory as 0, 0, FF, 0, which is red in B, G, R
  // order. Clipping to dst keeps the frame out of the bands, where narrow ones are not repainted
  // and would keep its trace.
  if (zoom && (zoom->mode == 1 || zoom->mode == 2) && zoom->dragging)
    DrawFrame(RECT{zoom->start.x, zoom->start.y, zoom->current.x, zoom->current.y},
              zoom->mode == 1 ? 0x00FF0000u : 0x000000FFu, dst);
  if (full) {
    // Bands of 2 pixels or less keep what they show.
    if (dst.top - full->top > 2) {
      // The top band's height decides for both. A picture fitted by aspect leaves bands on one
      // axis only, so the side bands are looked at only when these are narrow.
      FillBlack(RECT{full->left, full->top, full->right, dst.top});
      FillBlack(RECT{full->left, dst.bottom, full->right, full->bottom});
    } else if (dst.left - full->left > 2) {
      FillBlack(RECT{full->left, full->top, dst.left, full->bottom});
      FillBlack(RECT{dst.right, full->top, full->right, full->bottom});
    }
  }
  // Comes after the bands, or they would paint over a title or icon lying on them.
  if (overlay) overlay(m_frame.data(), cw, ch);
  if (!zq::PresentFrame(m_hWnd, m_frame.data(), cw, ch, cw * 4)) {
    ++m_nFailedBlits;
    VR_LOG("VideoRenderer::UnlockBuffer", "VideoRenderer::UnlockBuffer Primary Blt Failed,errcode=%d,ret=%X\n", 0, 0u);
    return false;
  }
  m_nFailedBlits = 0;
  return true;
}

}  // namespace silvang
