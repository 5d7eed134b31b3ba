/*
 * Turns mouse presses into button clicks; drawing is left to derived classes, which can read
 * IsPressed when Refresh brings a repaint.
 */
#include "tollan/widgets/drawn_button.h"

namespace tollan {

CDrawnButton::CDrawnButton(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
    m_bPressed = true;
    // Without the capture a release outside the button would not arrive here, leaving it pressed.
    CaptureMouse();
    Refresh();
  });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
    if (HasCapture()) ReleaseMouse();
    bool click = m_bPressed && GetClientRect().Contains(e.GetPosition());
    m_bPressed = false;
    Refresh();
    // Sent last, so a handler finds the button already released.
    if (click) Press();
  });
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_bPressed = false; });
}

void CDrawnButton::Press() {
  wxCommandEvent event(wxEVT_BUTTON, GetId());
  event.SetEventObject(this);
  ProcessWindowEvent(event);
}

}  // namespace tollan
