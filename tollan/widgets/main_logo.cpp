/*
 * Loads PNG files through one helper for two uses: a logo painted into a control, and a window's
 * icons. CMainLogo keeps the picture at full size and fits it to the control at each paint, so
 * Attach and Load may come in either order and a resized control needs no new load.
 */
#include "tollan/widgets/main_logo.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "platform/paths.h"

namespace tollan {

LogoSize FitLogo(int picture_cx, int picture_cy, int control_cx, int control_cy) {
  if (picture_cx <= 0) return {control_cx, control_cy};
  LogoSize size{control_cx, picture_cy * control_cx / picture_cx};
  // A 300 x 100 picture in a 150 x 40 control first gets 150 x 50, too tall, and so becomes 120 x
  // 40.
  if (size.cy > control_cy && picture_cy > 0) size = {picture_cx * control_cy / picture_cy, control_cy};
  return size;
}

void CMainLogo::Attach(wxWindow* control) {
  if (control == nullptr || m_pControl == control) return;
  m_pControl = control;
  control->SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The handler holds this, so the logo must outlive the control's last paint.
  control->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { OnPaint(); });
}

namespace {
// A missing or unreadable file gives an empty picture.
wxImage LoadPng(const std::string& path) {
  wxImage picture;
  if (!zq::PathExists(path)) return picture;
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  // Keeps wxWidgets from reporting an unreadable file until the function returns.
  wxLogNull quiet;
  // The path is UTF-8, not in the C library's locale.
  picture.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  return picture;
}
}  // namespace

void CMainLogo::Load(const std::string& path) {
  m_picture = LoadPng(path);
  if (m_pControl != nullptr) m_pControl->Refresh();
}

bool SetProgramIcon(wxTopLevelWindow& window, const std::string& path) {
  const wxImage picture = LoadPng(path);
  if (!picture.IsOk()) return false;
  wxIconBundle icons;
  for (int size : {16, 24, 32, 48, 64}) {
    wxIcon icon;
    // Each icon is stretched to a square, whatever the picture's aspect.
    icon.CopyFromBitmap(wxBitmap(picture.Scale(size, size, wxIMAGE_QUALITY_HIGH)));
    icons.AddIcon(icon);
  }
  window.SetIcons(icons);
  return true;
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
  // A paint handler must create its wxPaintDC even when there is no picture to draw.
  wxPaintDC dc(m_pControl);
  const wxWindow* parent = m_pControl->GetParent();
  dc.SetBackground(wxBrush(parent != nullptr ? parent->GetBackgroundColour() : m_pControl->GetBackgroundColour()));
  dc.Clear();
  const LogoSize size = DrawnSize();
  if (!m_picture.IsOk() || size.cx <= 0 || size.cy <= 0) return;
  dc.DrawBitmap(wxBitmap(m_picture.Scale(size.cx, size.cy, wxIMAGE_QUALITY_HIGH)), 0, 0, true);
}

}  // namespace tollan
