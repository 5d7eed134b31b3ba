#include "tollan/live/dialog_preview.h"

#include <wx/dcclient.h>

#include "platform/codepage.h"
#include "platform/ui/modeless.h"
#include "tollan/live/live_messages.h"
#include "tollan/widgets/drawn_button.h"

namespace tollan {
namespace {

constexpr int kButton = 22;  // pixels, about 15 dialog units
constexpr int kIcon = 16;

// The two icons: a play triangle and a globe; grey when disabled. Drawn straight
// onto the button, 16 pixels square with its top left corner at `at`.
void DrawIcon(wxDC& dc, wxPoint at, bool play, bool enabled) {
  wxColour ink = !enabled ? wxColour(0x90, 0x90, 0x90) : play ? wxColour(0x20, 0xA0, 0x30) : wxColour(0x20, 0x60, 0xC0);
  dc.SetPen(wxPen(ink, 2));
  if (play) {
    dc.SetBrush(wxBrush(ink));
    wxPoint triangle[] = {{4, 2}, {13, 8}, {4, 14}};
    dc.DrawPolygon(3, triangle, at.x, at.y);
  } else {
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawCircle(at.x + 8, at.y + 8, 6);
    dc.DrawLine(at.x + 2, at.y + 8, at.x + 14, at.y + 8);
    dc.DrawEllipse(at.x + 5, at.y + 2, 6, 13);
  }
}

// A flat, shaded icon button drawn by the program: the toolkit's own button
// keeps a theme's padding around its picture, which leaves a 16-pixel icon no
// room in a 22-pixel button.
class IconButton : public CDrawnButton {
 public:
  IconButton(wxWindow* parent, int id, bool play, wxPoint at)
      : CDrawnButton(parent, id, at, wxSize(kButton, kButton)), play_(play) {
    Bind(wxEVT_PAINT, &IconButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) { SetHot(true, e); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) { SetHot(false, e); });
  }

  void SetIconEnabled(bool enabled) {
    enabled_ = enabled;
    Refresh();
  }
  bool AcceptsFocus() const override { return false; }  // the list keeps the keyboard

 private:
  void SetHot(bool hot, wxMouseEvent& e) {
    e.Skip();
    hot_ = hot;
    Refresh();
  }

  // A light metal shade, brighter under the pointer; pressed, the icon sinks by a pixel.
  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxRect all = GetClientRect();
    const wxColour top = hot_ && enabled_ ? wxColour(0xFF, 0xFF, 0xFF) : wxColour(0xF6, 0xF6, 0xF6);
    const wxColour bottom = IsPressed() ? wxColour(0xC8, 0xC8, 0xC8) : wxColour(0xDC, 0xDC, 0xDC);
    dc.GradientFillLinear(all, IsPressed() ? bottom : top, IsPressed() ? top : bottom, wxSOUTH);
    dc.SetPen(wxPen(wxColour(0xA0, 0xA0, 0xA0)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(all);
    const int sink = IsPressed() ? 1 : 0;
    DrawIcon(dc, wxPoint((all.width - kIcon) / 2 + sink, (all.height - kIcon) / 2 + sink), play_, enabled_);
  }

  const bool play_;
  bool enabled_ = true;
  bool hot_ = false;
};

}  // namespace

CDialogPreview::CDialogPreview(wxWindow* parent, zq::ui::WindowHandle owner)
    : wxPopupWindow(parent, wxBORDER_NONE), m_owner(owner) {
  // No transparent style: the two buttons cover the whole panel.
  zq::ui::KeepInputWhileModal(this);  // the main dialog runs modal
  m_pWeb = new IconButton(this, IDC_BTN_OPEN_WEB, false, wxPoint(0, 0));
  m_pPreview = new IconButton(this, IDC_BTN_PREVIEW, true, wxPoint(kButton, 0));
  SetClientSize(2 * kButton, kButton);
  m_pWeb->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOpenWeb(); });
  m_pPreview->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnPreview(); });
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  // A pop-up stays above every window: leaving it for one opened meanwhile (the
  // web page, the video window) hides it. Back over a row, the list shows it again.
  auto leave = [this](wxMouseEvent& event) {
    event.Skip();
    if (!GetScreenRect().Contains(wxGetMousePosition())) Hide();
  };
  for (wxWindow* window : {static_cast<wxWindow*>(this), m_pWeb, m_pPreview}) window->Bind(wxEVT_LEAVE_WINDOW, leave);
}

void CDialogPreview::SetEnabled(int enabled) {
  m_bEnabled = enabled;
  UpdateIcons();
}

void CDialogPreview::UpdateIcons() {
  for (wxWindow* button : {m_pWeb, m_pPreview}) static_cast<IconButton*>(button)->SetIconEnabled(m_bEnabled != 0);
}

void CDialogPreview::ShowAt(int screen_x, int screen_y) {
  Move(screen_x, screen_y);
  Show();
}

void CDialogPreview::OnPreview() { PostSerial(WM_PREVIEW_PLAY); }
void CDialogPreview::OnOpenWeb() { PostSerial(WM_PREVIEW_OPEN_WEB); }

void CDialogPreview::PostSerial(UINT msg) {
  if (!m_bEnabled) return;
  zq::ui::PostMessage(m_owner, msg, 0, 0, zq::ui::Payload::Make(zq::WideToAnsi(m_strSerial)));
}

}  // namespace tollan
