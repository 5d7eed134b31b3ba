#include "tollan/live/dialog_video.h"

#include "platform/ui/modeless.h"
#include "platform/ui/screen_place.h"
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
  zq::ui::OnScreenMapped(this, [this] { OnMapped(); });
  zq::ui::OnScreenConfigure(this, [this] { OnConfigured(); });
  Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
    event.Skip();
    PostRect();
  });
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { OnDoubleClick(); });
}

// The window manager has shown the window. Not where it was asked to be:
// wxGTK may have lost the place (see MoveMapped), so it is asked once more, and
// the window manager's answer is where the window is, also when that is
// elsewhere (a place partly off the screen is moved onto it).
void CDialogVideo::OnMapped() {
  if (!m_placeGoing) return;
  m_answerDue = zq::ui::FrameRectOnScreen(this).GetPosition() != m_placeGoing->GetPosition();
  if (m_answerDue) zq::ui::MoveMapped(this, m_placeGoing->GetPosition());
  m_placeAnswered = !m_answerDue;
  CallAfter([this] { PostRect(); });
}

void CDialogVideo::OnConfigured() {
  if (!m_placeGoing) return;
  if (m_answerDue) m_placeAnswered = true;
  m_answerDue = false;
  // After the toolkit has taken the report in.
  CallAfter([this] { PostRect(); });
}

void CDialogVideo::PostRect() {
  // Being shown, the window is reported on its way (at 0,0, at a placeholder
  // size, where the window manager first put it): no place of the person's. It
  // is placed once the window manager has answered and the screen shows it at
  // the size the toolkit gives it. The place posted is the one the screen shows.
  if (!IsShown()) return;
  if (m_placeGoing) {
    if (!IsPlaced()) return;
    m_placeGoing.reset();
  }
  const wxRect r = zq::ui::FrameRectOnScreen(this);
  zq::ui::PostMessage(m_owner, WM_VIDEO_WND_RECT, 0, 0,
                      zq::ui::Payload::Make(RECT{r.x, r.y, r.x + r.width, r.y + r.height}));
}

bool CDialogVideo::IsPlaced() const {
  if (!m_placeAnswered) return false;
  if (zq::ui::FrameRectOnScreen(this).GetSize() == m_placeGoing->GetSize()) return true;
  // Sized otherwise by the window manager: once the toolkit has that size too,
  // past the placeholder size wxGTK maps a window at.
  const wxSize client = zq::ui::ClientSizeOnScreen(this);
  return client == GetClientSize() && client.x > 2 && client.y > 1;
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
    m_placeGoing = GetScreenRect();
    m_answerDue = m_placeAnswered = false;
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
