#include "tollan/live/wnd_ctrl.h"

#include <wx/dcclient.h>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/video_panel.h"
#include "player/ZqPlayer.h"
#include "tollan/live/grid_layout.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/wnd_manager.h"

namespace tollan {
namespace {

constexpr int kFrameWidth = 2;
constexpr COLORREF kFrameSelected = 0x0000FF;
constexpr COLORREF kFrameNormal = 0xD8E9EC;

wxStockCursor StockCursorFor(int cursor_id) {
  switch (cursor_id) {
    case 135:  // up
    case 136:  // down
      return wxCURSOR_SIZENS;
    case 133:  // left
    case 134:  // right
      return wxCURSOR_SIZEWE;
    case 137:  // up-left
    case 140:  // down-right
      return wxCURSOR_SIZENWSE;
    case 138:  // down-left
    case 139:  // up-right
      return wxCURSOR_SIZENESW;
    case kCursorZoomIn:
    case kCursorZoomOut:
      return wxCURSOR_MAGNIFIER;
    default:
      return wxCURSOR_ARROW;
  }
}

}  // namespace

CWndCtrl::CWndCtrl(int index, CWndManager* owner)
    : wxWindow(owner, wxID_ANY, wxDefaultPosition, wxSize(0, 0), wxBORDER_NONE | wxWANTS_CHARS),
      m_nIndex(index),
      m_pOwner(owner) {
  Hide();
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(*wxBLACK);
  m_pVideo = new CVideoPanel(this, wxID_ANY);
  m_pVideo->on_mouse = [this](wxMouseEvent& event) { OnMouse(event); };
  m_pVideo->on_key = [this](wxKeyEvent& event) { OnKey(event); };
  int id = ZQ_PLAYER_CreatePlayer(m_pVideo->SurfaceHandle());
  m_nPlayerId = id > 0 ? id : 0;

  Bind(wxEVT_PAINT, &CWndCtrl::OnPaint, this);
  Bind(wxEVT_SIZE, &CWndCtrl::OnSize, this);
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_MOTION, wxEVT_MOUSEWHEEL})
    Bind(type, [this](wxMouseEvent& event) {
      OnMouse(event);
      event.Skip();
    });
  Bind(wxEVT_KEY_DOWN, &CWndCtrl::OnKey, this);
  m_wheelStop.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    PostPtz(kPtzStop);
    if (m_wheelQueue.empty()) return;
    const bool in = m_wheelQueue.front();
    m_wheelQueue.pop_front();
    StartWheelZoom(in);
  });
}

CWndCtrl::~CWndCtrl() {
  m_wheelStop.Stop();
  // The player stops drawing before its window goes.
  if (m_nPlayerId > 0) ZQ_PLAYER_DeletePlayer(m_nPlayerId);
}

void CWndCtrl::SetText(const wchar_t* text) {
  if (text) {
    m_strCaption = text;
    return;
  }
  m_strCaption.clear();
  m_pVideo->ClearPicture();
  Refresh(false);
}

void CWndCtrl::OnSize(wxSizeEvent& event) {
  wxSize size = GetClientSize();
  m_pVideo->SetSize(kFrameWidth, kFrameWidth, std::max(0, size.x - 2 * kFrameWidth),
                    std::max(0, size.y - 2 * kFrameWidth));
  Refresh(false);
  event.Skip();
}

void CWndCtrl::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  wxSize size = GetClientSize();
  bool selected = m_pOwner->GetSelectedCell() == m_nIndex;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(zq::ui::ToWxColour(selected ? kFrameSelected : kFrameNormal)));
  dc.DrawRectangle(0, 0, size.x, size.y);
}

void CWndCtrl::DrawBorder(BOOL selected) {
  (void)selected;  // the paint handler asks the owner which cell is selected
  Refresh(false);
}

void CWndCtrl::PostPtz(int code) { m_pOwner->Post(WM_VIDEO_PTZ, m_nIndex, code); }

void CWndCtrl::SetZoneCursor(int cursor_id) {
  wxCursor cursor(StockCursorFor(cursor_id));
  SetCursor(cursor);
  m_pVideo->SetCursor(cursor);
}

void CWndCtrl::OnPressAt(int x, int y) {
  wxSize size = GetClientSize();
  PtzZone zone = PtzZoneAt(RECT{0, 0, size.x, size.y}, x, y);
  if (zone.ptz_code != 0) {
    PostPtz(zone.ptz_code);
    SetZoneCursor(zone.cursor_id);
  }
  m_bButtonDown = true;
  m_bZoomSent = false;
  m_nDownY = y;
  m_pOwner->SelectCell(m_nIndex);
  m_pVideo->SetFocus();
}

void CWndCtrl::OnMoveAt(int x, int y) {
  wxSize size = GetClientSize();
  SetZoneCursor(PtzZoneAt(RECT{0, 0, size.x, size.y}, x, y).cursor_id);
  if (!m_bButtonDown || m_bZoomSent) return;
  if (y < m_nDownY) {
    PostPtz(kPtzZoomIn);
    SetZoneCursor(kCursorZoomIn);
  } else if (y > m_nDownY) {
    PostPtz(kPtzZoomOut);
    SetZoneCursor(kCursorZoomOut);
  }
  m_bZoomSent = true;  // one zoom code per press
}

void CWndCtrl::OnRelease() {
  m_bButtonDown = false;
  m_bZoomSent = false;
  m_nDownY = 0;
  PostPtz(kPtzStop);
}

// Each notch zooms for one second and then sends its stop; notches that come
// meanwhile follow in turn. The UI keeps running: a timer ends each second.
void CWndCtrl::OnWheel(int delta) {
  const bool in = delta > 0;
  if (m_wheelStop.IsRunning()) {
    m_wheelQueue.push_back(in);
    return;
  }
  StartWheelZoom(in);
}

void CWndCtrl::StartWheelZoom(bool in) {
  PostPtz(in ? kPtzZoomIn : kPtzZoomOut);
  SetZoneCursor(in ? kCursorZoomIn : kCursorZoomOut);
  m_wheelStop.StartOnce(1000);
}

void CWndCtrl::OnMouse(wxMouseEvent& event) {
  wxPoint pt = event.GetPosition();
  if (event.GetEventObject() == m_pVideo) pt += m_pVideo->GetPosition();
  wxEventType type = event.GetEventType();
  if (type == wxEVT_LEFT_DOWN) {
    OnPressAt(pt.x, pt.y);
  } else if (type == wxEVT_LEFT_UP) {
    OnRelease();  // any release stops the camera, whoever saw the press
  } else if (type == wxEVT_MOTION) {
    OnMoveAt(pt.x, pt.y);
  } else if (type == wxEVT_MOUSEWHEEL) {
    OnWheel(event.GetWheelRotation());
  } else if (type == wxEVT_RIGHT_DOWN) {
    m_pOwner->SelectCell(m_nIndex);
    m_pVideo->SetFocus();
    m_pOwner->CallAfter([owner = m_pOwner] { owner->OnCellMenu(); });
  } else if (type == wxEVT_LEFT_DCLICK) {
    // Reparenting inside the mouse handler of a child would pull the window
    // from under it: toggle once the event is done.
    m_pOwner->CallAfter([owner = m_pOwner] { owner->ToggleFullScreen(); });
  }
}

void CWndCtrl::OnKey(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  // Enter and Esc end here. Esc would go on to the main window, which swallows
  // it so that it never closes the program; a full-screen cell is left by a
  // double click.
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) return;
  event.Skip();
}

}  // namespace tollan
