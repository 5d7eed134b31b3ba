// Child windows placed by hand inside a parent, under wxGTK.
//
// Threads: UI thread only.
#pragma once

class wxWindow;

namespace zq::ui {

// Applies the places and sizes just given to the parent (at its present
// position, in the size it was given) and to its shown children, now. GTK
// applies them in the top-level window's next layout pass, but a top-level
// window still waiting for the window manager's answer to a size request
// runs no pass (under openbox such an answer can stay out until the window is
// next moved or sized): children shown for the first time then stay unsized
// and are never painted.
void ApplyChildPlaces(wxWindow* parent);

}  // namespace zq::ui
