// What the control draws over its window's frames: the page's title and status
// icons after each picture, and the status painting of a window that shows no
// picture ("Loading...", "Connecting..."). Frames are B, G, R, X rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace silvang {

struct TitleOverlay {
  std::string title;
  int x = 0;
  int y = 0;
  int show = 0;
  unsigned icons = 0;  // bit i shows status icon i (bits 0..9)
  int iconY = 0;
};

constexpr int kStatusIcons = 10;
constexpr int kStatusIconSize = 16;
constexpr int kTitleLineStep = 20;  // pixels between title lines and between icons

// The title in red, one line per piece that ends with "\r\n" (text after the
// last one is not drawn), then the icons of the set bits from x 0.
void DrawTitleAndIcons(uint8_t* frame, int width, int height, const TitleOverlay& overlay);

// The page's title as the control keeps it, at most `most` bytes of UTF-8:
// the lines (pieces that end with "\r\n") that fit whole, and of the first
// that does not, the characters that fit with its "\r\n", so that it is still
// drawn; no character is cut. Text after the last "\r\n" (not drawn) is kept
// while it fits.
std::string BoundTitle(const std::string& text, size_t most);

// The status painting: a black frame; state 1 writes "Loading..." and state 12
// "Connecting..." at the middle of the window. Empty for sizes not above 0.
std::vector<uint8_t> StatusFrame(int state, int width, int height);

// The version object's window: a framed rectangle (black frame on white) with
// "ATL 8.0 : CUpdateVersionAtl" centred, its baseline at the middle. Empty for
// sizes not above 0.
std::vector<uint8_t> VersionFrame(int width, int height);

}  // namespace silvang
