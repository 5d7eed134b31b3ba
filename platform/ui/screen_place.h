// Where a top-level window stands on the screen, as the window manager moves it.
//
// Threads: UI thread only.
#pragma once
#include <wx/gdicmn.h>

#include <functional>

class wxWindow;

namespace zq::ui {

// Calls `configured` on the UI thread each time the window manager reports the
// window moved or sized, for as long as the native window lives. wx's own move
// event comes only when wx's idea of the place changes, and wx takes a place it
// asked for as the place at once: the window manager's later move there (see
// MoveMapped) reaches nobody. top_level: a window whose native window exists.
void OnScreenConfigure(wxWindow* top_level, std::function<void()> configured);

// Calls `mapped` on the UI thread each time the window manager has mapped the
// window (shown it on the screen, placed and framed), for as long as the native
// window lives. The window manager's own placement has then been reported.
void OnScreenMapped(wxWindow* top_level, std::function<void()> mapped);

// The window's outer rectangle on the screen, the window manager's frame
// included, as the X server has it now. wx's idea of it can be off by the frame
// (it takes some configure reports for the frame's place when they give the
// client's) until the next move. A window not shown yet: wx's idea.
wxRect FrameRectOnScreen(const wxWindow* top_level);

// The window's client size as the X server has it now; a window not shown yet:
// wx's idea. Until the toolkit's size has reached the screen (a first window
// is mapped at a placeholder size), it differs from wx's.
wxSize ClientSizeOnScreen(const wxWindow* top_level);

}  // namespace zq::ui
