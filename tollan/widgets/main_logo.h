// The main window's logo: a picture file drawn at the top-left corner of a
// control, as wide as the control with the picture's aspect kept.
#pragma once
#include <wx/image.h>

#include <string>

class wxTopLevelWindow;
class wxWindow;

namespace tollan {

struct LogoSize {
  int cx = 0;
  int cy = 0;
};

// The drawn size of a picture in a control: the control's width and the
// picture's aspect, or the control's height when that is taller; the whole
// control for a picture without a width (integer arithmetic).
LogoSize FitLogo(int picture_cx, int picture_cy, int control_cx, int control_cy);

class CMainLogo {
 public:
  // Paints into control from now on; a null control paints nothing.
  void Attach(wxWindow* control);
  // Reads the picture again (a missing or unreadable file draws nothing) and repaints.
  void Load(const std::string& path);
  bool IsAttached() const { return m_pControl != nullptr; }
  // The picture's own size and the size it is drawn at now.
  LogoSize PictureSize() const;
  LogoSize DrawnSize() const;

 private:
  void OnPaint();

  wxWindow* m_pControl = nullptr;
  wxImage m_picture;
};

// Gives window the icon in the PNG file at path, at the sizes window managers
// ask for; false (the window unchanged) when the file cannot be read.
bool SetProgramIcon(wxTopLevelWindow& window, const std::string& path);

}  // namespace tollan
