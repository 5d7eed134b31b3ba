/*
 * Judges rectangles for the video window and works out where to put it next to the main window. A
 * usable rectangle shows at least 100 by 100 pixels on a single work area. Placement gives the
 * video a third of the screen each way and tries right, left, right again with the main window
 * shifted, below, above, and last the bottom-right corner, where it may cover the main window.
 * Nothing is moved here: the caller gets both rectangles back.
 */
#include "tollan/main_window/video_window_place.h"

#include <algorithm>

namespace tollan {
namespace {

constexpr int kMinSide = 100;
constexpr int kGap = 8;  // room for the window frames the manager adds

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

RECT At(int left, int top, int width, int height) { return RECT{left, top, left + width, top + height}; }

// Moves start so that [start, start + size) stays within [low, high).
int Clamp(int start, int size, int low, int high) { return std::max(low, std::min(start, high - size)); }

bool Fits(int width, int height) { return width >= kMinSide && height >= kMinSide; }

}  // namespace

bool IsSizedVideoRect(const RECT& rc) {
  return static_cast<uint32_t>(Width(rc)) >= kMinSide && static_cast<uint32_t>(Height(rc)) >= kMinSide;
}

bool IsUsableVideoRect(const RECT& rc, const std::vector<RECT>& work_areas) {
  if (!IsSizedVideoRect(rc)) return false;
  for (const RECT& area : work_areas) {
    // Where the two rectangles do not meet, the difference is zero or negative and Fits refuses
    // it.
    int w = std::min(rc.right, area.right) - std::max(rc.left, area.left);
    int h = std::min(rc.bottom, area.bottom) - std::max(rc.top, area.top);
    if (Fits(w, h)) return true;
  }
  return false;
}

WindowPlaces PlaceVideoBesideMain(const RECT& screen, const RECT& work, const RECT& main_window) {
  WindowPlaces out{main_window, {}};
  const int w = Width(screen) / 3;
  const int h = Height(screen) / 3;
  RECT& main = out.main;
  auto beside_top = [&](int height) { return Clamp(main.top, height, work.top, work.bottom); };
  auto beside_left = [&](int width) { return Clamp(main.left, width, work.left, work.right); };
  const bool tall_enough = Height(work) >= h;
  const bool wide_enough = Width(work) >= w;

  if (tall_enough && work.right - main.right - kGap >= w) {
    out.video = At(main.right + kGap, beside_top(h), w, h);
  } else if (tall_enough && main.left - kGap - work.left >= w) {
    out.video = At(main.left - kGap - w, beside_top(h), w, h);
  } else if (tall_enough && Width(work) >= Width(main) + kGap + w) {
    // Both fit side by side once the main window gives way to the left. With a work area from 0 to
    // 1920, main from 400 to 1640 and w 640, 1240 + 8 + 640 = 1888 fits, so main moves to 1920 -
    // 640 - 8 - 1240 = 32 and the video starts at 1280.
    main = At(work.right - w - kGap - Width(main), main.top, Width(main), Height(main));
    out.video = At(main.right + kGap, beside_top(h), w, h);
  } else if (wide_enough && work.bottom - main.bottom - kGap >= h) {
    out.video = At(beside_left(w), main.bottom + kGap, w, h);
  } else if (wide_enough && main.top - kGap - work.top >= h) {
    out.video = At(beside_left(w), main.top - kGap - h, w, h);
  } else {
    out.video = At(work.right - w, work.bottom - h, w, h);
  }
  return out;
}

}  // namespace tollan
