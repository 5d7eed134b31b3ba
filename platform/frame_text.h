// Text drawn into a B, G, R, X frame: the titles and status texts that the
// software presenters put over a picture before handing it to the window.
#pragma once
#include <cstdint>
#include <string>

namespace zq {

struct FrameTextStyle {
  double pixelSize = 14;   // the font's em size in pixels
  uint8_t red = 255, green = 255, blue = 255;
  bool bold = false;
  std::string family = "Sans";
};

// Draws UTF-8 text with the top left of its line box at (x, y), clipped to the
// frame. stride is the bytes of a row (a multiple of 4, at least width * 4).
// Returns the advance width of the text in pixels, or -1 when the frame or
// the text cannot be drawn (bad geometry, text not UTF-8).
int DrawFrameText(uint8_t* pixels, int width, int height, int stride, int x, int y,
                  const std::string& text, const FrameTextStyle& style = {});

// The advance width and the line height the text would take, in pixels;
// false when it cannot be measured.
bool MeasureFrameText(const std::string& text, const FrameTextStyle& style, int* width, int* lineHeight);

}  // namespace zq
