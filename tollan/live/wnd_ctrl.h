// One cell of the preview grid: a black window with a two-pixel frame (red
// while selected) around the video child its player draws into. The cell's
// caption marks it occupied by a preview session. Presses on the edges send
// PTZ directions, a vertical drag or the wheel zooms, a right click opens the
// cell menu, a double click toggles full screen.
//
// Threads: UI thread only (the player draws through the child's surface).
#pragma once
#include <wx/timer.h>
#include <wx/window.h>

#include <deque>
#include <string>

#include "platform/win32/types.h"

namespace zq::ui {
class CVideoPanel;
}

namespace tollan {

class CWndManager;
using zq::ui::CVideoPanel;

class CWndCtrl : public wxWindow {
 public:
  CWndCtrl(int index, CWndManager* owner);
  ~CWndCtrl() override;

  int Index() const { return m_nIndex; }
  int GetPlayerId() const { return m_nPlayerId; }
  CVideoPanel* VideoChild() const { return m_pVideo; }

  void SetText(const wchar_t* text);  // null clears
  const std::wstring& GetText() const { return m_strCaption; }

  void DrawBorder(BOOL selected);

  // Mouse steps of the gestures, in cell client coordinates (tests call them too).
  void OnPressAt(int x, int y);
  void OnMoveAt(int x, int y);
  void OnRelease();
  void OnWheel(int delta);
  bool WheelStopPending() const { return m_wheelStop.IsRunning(); }
  size_t WheelNotchesWaiting() const { return m_wheelQueue.size(); }

 private:
  void OnMouse(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void SetZoneCursor(int cursor_id);
  void PostPtz(int code);
  void StartWheelZoom(bool in);

  int m_nIndex;
  CWndManager* m_pOwner;
  std::wstring m_strCaption;
  CVideoPanel* m_pVideo = nullptr;
  int m_nPlayerId = 0;
  bool m_bButtonDown = false;
  bool m_bZoomSent = false;
  int m_nDownY = 0;
  wxTimer m_wheelStop;            // one-shot: the stop code one second after a notch's zoom
  std::deque<bool> m_wheelQueue;  // notches waiting for the one before to end (true: zoom in)
};

}  // namespace tollan
