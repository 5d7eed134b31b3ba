#include "tollan/live/dialog_preview.h"

#include <wx/bmpbuttn.h>
#include <wx/dcmemory.h>

#include "platform/codepage.h"
#include "platform/ui/modeless.h"
#include "tollan/live/live_messages.h"

namespace tollan {
namespace {

constexpr int kButton = 22;  // pixels, about 15 dialog units
constexpr int kIcon = 16;

// The two icons, drawn once: a play triangle and a globe; grey when disabled.
wxBitmap DrawIcon(bool play, bool enabled) {
  wxBitmap bitmap(kIcon, kIcon, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxColour(0xF0, 0xF0, 0xF0)));
  dc.Clear();
  wxColour ink = !enabled ? wxColour(0x90, 0x90, 0x90) : play ? wxColour(0x20, 0xA0, 0x30) : wxColour(0x20, 0x60, 0xC0);
  dc.SetPen(wxPen(ink, 2));
  if (play) {
    dc.SetBrush(wxBrush(ink));
    wxPoint triangle[] = {{4, 2}, {13, 8}, {4, 14}};
    dc.DrawPolygon(3, triangle);
  } else {
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawCircle(8, 8, 6);
    dc.DrawLine(2, 8, 14, 8);
    dc.DrawEllipse(5, 2, 6, 13);
  }
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

}  // namespace

CDialogPreview::CDialogPreview(wxWindow* parent, zq::ui::WindowHandle owner)
    : wxPopupWindow(parent, wxBORDER_NONE), m_owner(owner) {
  // No transparent style: the two buttons cover the whole panel.
  zq::ui::KeepInputWhileModal(this);  // the main dialog runs modal
  m_pWeb = new wxBitmapButton(this, IDC_BTN_OPEN_WEB, DrawIcon(false, true), wxPoint(0, 0), wxSize(kButton, kButton));
  m_pPreview =
      new wxBitmapButton(this, IDC_BTN_PREVIEW, DrawIcon(true, true), wxPoint(kButton, 0), wxSize(kButton, kButton));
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
  for (wxWindow* window : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(m_pWeb),
                           static_cast<wxWindow*>(m_pPreview)})
    window->Bind(wxEVT_LEAVE_WINDOW, leave);
}

void CDialogPreview::SetEnabled(int enabled) {
  m_bEnabled = enabled;
  UpdateIcons();
}

void CDialogPreview::UpdateIcons() {
  bool on = m_bEnabled != 0;
  m_pWeb->SetBitmap(DrawIcon(false, on));
  m_pPreview->SetBitmap(DrawIcon(true, on));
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
