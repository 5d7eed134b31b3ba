#include "tollan/live/dialog_video.h"

#include "platform/ui/modeless.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/wnd_manager.h"
#include "tollan/settings/language.h"

namespace tollan {

CDialogVideo::CDialogVideo(wxWindow* parent, zq::ui::WindowHandle owner)
    : wxDialog(parent, wxID_ANY, LangText("DIALOG_VIDEO_TITLE"_key), wxDefaultPosition, wxSize(716, 458),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX),
      m_owner(owner) {
  SetBackgroundColour(*wxBLACK);
  zq::ui::KeepInputWhileModal(this);  // the main dialog runs modal
  // Esc and Enter do not hide it (it has no Cancel or OK): a hide without the
  // closed message would leave the previews playing unseen.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    zq::ui::PostMessage(m_owner, WM_VIDEO_WND_CLOSED, 0, 0);
    // A close only hides the window; it lives as long as the main dialog.
    if (event.CanVeto()) {
      event.Veto();
      Hide();
    } else {
      event.Skip();
    }
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    PostRect();
    FitGrid();
  });
  // Once the window manager has mapped the window, it is asked again for the
  // place it was shown at: it may have put it elsewhere (see MoveMapped).
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || m_placeAsked == wxDefaultPosition) return;
    CallAfter([this, place = m_placeAsked] { zq::ui::MoveMapped(this, place); });
    m_placeAsked = wxDefaultPosition;
  });
  Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
    event.Skip();
    PostRect();
  });
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { OnDoubleClick(); });
}

void CDialogVideo::PostRect() {
  wxRect r = GetScreenRect();
  // Being shown, the window is reported on its way (at 0,0, at a placeholder
  // size) before it gets to its place: no place of the person's.
  if (m_placeGoing) {
    if (r != *m_placeGoing) return;
    m_placeGoing.reset();
  }
  zq::ui::PostMessage(m_owner, WM_VIDEO_WND_RECT, 0, 0,
                      zq::ui::Payload::Make(RECT{r.x, r.y, r.x + r.width, r.y + r.height}));
}

void CDialogVideo::ShowVideo(int nCmdShow) {
  m_nShowState = nCmdShow;
  if (nCmdShow == SW_HIDE) {
    // A full-screen grid lies in a window of its own: it comes home, or it
    // would stay over the desktop and this window would later show empty.
    if (m_pGrid && m_pGrid->IsFullScreen()) m_pGrid->LeaveFullScreen();
    m_placeGoing.reset();
    Hide();
    return;
  }
  // SW_RESTORE brings a minimised or maximised window back to its normal size.
  if (nCmdShow == SW_RESTORE && IsIconized()) Iconize(false);
  if (nCmdShow == SW_RESTORE) Maximize(false);  // the toolkit may not know of a window manager's maximise
  if (!IsShown()) {
    m_placeAsked = GetPosition();
    m_placeGoing = GetScreenRect();
  }
  Show();
  FitGrid();
}

void CDialogVideo::FitGrid() {
  if (!m_pGrid || m_pGrid->IsFullScreen() || m_pGrid->GetParent() != this) return;
  wxSize client = GetClientSize();
  m_pGrid->SetSize(0, 0, client.x, client.y);
  m_pGrid->Refresh(false);
}

void CDialogVideo::OnDoubleClick() {
  // Only a full-screen grid lies outside the window: bring it back.
  if (m_pGrid && m_pGrid->IsFullScreen()) m_pGrid->CallAfter([grid = m_pGrid] { grid->LeaveFullScreen(); });
}

}  // namespace tollan
