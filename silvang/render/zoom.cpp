// Zoom, motion-grid editing and mouse input of the render control.
#include <algorithm>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/surface.h"
#include "silvang/debug_log.h"
#include "silvang/render/media_render_ctrl.h"

namespace silvang {

// Passes this to DebugLog, so it can be used only inside member functions.
#define ZOOM_LOG(method, ...) DebugLog(method, "zoom", __LINE__, nullptr, this, __VA_ARGS__)

namespace {
constexpr UINT kMouseMove = 0x200, kLButtonDown = 0x201, kLButtonUp = 0x202, kWheel = 0x20A, kLeave = 0x2A3,
               kLeaveForwarded = 0x6A3;
// The cast to int16_t keeps the sign: a low word of 0xFFFF becomes -1, not 65535, so a point left
// of the window stays left of it.
int PointX(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
int PointY(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }
}  // namespace

// True only when both sides are above zero, so callers may divide by *w and *h. On false neither
// is written.
bool CMediaRenderCtrl::ClientSize(int* w, int* h) {
  RECT r{};
  if (!zq::GetClientRect(m_hDisplayWnd, &r) || r.right <= 0 || r.bottom <= 0) return false;
  *w = r.right;
  *h = r.bottom;
  return true;
}

// The return value is 0 in either case; whether the id matched is told through *out, 0 or -1.
int CMediaRenderCtrl::SetMotionDetectConfigOn(long id, int on, int* out) {
  zq::AutoLock g(m_lock);
  if (id == m_mediaId) m_bGridEditing = on ? 1 : 0;
  if (out) *out = id == m_mediaId ? 0 : -1;
  return 0;
}

// Takes a grid of one character per cell, so 4 across and 3 down need exactly 12. A wrong id (-1)
// or size (-2) leaves the old grid and the editing state as they were. The product is taken in 64
// bits so that large counts cannot overflow.
int CMediaRenderCtrl::SetMotionDetectConfig(long id, int across, int down, const char* text, int* out) {
  zq::AutoLock g(m_lock);
  int r = 0;
  const std::string t = text ? text : "";
  if (id != m_mediaId) {
    r = -1;
  } else if (across <= 0 || down <= 0 || static_cast<int64_t>(t.size()) != int64_t{across} * down) {
    ZOOM_LOG("CMediaRenderCtrl::SetMotionDetectConfig", "SetMotionDetectConfig error! configString len=%d,x=%d,y=%d\n",
             static_cast<int>(t.size()), across, down);
    r = -2;
  } else {
    m_nBlocksX = across;
    m_nBlocksY = down;
    m_grid = t;
    m_bGridEditing = 1;
  }
  if (out) *out = r;
  return 0;
}

std::string CMediaRenderCtrl::GetMotionDetectConfigString(long id) {
  zq::AutoLock g(m_lock);
  return id == m_mediaId ? m_grid : std::string();
}

// A mode outside 0 to 3 counts as 0, which is off. *out receives the mode really set.
int CMediaRenderCtrl::SetZoomRectOn(int mode, int* out) {
  zq::AutoLock g(m_lock);
  if (mode < 0 || mode > 3) mode = 0;
  // Coming from off, or with an empty rectangle, zooming starts from the whole picture. Switching
  // between modes 1 to 3 keeps the current rectangle.
  if ((m_nZoomMode == 0 || m_zw <= 0 || m_zh <= 0) && m_video.width > 0 && m_video.height > 0) {
    // OnZoomChange takes m_lock again on the same thread, so the lock must be recursive.
    OnZoomChange(0, 0, m_video.width, m_video.height);
    m_zoom.dragging = false;
  }
  m_nZoomMode = mode;
  m_zoom.mode = mode;
  if (out) *out = mode;
  return 0;
}

int CMediaRenderCtrl::GetZoomRectStatus() {
  zq::AutoLock g(m_lock);
  return m_nZoomMode;
}

// The RECT carries x, y, width and height here, while m_zoomSource holds real right and bottom
// edges.
RECT CMediaRenderCtrl::ZoomRect() {
  zq::AutoLock g(m_lock);
  return RECT{m_zx, m_zy, m_zw, m_zh};
}

// Moves a rectangle that sticks out back into the picture without resizing it: in a picture 1920
// wide, x=1500 with w=640 becomes x=1280. One larger than the picture gives -1 (width) or -2
// (height), and the members keep their old values because they are set only at the end.
int CMediaRenderCtrl::OnZoomChange(int x, int y, int w, int h) {
  zq::AutoLock g(m_lock);
  ZOOM_LOG("CMediaRenderCtrl::OnZoomChange", "new display rect=%d,%d,%d,%d\n", x, y, x + w, y + h);
  const int pw = m_video.width, ph = m_video.height;
  if (x + w > pw) x = pw - w;
  if (y + h > ph) y = ph - h;
  if (x < 0) {
    if (w > pw) return -1;
    x = 0;
  }
  if (y < 0) {
    if (h > ph) return -2;
    y = 0;
  }
  m_zx = x;
  m_zy = y;
  m_zw = w;
  m_zh = h;
  m_zoomSource = RECT{x, y, x + w, y + h};
  return 0;
}

// Turns mouse messages into a new source rectangle. Mode 1 zooms in, 2 zooms out and 3 moves the
// rectangle; a press records the start, and a release or leave ends the drag. Window points are
// scaled by m_zw / W and m_zh / H to picture pixels.
void CMediaRenderCtrl::DoZoomAction(UINT msg, WPARAM wParam, LPARAM lParam) {
  zq::AutoLock g(m_lock);
  const int pw = m_video.width, ph = m_video.height;
  int W, H;
  if (!m_nZoomMode || pw <= 0 || ph <= 0 || !ClientSize(&W, &H)) return;
  const bool up = msg == kLButtonUp, wheel = msg == kWheel, leave = msg == kLeave || msg == kLeaveForwarded;
  if ((up || leave) && !m_zoom.dragging) return;
  int x = PointX(lParam), y = PointY(lParam);
  // A wheel message carries screen coordinates and a leave message none, so both use the last
  // point seen by a move or press.
  if (wheel || leave) {
    x = m_lastPoint.x;
    y = m_lastPoint.y;
  }
  if (wheel) ZOOM_LOG("CMediaRenderCtrl::DoZoomAction", "mouse WM_MOUSEWHEEL------------------\n");
  x = std::clamp(x, 0, W);
  y = std::clamp(y, 0, H);
  const POINT s = m_zoom.start;
  if (msg == kMouseMove) {
    m_lastPoint = POINT{x, y};
    m_zoom.current = m_lastPoint;
    // Each move is measured from the press, not from the move before, so rounding does not add up.
    // With W=800 and m_zw=400, 80 pixels to the right move the rectangle 40 to the left.
    if (m_zoom.dragging && m_nZoomMode == 3)
      OnZoomChange(m_zoomAtDragStart.x - m_zw * (x - s.x) / W, m_zoomAtDragStart.y - m_zh * (y - s.y) / H, m_zw, m_zh);
    return;
  }
  if (msg == kLButtonDown) {
    // A press in the margin starts no drag, so its release is dropped by the check on dragging
    // above.
    if (x >= m_nMarginX && x <= W - m_nMarginX && y >= m_nMarginY && y <= H - m_nMarginY) {
      m_zoom.dragging = true;
      m_zoom.start = m_zoom.current = m_lastPoint = POINT{x, y};
      m_zoomAtDragStart = POINT{m_zx, m_zy};
      m_pressTick = zq::GetTickCount();
    }
    return;
  }
  if (!(up || wheel || leave)) return;
  const int dy = y - s.y;
  // Only the time counts, not the distance: a quick drag in mode 1 or 2 is a click too, and
  // leaving the window ends it like a release.
  const bool click = m_zoom.dragging && zq::GetTickCount() - m_pressTick < 500 && (m_nZoomMode == 1 || m_nZoomMode == 2);
  if (click || wheel) {
    // The high word of wParam is the signed wheel delta: 120 gives 0x00780000 and zooms in, -120
    // gives 0xFF880000 and zooms out.
    const bool in = wheel ? wParam < 0x10000000 : m_nZoomMode == 1;
    const int oldW = m_zw, oldH = m_zh;
    int zw = m_zw, zh = m_zh;
    if (in) {
      if (zw > 40 && zh > 40) {
        // The height is derived from the new width, so the picture's proportions hold: in a
        // 1920x1080 picture, 1920 becomes 1280 and the height 720.
        zw = 2 * zw / 3;
        zh = zw * ph / pw;
      }
    } else {
      zw = std::min(zw * 3 / 2, pw);
      zh = std::min(zw * ph / pw, ph);
    }
    // The point under the mouse, in picture pixels from the rectangle's corner. It needs the old
    // size, since that is what the window shows; the new rectangle is then centred on it.
    const int spw = x * oldW / W, sph = oldH * y / H;
    ZOOM_LOG("CMediaRenderCtrl::DoZoomAction", "x=%d,y=%d,w=%d,h=%d,spw=%d,sph=%d\n", x, y, zw, zh, spw, sph);
    OnZoomChange(m_zx + spw - zw / 2, m_zy + sph - zh / 2, zw, zh);
  } else {
    const int dx = x - s.x;
    if (m_nZoomMode == 1) {
      // The dragged width becomes the new width, at least 40; the dragged height only sets the
      // vertical centre. With W=800 and m_zw=1600, a drag of 200 gives 400. The smaller x is the
      // left edge, so dragging leftwards works too.
      const int width = std::max(40, std::abs(dx) * m_zw / W), height = width * ph / pw;
      OnZoomChange(m_zoomAtDragStart.x + std::min<int>(x, s.x) * m_zw / W,
                   m_zoomAtDragStart.y + (y - dy / 2) * m_zh / H - height / 2, width, height);
    } else if (m_nZoomMode == 2 && std::abs(dx) > 10) {
      // A narrower drag zooms out further: with W=800 and m_zw=480, a drag of 400 gives a width of
      // 960. The limit of 10 above also keeps zero out of the division.
      const int width = std::min(pw, m_zw * W / std::abs(dx)), height = std::min(ph, width * ph / pw);
      const int cx = m_zoomAtDragStart.x + m_zw * (x - dx / 2) / W, cy = m_zoomAtDragStart.y + (y - dy / 2) * m_zh / H;
      OnZoomChange(cx - width / 2, cy - height / 2, width, height);
    } else if (m_nZoomMode == 3) {
      OnZoomChange(m_zoomAtDragStart.x - dx * m_zw / W, m_zoomAtDragStart.y - m_zh * dy / H, m_zw, m_zh);
    }
  }
  // A wheel turn ends a drag under way as well, so the release that follows is ignored.
  m_zoom.dragging = false;
}

void CMediaRenderCtrl::QueueMouseEvent(UINT msg, WPARAM wParam, LPARAM lParam) {
  zq::AutoLock g(m_lock);
  m_mouseEvents.push_back({msg, wParam, lParam});
}

// Calls the owner after m_lock is released, so callers must not hold it either. The swap empties
// the queue, so each event fires once and events queued meanwhile do not disturb the loop.
void CMediaRenderCtrl::FireQueuedMouseEvents() {
  std::vector<MouseEvent> events;
  long id;
  {
    zq::AutoLock g(m_lock);
    events.swap(m_mouseEvents);
    id = m_mediaId;
  }
  for (const MouseEvent& e : events)
    if (m_pOwner) m_pOwner->FireMouseEvent(id, e.msg, e.wParam, e.lParam);
}

void CMediaRenderCtrl::OnLButtonUp(UINT msg, WPARAM wParam, LPARAM lParam) {
  LButtonUpLocked(msg, wParam, lParam);
  FireQueuedMouseEvents();
}

// In full screen the release goes to the zoom and is queued for the owner; in the window it flips
// one cell of the motion grid and queues nothing.
void CMediaRenderCtrl::LButtonUpLocked(UINT msg, WPARAM wParam, LPARAM lParam) {
  zq::AutoLock g(m_lock);
  if (m_bFullScreen) {
    DoZoomAction(kLButtonUp, wParam, lParam);  // 0x602 forwarded, or 0x202 of a press begun before
    QueueMouseEvent(msg, wParam, lParam);
    return;
  }
  const int pw = m_video.width, ph = m_video.height;
  int W, H;
  if (!m_bGridEditing || pw <= 0 || ph <= 0 || m_nBlocksX <= 0 || m_nBlocksY <= 0 || !ClientSize(&W, &H)) return;
  const int x = PointX(lParam), y = PointY(lParam);
  // Rounded down: 800 pixels over 22 columns give 36 each, and the last 8 pixels belong to no
  // cell.
  const int cellW = W / m_nBlocksX;
  int top = 0, cellH;
  if (m_bFullFill) {
    cellH = H / m_nBlocksY;
  } else {
    // The picture fills the width and is centred vertically: 1920x1080 in an 800x600 window is 450
    // high with top at 75.
    const int shown = static_cast<int>(int64_t{W} * ph / pw);
    top = (H - shown) / 2;
    cellH = shown / m_nBlocksY;
  }
  if (cellW <= 0 || cellH <= 0) return;
  for (int row = 0; row < m_nBlocksY; ++row)
    for (int col = 0; col < m_nBlocksX; ++col) {
      const int l = col * cellW, t = top + row * cellH;
      // The comparisons are strict, so a click exactly on a grid line changes nothing.
      if (x > l && x < l + cellW && y > t && y < t + cellH) {
        const size_t at = static_cast<size_t>(row) * m_nBlocksX + col;
        if (at < m_grid.size()) m_grid[at] = m_grid[at] == '0' ? '1' : '0';
        return;
      }
    }
}

// Forwarded messages are the plain ones plus 0x400: 0x601 becomes the left press 0x201 for the
// zoom, while the owner gets the number unchanged.
void CMediaRenderCtrl::OnFullScreenMouse(UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    zq::AutoLock g(m_lock);
    if (!m_bFullScreen) return;
    DoZoomAction(msg - 0x400, wParam, lParam);
    QueueMouseEvent(msg, wParam, lParam);
  }
  FireQueuedMouseEvents();
}

void CMediaRenderCtrl::OnLButtonDblClk(UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    zq::AutoLock g(m_lock);
    int done;
    // The switch comes before the event is fired, and firing waits until the lock is released.
    SetFullScreenLocked(m_bFullScreen ? 0 : 1, &done);
    QueueMouseEvent(msg, wParam, lParam);
  }
  FireQueuedMouseEvents();
}

void CMediaRenderCtrl::OnRButtonUp(UINT msg, WPARAM wParam, LPARAM lParam) {
  ZOOM_LOG("CMediaRenderCtrl::OnRButtonUp", "fire rbutton up event.\n");
  QueueMouseEvent(msg, wParam, lParam);
  FireQueuedMouseEvents();
}

void CMediaRenderCtrl::OnRButtonDown(UINT msg, WPARAM wParam, LPARAM lParam) {
  ZOOM_LOG("CMediaRenderCtrl::OnRButtonDown", "fire rbutton down event.\n");
  QueueMouseEvent(msg, wParam, lParam);
  FireQueuedMouseEvents();
}

// Only the log text is shared: msg is passed on as it came, so the owner can still tell a double
// click.
void CMediaRenderCtrl::OnRButtonDblClk(UINT msg, WPARAM wParam, LPARAM lParam) { OnRButtonDown(msg, wParam, lParam); }

}  // namespace silvang
