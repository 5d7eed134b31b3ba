// Whether a title drawn into a window frame shows the text's own glyphs: the
// red ink of the frame against the same text laid out by pango directly (with
// its font fallback), red on black. Frames are B, G, R, X rows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zq_test {

// One byte per pixel, 1 where strong red ink lies.
struct InkMask {
  int width = 0, height = 0;
  std::vector<uint8_t> on;
};

// The red ink of the frame's rectangle (x, y, w, h) over a dark picture.
InkMask RedInk(const std::vector<uint8_t>& frame, int frameWidth, int x, int y, int w, int h);

// The text as pango shows it in "Sans" of pixelSize pixels; *unknownGlyphs is
// the count of its characters that no installed font has (drawn as boxes).
InkMask PangoRedText(const std::string& text, double pixelSize, int* unknownGlyphs);

// The share of pixels that differ once both masks are cut to their inked
// bounding boxes; 1 when either holds no ink or the boxes' sizes differ by
// more than a pixel.
double InkDifference(const InkMask& a, const InkMask& b);

}  // namespace zq_test
