// Wheel turns for window tests under Xvfb: X buttons 4 (away from the person)
// and 5 (toward the person) through the X server's XTest extension, as a
// mouse's wheel sends them (and as xdotool click 4/5 does).
//
// Threads: UI thread only.
#pragma once
#include <wx/gdicmn.h>

class wxWindow;

namespace zq::testing {

// Moves the pointer to the screen point and turns the wheel by notches:
// positive away from the person (scrolls up), negative toward them.
bool TurnWheel(const wxPoint& screen, int notches);

// Whether the toolkit's keyboard focus is on the control or on a part of it (a
// list's button), where a wheel-taking control has it.
bool HasToolkitFocus(const wxWindow* control);

}  // namespace zq::testing
