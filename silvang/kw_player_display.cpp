// The control's window display: full screen through the host's site, and the
// title and status icons drawn over each shown frame.
#include "platform/surface.h"
#include "silvang/debug_log.h"
#include "silvang/kw_player_atl.h"

namespace silvang {

namespace {
constexpr int S_OK_ = 0, S_FALSE_ = 1;
constexpr UINT kDoubleClick = 0x203;
constexpr LPARAM kDoubleClickPoint = (248 << 16) | 348;  // the point the page's toggle reports
}  // namespace

void CKWPlayerAtl::SetFullScreenSite(IFullScreenSite* site) {
  m_pSite = site;
  if (m_pRender) m_pRender->SetFullScreenSite(site);
}

int CKWPlayerAtl::SetFullScreen(long, long* ret) {
  int hr;
  if (!Playing(ret, &hr)) {
    if (!Destroyed())
      DebugLog("CKWPlayerAtl::SetFullScreen", "kw_player_display", __LINE__, nullptr, this,
               " CKWPlayerAtl::SetFullScreen is not allow in status of stop\n");
    return hr;
  }
  if (ret) *ret = 0;
  if (!m_pRender) return S_OK_;
  // The argument is not looked at: the page's call toggles, as a double click does.
  if (m_nStreamStatus == PLAYING || m_pRender->IsFullScreen()) {
    m_pRender->OnLButtonDblClk(kDoubleClick, 1, kDoubleClickPoint);
    return S_OK_;
  }
  DebugLog("CKWPlayerAtl::SetFullScreen", "kw_player_display", __LINE__, nullptr, this,
           "CKWPlayerAtl::SetFullScreen is not allow\n");
  if (ret) *ret = -1;
  return S_OK_;
}

int CKWPlayerAtl::GetFullScreen(long* value) {
  if (value) *value = !Destroyed() && m_pRender && m_pRender->IsFullScreen() ? 1 : 0;
  return S_OK_;
}

void CKWPlayerAtl::LeaveFullScreenWhenAsked() {
  int done;
  if (m_bLeaveFullScreen.exchange(false) && m_pRender) m_pRender->SetFullScreen(0, &done);
}

void CKWPlayerAtl::DrawTitleAndIcons(HWND, const TitleOverlay& overlay, uint8_t* frame, int width, int height) {
  if (Destroyed() || (!overlay.show && !overlay.icons)) return;
  silvang::DrawTitleAndIcons(frame, width, height, overlay);
}

}  // namespace silvang
