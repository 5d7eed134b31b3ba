// The floating video window that holds the preview grid. It keeps the grid
// over its whole client area, tells the main dialog where it is (each move
// and size) and that it was closed, and brings a full-screen grid back on a
// double click. Closing only hides it; the main dialog stops the previews.
//
// Threads: UI thread only.
#pragma once
#include <wx/dialog.h>

#include <optional>

#include "platform/ui/message.h"

namespace tollan {

class CWndManager;

class CDialogVideo : public wxDialog {
 public:
  // owner: the main dialog's handle, to which the window posts.
  CDialogVideo(wxWindow* parent, zq::ui::WindowHandle owner);
  ~CDialogVideo() override = default;

  void SetGrid(CWndManager* grid) {
    m_pGrid = grid;
    FitGrid();
  }
  CWndManager* Grid() const { return m_pGrid; }
  // SW_HIDE, SW_SHOW, SW_RESTORE ...; remembered.
  virtual void ShowVideo(int nCmdShow);
  int ShowState() const { return m_nShowState; }
  // Moves the grid over the client area (unless it is in full screen).
  void FitGrid();
  // Double click on the window itself.
  void OnDoubleClick();

 private:
  void PostRect();
  void OnMapped();
  void OnConfigured();
  bool IsPlaced() const;

  CWndManager* m_pGrid = nullptr;
  zq::ui::WindowHandle m_owner;
  int m_nShowState = 0;
  std::optional<wxRect> m_placeGoing;  // asked for at the show, until the window manager has placed the window
  bool m_answerDue = false;            // asked again for it once mapped
  bool m_placeAnswered = false;        // the window manager has placed it (its answer came)
};

}  // namespace tollan
