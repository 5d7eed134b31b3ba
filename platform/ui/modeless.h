// Modeless windows beside a modal dialog. Tollan's main window runs modal; a
// modal GTK window grabs the input of every window in its window group, so a
// modeless top-level window (video window, hover panel, tool dialogs) would
// take no click, key or close request while it runs. Each such window gets a
// window group of its own, in GTK and for the window manager, as a window owned
// by a modal dialog's owner keeps its input on Windows.
//
// Threads: UI thread only.
#pragma once

#include <wx/gdicmn.h>

class wxWindow;

namespace zq::ui {

// window: a top-level window whose native window exists (after Create).
void KeepInputWhileModal(wxWindow* window);

// True when the window has a group of its own (for tests).
bool HasOwnInputGroup(wxWindow* window);

// Asks the window manager to move a mapped top-level window to (x, y), past
// wx's idea of its place. wxGTK loses the place of a window made before the
// program's first window was shown, and the window manager then puts it where
// it likes while wx believes it is where it was asked to be.
void MoveMapped(wxWindow* top_level, const wxPoint& place);

}  // namespace zq::ui
