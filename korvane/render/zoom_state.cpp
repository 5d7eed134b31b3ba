/*
 * Turns mouse messages into the part of the video to show, kept as a rectangle in video pixels.
 * Mode 1 zooms in, 2 zooms out, 3 pans and 0 ignores the mouse. DoZoomAction records the press,
 * pans on moves in mode 3 and hands the release to EndDrag or, for a short click, to ClickOrWheel.
 * Their results go through SetZoomRect, which pushes them back inside the video. It takes the lock
 * itself, so its callers must not hold it, while the methods ending in Locked expect it held.
 */
#include "korvane/render/zoom_state.h"

#include <algorithm>
#include <cstdlib>

#include "korvane/debug_log.h"

namespace korvane {

namespace {
constexpr UINT kMove = 0x200, kDown = 0x201, kUp = 0x202, kWheel = 0x20A, kLeave = 0x2A3;
}  // namespace

void CZoomState::SetVideoSize(int width, int height) {
  std::lock_guard<std::mutex> g(m_);
  if (width == m_videoW && height == m_videoH) return;
  m_videoW = width;
  m_videoH = height;
  WholePictureLocked();  // a rectangle of the old size may lie outside the new picture
}

void CZoomState::ResetZoomRect() {
  std::lock_guard<std::mutex> g(m_);
  WholePictureLocked();
}

void CZoomState::WholePictureLocked() {
  m_rect = RECT{0, 0, m_videoW, m_videoH};
  m_originX = m_originY = 0;
  m_zoomW = m_videoW;
  m_zoomH = m_videoH;
}

void CZoomState::FillEmptyLocked() {
  if (m_zoomW < 1 || m_zoomH < 1) WholePictureLocked();
}

int CZoomState::SetZoomRectOn(int mode) {
  if (mode < 0 || mode > 3) mode = 0;
  bool reset;
  {
    std::lock_guard<std::mutex> g(m_);
    // Turning zoom on from mode 0 starts with the whole picture; changing between modes 1 to 3
    // keeps the current rectangle.
    reset = m_mode.load() == 0 || m_zoomW < 1 || m_zoomH < 1;
  }
  if (reset) ResetZoomRect();
  m_mode = mode;
  return mode;
}

int CZoomState::SetZoomRect(int x, int y, int w, int h) {
  std::lock_guard<std::mutex> g(m_);
  // A rectangle past the right or bottom edge is shifted, not cut: x 1500 with w 960 in a 1920
  // video becomes x 960. One larger than the video is refused and the old one stays.
  if (x + w > m_videoW) x = m_videoW - w;
  if (y + h > m_videoH) y = m_videoH - h;
  if (x < 0) {
    if (w > m_videoW) return -1;
    x = 0;
  }
  if (y < 0) {
    if (h > m_videoH) return -2;
    y = 0;
  }
  m_rect = RECT{x, y, x + w, y + h};
  m_originX = x;
  m_originY = y;
  m_zoomW = w;
  m_zoomH = h;
  return 0;
}

RECT CZoomState::Rect() {
  std::lock_guard<std::mutex> g(m_);
  FillEmptyLocked();
  return m_rect;
}

int CZoomState::DragRect(RECT* rect) {
  const int mode = m_mode.load();
  std::lock_guard<std::mutex> g(m_);
  if (!m_dragShown || (mode != 1 && mode != 2)) return 0;
  *rect = m_dragRect;
  return mode;
}

void CZoomState::PublishDrag() {
  std::lock_guard<std::mutex> g(m_);
  m_dragShown = m_dragging;
  m_dragRect = RECT{std::min(m_startX, m_lastX), std::min(m_startY, m_lastY), std::max(m_startX, m_lastX),
                    std::max(m_startY, m_lastY)};
}

int CZoomState::DoZoomAction(UINT msg, WPARAM wParam, LPARAM lParam, int clientW, int clientH, const RECT& dst,
                             uint32_t now, int* cursor) {
  // Mouse messages may also arrive raised by 0x400; both forms are handled alike.
  if (msg >= 0x400 + kMove) msg -= 0x400;
  const int mode = m_mode.load();
  int videoW, videoH;
  {
    std::lock_guard<std::mutex> g(m_);
    FillEmptyLocked();
    videoW = m_videoW;
    videoH = m_videoH;
  }
  if (mode == 0 || videoW < 1 || videoH < 1 || clientW < 1 || clientH < 1) return 0;
  // The casts keep the sign, so a point left of or above the window clamps to 0 and not to the far
  // edge.
  int x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  // A wheel message carries screen coordinates and a leave message none, so the last known point
  // stands in.
  if (msg == kWheel || msg == kLeave) {
    x = m_lastX;
    y = m_lastY;
  }
  x = std::clamp(x, 0, clientW);
  y = std::clamp(y, 0, clientH);
  if (cursor) *cursor = msg == kLeave ? 0 : mode;
  switch (msg) {
    case kMove:
      m_lastX = x;
      m_lastY = y;
      if (mode == 3 && m_dragging)
        SetZoomRect(m_startOriginX - m_zoomW * (x - m_startX) / clientW, m_startOriginY - m_zoomH * (y - m_startY) / clientH,
                    m_zoomW, m_zoomH);
      break;
    case kDown:
      if (x >= dst.left && x <= dst.right && y >= dst.top && y <= dst.bottom) {
        m_dragging = true;
        m_startX = m_lastX = x;
        m_startY = m_lastY = y;
        // Panning is computed from the origin at the press, so rounding does not add up over many
        // moves.
        m_startOriginX = m_originX;
        m_startOriginY = m_originY;
        m_startTick = now;
      }
      break;
    case kUp:
    case kLeave:
      if (!m_dragging) break;
      if (now - m_startTick > kClickMs || mode == 3)
        EndDrag(x, y, clientW, clientH);
      else
        ClickOrWheel(mode == 2, mode == 1, x, y, clientW, clientH);
      m_dragging = false;
      break;
    case kWheel: {
      // The wheel delta is the signed high word of wParam; turning down makes it negative, which
      // sets the top bits.
      const bool down = wParam > 0x0FFFFFFF;
      ClickOrWheel(down, !down, x, y, clientW, clientH);
      m_dragging = false;
      break;
    }
    default:
      break;
  }
  PublishDrag();
  return 0;
}

void CZoomState::EndDrag(int x, int y, int clientW, int clientH) {
  const int mode = m_mode.load();
  const int dx = x - m_startX, dy = y - m_startY;
  if (mode == 1) {
    const int left = std::min(m_startX, x) * m_zoomW / clientW + m_originX;
    const int centreY = (y - dy / 2) * m_zoomH / clientH + m_originY;
    // Height follows from width to keep the video's shape. With 1920 video pixels across a 960
    // client, a 240 pixel drag selects 480.
    const int w = std::max(std::abs(dx) * m_zoomW / clientW, kMinSize);
    const int h = w * m_videoH / m_videoW;
    SetZoomRect(left, centreY - h / 2, w, h);
  } else if (mode == 2 && dx > 1) {
    const int centreX = (x - dx / 2) * m_zoomW / clientW + m_originX;
    const int centreY = (y - dy / 2) * m_zoomH / clientH + m_originY;
    // A shorter drag zooms out further: 640 shown across a 960 client with a 480 drag gives 1280.
    // Requiring dx above 1 also rules out division by zero.
    const int w = std::min(m_videoW, m_zoomW * clientW / std::abs(dx));
    const int h = std::min(m_videoH, w * m_videoH / m_videoW);
    SetZoomRect(centreX - w / 2, centreY - h / 2, w, h);
  } else if (mode == 3) {
    SetZoomRect(m_startOriginX - m_zoomW * dx / clientW, m_startOriginY - m_zoomH * dy / clientH, m_zoomW, m_zoomH);
  }
}

void CZoomState::ClickOrWheel(bool zoomOut, bool zoomIn, int x, int y, int clientW, int clientH) {
  int w = m_zoomW, h = m_zoomH;
  if (zoomOut) {
    w = std::min(w * 3 / 2, m_videoW);
    h = std::min(w * m_videoH / m_videoW, m_videoH);
  } else if (zoomIn && w > kMinSize && h > kMinSize) {
    w = w * 2 / 3;
    h = w * m_videoH / m_videoW;
  }
  // The point under the mouse becomes the centre. At the smallest size a zoom in keeps w and h and
  // only recentres.
  const int nx = m_originX + m_zoomW * x / clientW - w / 2;
  const int ny = m_originY + m_zoomH * y / clientH - h / 2;
  DebugLog("CMediaRenderCtrl::DoZoomAction", "Render\\MediaRenderCtrl", __LINE__, nullptr, this,
           "x=%d,y=%d,w=%d,h=%d,spw=%d,sph=%d", nx, ny, w, h, m_videoW, m_videoH);
  SetZoomRect(nx, ny, w, h);
}

}  // namespace korvane
