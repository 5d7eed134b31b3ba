// Full screen of the render control: the picture moves into a top-level
// window over the whole monitor that the host's site makes, and back.
#include <atomic>
#include <vector>

#include "platform/surface.h"
#include "silvang/debug_log.h"
#include "silvang/render/media_render_ctrl.h"

namespace silvang {

#define FS_LOG(...) DebugLog("CMediaRenderCtrl::SetFullScreen", "full_screen", __LINE__, nullptr, this, __VA_ARGS__)

namespace {
std::atomic<bool> g_switching{false};  // one switch at a time in the process

LPARAM Point(int x, int y) { return static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | (x & 0xFFFF)); }

// The window black until the next picture (the full-screen window's background, and the
// control's window when it shows again).
void PaintBlack(HWND window) {
  RECT r{};
  if (!zq::GetClientRect(window, &r) || r.right <= 0 || r.bottom <= 0) return;
  const std::vector<uint8_t> black(static_cast<size_t>(r.right) * r.bottom * 4, 0);
  zq::PresentFrame(window, black.data(), r.right, r.bottom, r.right * 4);
}
}  // namespace

void CMediaRenderCtrl::SetFullScreenSite(IFullScreenSite* site) {
  zq::AutoLock g(m_lock);
  m_pSite = site;
}

// Without the lock: an output thread may hold it while a window takes its picture.
bool CMediaRenderCtrl::IsFullScreen() { return m_bFullScreen; }

HWND CMediaRenderCtrl::FullScreenWindow() {
  zq::AutoLock g(m_lock);
  return m_bFullScreen ? m_hFullWnd : 0;
}

int CMediaRenderCtrl::SetFullScreen(int on, int* out) {
  const int r = SetFullScreenLocked(on, out);
  FireQueuedMouseEvents();
  return r;
}

int CMediaRenderCtrl::SetFullScreenLocked(int on, int* out) {
  if (g_switching.exchange(true)) return 1;
  struct Clear {
    ~Clear() { g_switching = false; }
  } clear;
  zq::AutoLock g(m_lock);
  if (on && !m_bFullScreen) {
    FS_LOG("CMediaRenderCtrl::SetFullScreen(true)\n");
    const HWND full = m_pSite ? m_pSite->CreateFullScreenWindow(m_hControlWnd) : 0;
    RECT r{};
    if (!full || !zq::GetClientRect(full, &r)) {
      if (full) m_pSite->DestroyFullScreenWindow(full);
      return 1;
    }
    FS_LOG("CMediaRenderCtrl::SetFullScreen(true) after CreateWindowEx\n");
    m_pSite->ShowControlWindow(m_hControlWnd, false);
    m_hFullWnd = m_hDisplayWnd = full;
    PaintBlack(full);
    DestroyDisplay();
    InitDisplay(full);
    m_bFullScreen = true;
    // A click at the centre, as the window gets its focus (wParam 255 marks it for the page).
    // Posted as the full-screen window forwards its own: the page hears of the press and the
    // release after the double click or call that switched.
    if (m_pOwner) {
      m_pOwner->PostMouseMessage(0x601, 255, Point(r.right / 2, r.bottom / 2));
      m_pOwner->PostMouseMessage(0x602, 255, Point(r.right / 2, r.bottom / 2));
    }
    if (m_pOwner) m_pOwner->MoveControlBars(full);
  } else if (!on && m_bFullScreen) {
    FS_LOG("CMediaRenderCtrl::SetFullScreen false\n");
    m_hDisplayWnd = m_hControlWnd;
    if (m_pOwner) m_pOwner->MoveControlBars(m_hControlWnd);
    DestroyDisplay();
    m_pSite->DestroyFullScreenWindow(m_hFullWnd);
    m_hFullWnd = 0;
    InitDisplay(m_hControlWnd);
    m_pSite->ShowControlWindow(m_hControlWnd, true);
    m_bFullScreen = false;
    PaintBlack(m_hControlWnd);
  }
  if (out) *out = 1;
  return 0;
}

}  // namespace silvang
