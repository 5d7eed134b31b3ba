/*
 * Paints text and icons into 4-byte pixel frames: over a caller's finished picture, or into a new
 * frame that stands in for one. Title lines are found by their "\r\n" both when the title is
 * trimmed and when it is drawn, so BoundTitle must put a break back on a line it cuts. The
 * functions share constants but no state.
 */
#include "silvang/render/title_overlay.h"

#include <cstring>

#include "platform/frame_text.h"

namespace silvang {

namespace {
constexpr double kTextPixels = 16;  // the window's default font

// The status icons' colours (B, G, R): one distinct mark per bit.
constexpr uint8_t kIconColours[kStatusIcons][3] = {
    {0, 0, 230},   {0, 200, 0},   {230, 120, 0}, {0, 200, 230}, {200, 0, 200},
    {0, 120, 255}, {230, 230, 0}, {120, 0, 160}, {90, 90, 90},  {255, 255, 255},
};

// Clipped pixel by pixel, so an icon may hang over any side of the frame. A one-pixel dark edge
// keeps the mark visible on a picture of its own colour.
void DrawIcon(uint8_t* frame, int width, int height, int left, int top, const uint8_t* bgr) {
  for (int y = 0; y < kStatusIconSize; ++y) {
    const int fy = top + y;
    if (fy < 0 || fy >= height) continue;
    for (int x = 0; x < kStatusIconSize; ++x) {
      const int fx = left + x;
      if (fx < 0 || fx >= width) continue;
      const bool edge = x == 0 || y == 0 || x == kStatusIconSize - 1 || y == kStatusIconSize - 1;
      uint8_t* p = frame + (static_cast<size_t>(fy) * width + fx) * 4;
      for (int c = 0; c < 3; ++c) p[c] = edge ? 40 : bgr[c];
      p[3] = 0;
    }
  }
}
}  // namespace

// With most 8, "ab\r\ncdef\r\n" keeps its first 4 bytes; the next piece needs 6 and has room for
// 4, so it becomes "cd\r\n".
std::string BoundTitle(const std::string& text, size_t most) {
  if (text.size() <= most) return text;
  std::string kept;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find("\r\n", from);
    const bool line = end != std::string::npos;
    const size_t size = (line ? end + 2 : text.size()) - from;
    if (kept.size() + size <= most) {
      kept.append(text, from, size);
      from += size;
      continue;
    }
    // The first piece that does not fit: a line keeps room for its break.
    const size_t room = most - kept.size();
    // Not even the break fits, so the line is dropped whole.
    if (line && room < 2) break;
    // text[cut] is the first byte left out. While it is an inner byte of a UTF-8 character, the
    // cut moves back to that character's start.
    size_t cut = from + room - (line ? 2 : 0);
    while (cut > from && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a character's inner byte
    kept.append(text, from, cut - from);
    if (line) kept += "\r\n";
    break;
  }
  return kept;
}

void DrawTitleAndIcons(uint8_t* frame, int width, int height, const TitleOverlay& o) {
  if (!frame || width <= 0 || height <= 0) return;
  if (o.show) {
    zq::FrameTextStyle red;
    red.pixelSize = kTextPixels;
    red.green = red.blue = 0;
    size_t from = 0;
    for (int line = 0;; ++line) {
      const size_t end = o.title.find("\r\n", from);
      if (end == std::string::npos) break;
      zq::DrawFrameText(frame, width, height, width * 4, o.x, o.y + kTitleLineStep * line,
                        o.title.substr(from, end - from), red);
      from = end + 2;
    }
  }
  // x moves on only for icons drawn, so they close up to the left: bits 0 and 3 alone stand at x 0
  // and 20.
  int x = 0;
  for (int bit = 0; bit < kStatusIcons; ++bit) {
    if (!(o.icons & (1u << bit))) continue;
    DrawIcon(frame, width, height, x, o.iconY, kIconColours[bit]);
    x += kTitleLineStep;
  }
}

std::vector<uint8_t> StatusFrame(int state, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4, 0);
  // Any other state leaves the frame plain black.
  const char* text = state == 1 ? "Loading..." : state == 12 ? "Connecting..." : nullptr;
  if (text) {
    zq::FrameTextStyle green;  // 0x50FF50
    green.pixelSize = kTextPixels;
    green.red = green.blue = 0x50;
    green.green = 0xFF;
    zq::DrawFrameText(frame.data(), width, height, width * 4, width / 2 - (state == 1 ? 40 : 60), height / 2, text,
                      green);
  }
  return frame;
}

std::vector<uint8_t> VersionFrame(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4, 0xFF);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
        std::memset(&frame[(static_cast<size_t>(y) * width + x) * 4], 0, 3);
  const std::string text = "ATL 8.0 : CUpdateVersionAtl";
  zq::FrameTextStyle black;
  black.pixelSize = kTextPixels;
  black.red = black.green = black.blue = 0;
  // DrawFrameText takes the top of the line box here: in a window 100 high with a line of 20, the
  // top is 50 - 16 = 34 and the baseline 50. If the text cannot be measured, the empty box is
  // returned.
  int w = 0, line = 0;
  if (!zq::MeasureFrameText(text, black, &w, &line)) return frame;
  // Centred on x; the baseline (about four fifths down the line box) on the middle row.
  zq::DrawFrameText(frame.data(), width, height, width * 4, width / 2 - w / 2, height / 2 - line * 4 / 5, text, black);
  return frame;
}

}  // namespace silvang
