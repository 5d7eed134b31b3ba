#include "tollan/widgets/main_logo.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/window.h>

#include "platform/paths.h"

namespace tollan {

LogoSize FitLogo(int picture_cx, int picture_cy, int control_cx, int control_cy) {
  if (picture_cx <= 0) return {control_cx, control_cy};
  LogoSize size{control_cx, picture_cy * control_cx / picture_cx};
  if (size.cy > control_cy && picture_cy > 0) size = {picture_cx * control_cy / picture_cy, control_cy};
  return size;
}

void CMainLogo::Attach(wxWindow* control) {
  if (control == nullptr || m_pControl == control) return;
  m_pControl = control;
  control->SetBackgroundStyle(wxBG_STYLE_PAINT);
  control->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { OnPaint(); });
}

void CMainLogo::Load(const std::string& path) {
  m_picture = wxImage();
  if (zq::PathExists(path)) {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    wxLogNull quiet;  // an unreadable file just draws nothing
    // The path is UTF-8, not in the C library's locale.
    m_picture.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  }
  if (m_pControl != nullptr) m_pControl->Refresh();
}

LogoSize CMainLogo::PictureSize() const {
  return m_picture.IsOk() ? LogoSize{m_picture.GetWidth(), m_picture.GetHeight()} : LogoSize{};
}

LogoSize CMainLogo::DrawnSize() const {
  if (m_pControl == nullptr) return {};
  const wxSize client = m_pControl->GetClientSize();
  const LogoSize picture = PictureSize();
  return FitLogo(picture.cx, picture.cy, client.x, client.y);
}

void CMainLogo::OnPaint() {
  wxPaintDC dc(m_pControl);
  const wxWindow* parent = m_pControl->GetParent();
  dc.SetBackground(wxBrush(parent != nullptr ? parent->GetBackgroundColour() : m_pControl->GetBackgroundColour()));
  dc.Clear();
  const LogoSize size = DrawnSize();
  if (!m_picture.IsOk() || size.cx <= 0 || size.cy <= 0) return;
  dc.DrawBitmap(wxBitmap(m_picture.Scale(size.cx, size.cy, wxIMAGE_QUALITY_HIGH)), 0, 0, true);
}

}  // namespace tollan
