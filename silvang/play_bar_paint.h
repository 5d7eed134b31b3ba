// Draws the playback bar with the control's own artwork: the background
// strip, the bitmap buttons (one glyph per role; pressed and hover shades),
// the speed and time texts and the seek thumb on its track, at the places of
// the bar's dialog table and CPlayControl's geometry.
//
// Threads: the window thread (a wxDC).
#pragma once

#include <string>

#include "silvang/play_control.h"

class wxDC;

namespace silvang {

struct BarLook {
  int width = 640;
  int pos = 0, total = 0;
  bool soundOn = false;
  std::string speedText;
  int pressedId = 0, hoverId = 0;
};

enum class ButtonLook { kNormal, kPressed, kHover };

// Pixels of a dialog-unit rectangle (the dialog's font "Arial" 8).
BarRect DialogToPixels(const BarRect& du);
void PaintPlayBar(wxDC& dc, const BarLook& look);
// The pieces: the strip with its track and progress; one button (the thumb
// too) in its rectangle; a text in the bar's text colours (speed or time).
void PaintBarBackground(wxDC& dc, int width, int pos, int total);
void PaintBarButton(wxDC& dc, int id, const BarRect& r, ButtonLook look, bool soundOn);
void PaintBarText(wxDC& dc, int id, const std::string& text, int x, int y);

}  // namespace silvang
