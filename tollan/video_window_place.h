// Where the floating video window opens when the settings hold no usable
// place: beside the main window, on the screen, never over its buttons.
//
// Plain rectangles (screen pixels, right and bottom exclusive); no window is touched.
#pragma once
#include <vector>

#include "platform/win32/types.h"

namespace tollan {

// A saved rectangle is used when it is at least 100 x 100 (compared as
// unsigned, so an inverted one is not) and at least 100 x 100 of it lies on
// one of the work areas.
bool IsUsableVideoRect(const RECT& rc, const std::vector<RECT>& work_areas);

struct WindowPlaces {
  RECT main;   // the main window, moved only when that makes room beside it
  RECT video;  // the video window
};

// The video window is one third of the work area wide and high (at least
// 100 x 100). It goes to the right of the main window, else to its left;
// when neither side has room the main window moves sideways as far as that
// gives the room; else above or below it; else into the largest free strip
// beside it; a screen too small for any of that gets the lower right corner.
WindowPlaces PlaceVideoBesideMain(const RECT& work_area, const RECT& main_window);

}  // namespace tollan
