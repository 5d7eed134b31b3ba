// What a host window offers the control for full screen: a top-level window
// without border over the whole monitor that holds the control's window,
// handed back as a registered window surface. The host forwards that window's
// mouse messages to the control as 0x600 (move), 0x601 (left down), 0x602
// (left up), 0x603 (double click) and 0x60A (wheel).
//
// Threads: called on the control's apartment thread (the host's UI thread).
#pragma once

#include "platform/win32/types.h"

namespace silvang {

class IFullScreenSite {
 public:
  // The new window's surface handle, 0 when none can be made.
  virtual HWND CreateFullScreenWindow(HWND control) = 0;
  virtual void DestroyFullScreenWindow(HWND window) = 0;
  // The control's own window is hidden while the full-screen window shows the picture.
  virtual void ShowControlWindow(HWND control, bool show) = 0;
  // The playback bar goes along the bottom of the window that now shows the picture.
  virtual void MoveControlBars(HWND window) = 0;

 protected:
  ~IFullScreenSite() = default;
};

}  // namespace silvang
