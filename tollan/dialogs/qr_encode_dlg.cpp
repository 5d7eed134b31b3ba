/*
 * Shows one text as a QR Code in a small window and offers to copy it or have its label printed.
 * ShowText stores the caption and builds the image, and later paints draw from that image, as does
 * the copy. Printing is not done here: OnPrint posts the caption to the owner window.
 */
#include "tollan/dialogs/qr_encode_dlg.h"

#include <wx/dcclient.h>

#include "platform/codepage.h"
#include "platform/ui/clipboard_image.h"
#include "tollan/dialogs/print_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

using zq::ui::Kind;

const zq::ui::ControlSpec kControls[] = {
    {IDC_QR_EDIT_CAPTION, Kind::Edit, {0, 0, 200, 24}, zq::ui::WS_VISIBLE | zq::ui::WS_DISABLED | zq::ui::ES_CENTER},
    {IDC_QR_FRAME, Kind::Panel, {20, 8, 160, 160}, zq::ui::WS_VISIBLE | zq::ui::WS_BORDER},
    {IDC_QR_BTN_COPY, Kind::Button, {8, 176, 90, 28}, zq::ui::WS_VISIBLE},
    {IDC_QR_BTN_PRINT, Kind::Button, {102, 176, 90, 28}, zq::ui::WS_VISIBLE},
};
const zq::ui::DialogSpec kSpec{IDD_QR_ENCODE_DIALOG, L"", 200, 212, kControls, false, true, false, true};
const zq::ui::TemplateRegistrar kRegistrar(kSpec);

}  // namespace

CQR_EncodeDlg::CQR_EncodeDlg(wxWindow* parent, zq::ui::WindowHandle owner)
    : zq::ui::Dialog(IDD_QR_ENCODE_DIALOG, parent), m_owner(owner) {
  OnCommandId(IDC_QR_BTN_COPY, [this] { OnCopy(); });
  OnCommandId(IDC_QR_BTN_PRINT, [this] { OnPrint(); });
}

void CQR_EncodeDlg::OnWindowBuilt() {
  if (wxWindow* frame = GetItem(IDC_QR_FRAME)) {
    // PaintFrame covers the frame itself, so the system need not erase it first, which would
    // flicker.
    frame->SetBackgroundStyle(wxBG_STYLE_PAINT);
    frame->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { PaintFrame(); });
  }
}

BOOL CQR_EncodeDlg::OnInitDialog() {
  ShowItem(IDC_QR_EDIT_CAPTION, m_bCompact ? SW_SHOW : SW_HIDE);
  // The compact form drops the buttons and centres the frame below the caption. With the
  // template's sizes, x becomes (200 - 160) / 2 = 20 and y becomes 24 + 3 = 27.
  if (m_bCompact) {
    ShowItem(IDC_QR_BTN_COPY, SW_HIDE);
    ShowItem(IDC_QR_BTN_PRINT, SW_HIDE);
    zq::ui::Rect frame = GetItemRect(IDC_QR_FRAME);
    zq::ui::Rect caption = GetItemRect(IDC_QR_EDIT_CAPTION);
    frame.x = (GetClientSize().x - frame.cx) / 2;
    frame.y = caption.cy + 3;
    MoveItem(IDC_QR_FRAME, frame);
  }
  SetItemText(IDC_QR_BTN_COPY, LangText("COPY_QR"_key));
  SetItemText(IDC_QR_BTN_PRINT, LangText("PRINT_QR"_key));
  return TRUE;
}

// The caption is set even while its edit is hidden, because OnPrint reads it back from there. A
// text that cannot be encoded leaves the frame blank after the repaint.
void CQR_EncodeDlg::ShowText(const std::wstring& caption, const std::wstring& text) {
  SetItemText(IDC_QR_EDIT_CAPTION, caption);
  m_qr.Build(text);
  RepaintItem(IDC_QR_FRAME);
}

// GTK draws only from paint events, so the frame paints the current image each time.
void CQR_EncodeDlg::PaintFrame() {
  wxWindow* frame = GetItem(IDC_QR_FRAME);
  wxPaintDC dc(frame);
  DrawFrame(dc, frame->GetClientSize(), frame->GetBackgroundColour());
}

// The smaller side sets the square, so the code keeps its shape in a frame that is not square.
void CQR_EncodeDlg::DrawFrame(wxDC& dc, const wxSize& size, const wxColour& background) const {
  if (m_qr.Ok()) {
    DrawQrImage(dc, m_qr, 0, 0, std::min(size.x, size.y));
    return;
  }
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(background));
  dc.DrawRectangle(0, 0, size.x, size.y);
}

void CQR_EncodeDlg::OnCopy() {
  if (!m_qr.Ok()) return;  // the frame shows no code, so there is none to copy
  // The failure is told in the person's language: no memory block is asked of
  // the system here, so there is no "GlobalAlloc" to name.
  if (!zq::ui::SetClipboardDib(m_qr.ToDib(kCopyStretch))) {
    zq::ui::MessageBox(this, LangText("QR_IMAGE_FAILED"_key), L"", zq::ui::MB_ICONWARNING);
  }
}

// Posted, not sent, so this handler returns before the owner acts. The caption must therefore be
// the P2P identifier for the owner to find the device.
void CQR_EncodeDlg::OnPrint() {
  zq::ui::PostMessage(m_owner, WM_QR_PRINT, 0, 0,
                      zq::ui::Payload::Make(zq::WideToAnsi(GetItemText(IDC_QR_EDIT_CAPTION))));
}

}  // namespace tollan
