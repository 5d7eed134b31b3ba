// Where the floating video window opens when the settings hold no usable
// place: beside the main window where a window of the default size fits,
// else the lower right third of the screen.
//
// Plain rectangles (screen pixels, right and bottom exclusive); no window is touched.
#pragma once
#include <vector>

#include "platform/win32/types.h"

namespace tollan {

// A saved rectangle is used when it is at least 100 x 100 (compared as
// unsigned, so an inverted one is not) and at least 100 x 100 of it lies on
// one of the work areas: one saved on a screen since unplugged, or moved off
// every screen, would open where nobody can see or reach it.
bool IsUsableVideoRect(const RECT& rc, const std::vector<RECT>& work_areas);
// The size part of it: at least 100 x 100, wherever it lies.
bool IsSizedVideoRect(const RECT& rc);

struct WindowPlaces {
  RECT main;   // the main window, moved only when that makes room beside it
  RECT video;  // the video window
};

// The video window is one third of the screen wide and high, never less: a
// smaller one is of no use. It opens beside the main window rather than in the
// screen's corner so that it hides none of the device list it is used with. It goes to the right of the main window,
// else to its left; when neither side has room the main window moves sideways as far as that gives the room; else below
// or above it. When no side of the work area holds it, it takes the lower right third of the screen (of the work area,
// when a panel takes part of the screen), over the main window if need be.
WindowPlaces PlaceVideoBesideMain(const RECT& screen, const RECT& work_area, const RECT& main_window);

}  // namespace tollan
