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
    if (OnUiThread())
      m_pRender->OnLButtonDblClk(kDoubleClick, 1, kDoubleClickPoint);
    else
      m_bToggleFullScreen = true;  // the site's windows are the UI thread's: at its next PumpEvents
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

void CKWPlayerAtl::RunUiWork() {
  LeaveFullScreenWhenAsked();
  if (m_bToggleFullScreen.exchange(false) && m_pRender && (m_nStreamStatus != STOP || m_pRender->IsFullScreen()))
    m_pRender->OnLButtonDblClk(kDoubleClick, 1, kDoubleClickPoint);
  std::vector<std::pair<std::string, std::string>> boxes;
  std::vector<PostedMouse> posted;
  {
    std::lock_guard<std::mutex> g(m_eventLock);
    boxes.swap(m_boxes);
    posted.swap(m_postedMouse);
  }
  // The full-screen window's messages go with it: none reaches the control once it has closed.
  for (const PostedMouse& m : posted)
    if (!Destroyed() && m_pRender && m_pRender->IsFullScreen()) OnWindowMessage(m.msg, m.wParam, m.lParam);
  for (const auto& [text, caption] : boxes) ShowMessageBox(text, caption);
}

void CKWPlayerAtl::PostMouseMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> g(m_eventLock);
  m_postedMouse.push_back({msg, wParam, lParam});
}

void CKWPlayerAtl::ShowMessageBox(const std::string& text, const std::string& caption) {
  if (!m_pDialogSite) return;
  if (OnUiThread()) {
    m_pDialogSite->MessageBox(m_hWnd, text, caption);
    return;
  }
  std::lock_guard<std::mutex> g(m_eventLock);
  m_boxes.emplace_back(text, caption);
}

void CKWPlayerAtl::DrawTitleAndIcons(HWND, const TitleOverlay& overlay, uint8_t* frame, int width, int height) {
  if (Destroyed() || (!overlay.show && !overlay.icons)) return;
  silvang::DrawTitleAndIcons(frame, width, height, overlay);
}

}  // namespace silvang
