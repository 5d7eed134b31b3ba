// Where a top-level window stands on the screen, as the window manager moves it.
//
// Threads: UI thread only.
#pragma once
#include <functional>

class wxWindow;

namespace zq::ui {

// Calls `configured` on the UI thread each time the window manager reports the
// window moved or sized, for as long as the native window lives. wx's own move
// event comes only when wx's idea of the place changes, and wx takes a place it
// asked for as the place at once: the window manager's later move there (see
// MoveMapped) reaches nobody. top_level: a window whose native window exists.
void OnScreenConfigure(wxWindow* top_level, std::function<void()> configured);

}  // namespace zq::ui
