/*
 * Turns mouse messages over the client area into a new zoom window, held in z and repeated in
 * source, both in picture pixels. A press records the start point and the window's origin; the
 * release then either steps the zoom around a quick click or measures the drag. z.level picks the
 * gesture: 1 zooms in, 2 zooms out, 3 moves the window. SetZoomRect makes every change of the
 * window.
 */
#include "player/render/zoom.h"

#include <algorithm>
#include <cstdlib>

#include "platform/surface.h"

namespace zqplayer {
namespace {

constexpr uint32_t kClickMs = 500;
constexpr int kMinZoomWidth = 40;

// Zoom in or out by a step, centred on the client point (x, y).
void ZoomStep(ZOOM_STATE& z, RECT& source, int pw, int ph, int cw, int ch, int x, int y, bool out) {
  int w = z.w, h = z.h;
  if (out) {
    w = z.w * 3 / 2;
    h = ph * w / pw;
    w = std::min(w, pw);
    h = std::min(h, ph);
  } else if (z.w >= 41 && z.h >= 41) {
    // A window under 41 on either side keeps its size and is only recentred, which ends the
    // shrinking; a width of 41 still goes to 27.
    w = z.w * 2 / 3;
    h = ph * w / pw;
  }
  SetZoomRect(z, source, pw, ph, z.x + x * z.w / cw - w / 2, z.y + y * z.h / ch - h / 2, w, h);
  z.dragging = 0;
}

void EndGesture(ZOOM_STATE& z, RECT& source, int pw, int ph, int cw, int ch, int x, int y) {
  const int dx = x - z.sx, dy = y - z.sy;
  switch (z.level) {
    case 1: {
      const int left = std::min(z.sx, x) * z.w / cw + z.x0;
      const int middle = (y - dy / 2) * z.h / ch + z.y0;
      // Only the horizontal drag sets the size; the height follows the picture's shape, and the
      // vertical drag just gives the centre line.
      const int w = std::max(std::abs(dx) * z.w / cw, kMinZoomWidth);
      const int h = ph * w / pw;
      SetZoomRect(z, source, pw, ph, left, middle - h / 2, w, h);
      break;
    }
    case 2: {
      if (dx >= -10 && dx <= 10) break;
      const int cx = (x - dx / 2) * z.w / cw + z.x0;
      const int cy = (y - dy / 2) * z.h / ch + z.y0;
      // The shorter the drag, the wider the result: 240 of 960 client pixels turns a 480-wide
      // window into 1920.
      const int w = std::min(cw * z.w / std::abs(dx), pw);
      const int h = std::min(ph * w / pw, ph);
      SetZoomRect(z, source, pw, ph, cx - w / 2, cy - h / 2, w, h);
      break;
    }
    case 3:
      SetZoomRect(z, source, pw, ph, z.x0 - dx * z.w / cw, z.y0 - dy * z.h / ch, z.w, z.h);
      break;
    default:
      break;
  }
  z.dragging = 0;
}

}  // namespace

int SetZoomRect(ZOOM_STATE& z, RECT& source, int pw, int ph, int x, int y, int w, int h) {
  // An overhanging window is shifted, not shrunk: x 1500 with w 640 in a width of 1920 becomes
  // 1280. One that is too large gets a negative x or y, so the checks below reject it before z or
  // source changes.
  if (x + w > pw) x = pw - w;
  if (y + h > ph) y = ph - h;
  if (x < 0) {
    x = 0;
    if (w > pw) return -1;
  }
  if (y < 0) {
    y = 0;
    if (h > ph) return -2;
  }
  source = RECT{x, y, x + w, y + h};
  z.x = x;
  z.y = y;
  z.w = w;
  z.h = h;
  return 0;
}

void ZoomMouseEvent(ZOOM_STATE& z, RECT& source, int pw, int ph, int cw, int ch, UINT msg, WPARAM wparam, LPARAM lparam,
                    uint32_t now_ms, const std::function<void(int)>& set_cursor) {
  if (msg >= 0x200 + WM_USER && msg <= 0x2A3 + WM_USER) msg -= WM_USER;
  if (msg != zq::WM_MOUSEMOVE && msg != zq::WM_LBUTTONDOWN && msg != zq::WM_LBUTTONUP && msg != zq::WM_MOUSEWHEEL &&
      msg != zq::WM_MOUSELEAVE)
    return;
  if (z.level == 0 || pw < 1 || ph < 1) return;
  set_cursor(z.level);
  // A window without a client area (hidden, not laid out) has no point to map.
  if (cw <= 0 || ch <= 0) return;
  int x = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lparam)));
  int y = static_cast<int16_t>(HIWORD(static_cast<DWORD>(lparam)));
  if (msg == zq::WM_MOUSELEAVE) {
    set_cursor(0);
    z.last = POINT{x, y};
    // A leave during a drag goes on to end the gesture as a release would.
    if (!z.dragging) return;
  } else if (msg == zq::WM_LBUTTONUP && !z.dragging) {
    return;
  } else if (msg == zq::WM_MOUSEWHEEL) {
    z.last = POINT{x, y};
  }
  x = std::clamp(x, 0, cw);
  y = std::clamp(y, 0, ch);
  if (msg == zq::WM_MOUSEMOVE) {
    z.last = POINT{x, y};
    // Measured from the press, not from the last move, so rounding does not build up.
    if (z.dragging && z.level == 3)
      SetZoomRect(z, source, pw, ph, z.x0 - (x - z.sx) * z.w / cw, z.y0 - (y - z.sy) * z.h / ch, z.w, z.h);
    return;
  }
  if (msg == zq::WM_LBUTTONDOWN) {
    if (x >= z.margin_x && x <= cw - z.margin_x && y >= z.margin_y && y <= ch - z.margin_y) {
      z.dragging = 1;
      z.sx = x;
      z.sy = y;
      z.x0 = z.x;
      z.y0 = z.y;
      z.press_tick = now_ms;
    }
    return;
  }
  if (msg == zq::WM_MOUSEWHEEL) {
    const int16_t delta = static_cast<int16_t>(HIWORD(static_cast<DWORD>(wparam)));
    ZoomStep(z, source, pw, ph, cw, ch, x, y, delta < 0);
    return;
  }
  const bool click = now_ms - z.press_tick < kClickMs;
  if (click && (z.level == 1 || z.level == 2)) {
    ZoomStep(z, source, pw, ph, cw, ch, x, y, z.level == 2);
    return;
  }
  EndGesture(z, source, pw, ph, cw, ch, x, y);
}

}  // namespace zqplayer
