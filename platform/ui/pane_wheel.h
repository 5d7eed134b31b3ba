// The mouse wheel over a scrolled pane of controls. A person turns the wheel to
// move through the pane; a slider, list or time field under the pointer would
// otherwise take the turn as a new value, unseen until saved. So the wheel
// scrolls the pane wherever the pointer is, and such a control takes the wheel
// only while it has the keyboard focus that the person gave it (a click, Tab or
// the arrows); the focus a window gives its first control when it opens does
// not count. Controls that scroll their own content (report lists, multi-line
// edits) keep the wheel.
//
// Threads: UI thread only.
#pragma once

class wxScrolledWindow;
class wxWindow;

namespace zq::ui {

// One wheel notch moves the pane by a quarter of its client height (width for a
// sideways wheel), at least one pixel. Turns of less than a notch (touchpads)
// add up until they make one.
void ScrollPaneByWheel(wxScrolledWindow* pane);

// control: a window just made on pane (with whatever windows it holds).
void RouteWheelToPane(wxWindow* control, wxScrolledWindow* pane);

}  // namespace zq::ui
