// A button the program draws itself (flat, shaded or iconic), on the press
// rules of a push button: pressed while the left button, gone down over it,
// is held; let go over it, that is a click, a wxEVT_BUTTON with its id.
//
// Threads: UI thread only.
#pragma once
#include <wx/control.h>

namespace tollan {

class CDrawnButton : public wxControl {
 public:
  CDrawnButton(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);

 protected:
  bool IsPressed() const { return m_bPressed; }
  // A click: sends wxEVT_BUTTON as the toolkit's own button would.
  void Press();

 private:
  bool m_bPressed = false;
};

}  // namespace tollan
