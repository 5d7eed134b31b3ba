// Real input for window tests under Xvfb: pointer and keys through the X
// server's XTest extension (wxUIActionSimulator), the requests a window
// manager sends (close box) as X requests to the window, and the
// requests a person makes of the window manager (move, size, maximise). The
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
// Separate calls stay separate clicks: one at the spot of the last waits until
// the toolkit no longer takes the two for a double click.
void Click(const wxPoint& screen, int button);
void DoubleClick(const wxPoint& screen);
// Presses and releases a key (wx key code) wherever the keyboard goes.
void PressKey(int key_code);

// Presses Tab (at most most_presses times) until target has the keyboard focus;
// true once it has. Runs the UI thread's events meanwhile, inside a modal loop too.
bool TabUntilFocused(const wxWindow* target, int most_presses = 80);

// WM_DELETE_WINDOW to a top-level window, as a window manager's close box sends it.
bool RequestClose(const wxWindow* top_level);

// Requests to the window manager as a pager or wmctrl sends them (EWMH client
// messages to the root window). The window manager decides what happens.
bool WindowManagerRunning();
// Whether the window manager has taken the window on (it set its WM_STATE).
bool WmManages(const wxWindow* top_level);
// Whether a shown top-level window has settled: the window manager has taken it
// on, the toolkit's client size is the one the X server has, past the
// placeholder size (2 x 1) at which wxGTK maps the first window of a program
// before sizing it, and the toolkit's window size counts the frame the window
// manager gave it. Until then the window manager may still place and size it,
// and clicks and measures may miss.
bool Settled(const wxWindow* top_level);
// Moves the window's frame to (x, y) and sizes its client area width x height.
bool WmMoveResize(const wxWindow* top_level, int x, int y, int width, int height);
bool WmMaximize(const wxWindow* top_level, bool maximized);
// The window manager's close of the window (its close box, a taskbar's close).
bool WmClose(const wxWindow* top_level);
// The same for any top-level X window, one the toolkit runs itself (a message box).
bool WmCloseWindowId(unsigned long xid);
// Whether the window manager lists the window as maximised both ways.
bool WmIsMaximized(const wxWindow* top_level);
// The client area of a top-level window as the X server has it, in screen
// coordinates: the truth that the toolkit's own idea of it has to follow.
wxRect XClientRect(const wxWindow* top_level);
// Where the X server has any window's own X window, in screen coordinates.
wxRect XWindowRect(const wxWindow* window);
// A top-level window with the frame the window manager gave it, as the X server
// has it: where a person sees it. The toolkit's own place of a window the window
// manager has just placed can lag behind (seen at 0,0 on a loaded machine).
wxRect XFrameRect(const wxWindow* top_level);

// Saves what the X server shows of a top-level window (frame excluded) as a PNG file.
bool CaptureWindow(const wxWindow* top_level, const std::string& png_path);

}  // namespace zq::testing
