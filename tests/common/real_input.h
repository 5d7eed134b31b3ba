// Real input for window tests under Xvfb: pointer and keys through the X
// server's XTest extension (wxUIActionSimulator), and the requests a window
// manager sends (close box, border drag) as X requests to the window. The
// toolkit sees them exactly as it sees a person's input, grabs included.
//
// Threads: UI thread only.
#pragma once
#include <wx/gdicmn.h>

#include <string>

class wxWindow;

namespace zq::testing {

// Screen point at the centre of a window.
wxPoint CentreOf(const wxWindow* window);

// Moves the pointer there and presses and releases a button (wxMOUSE_BTN_*).
void Click(const wxPoint& screen, int button);
void DoubleClick(const wxPoint& screen);
// Presses and releases a key (wx key code) wherever the keyboard goes.
void PressKey(int key_code);

// WM_DELETE_WINDOW to a top-level window, as a window manager's close box sends it.
bool RequestClose(const wxWindow* top_level);
// Resizes a top-level window's X window, as a window manager does on a border drag.
bool ResizeFromOutside(const wxWindow* top_level, int width, int height);

// Saves what the X server shows of a top-level window (frame excluded) as a PNG file.
bool CaptureWindow(const wxWindow* top_level, const std::string& png_path);

}  // namespace zq::testing
