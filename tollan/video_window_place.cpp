/*
 * Tests a saved video rectangle against the work areas, and works out a new place when asked.
 * PlaceVideoBesideMain tries its positions in a fixed order and returns at the first that fits, so
 * each later branch relies on the earlier ones having failed. Both functions are plain arithmetic
 * on their arguments.
 */
#include "tollan/video_window_place.h"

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

bool IsUsableVideoRect(const RECT& rc, const std::vector<RECT>& work_areas) {
  // A negative side wraps to a huge value and passes here; the signed overlap below then turns the
  // inverted rectangle away.
  if (static_cast<uint32_t>(Width(rc)) < kMinSide || static_cast<uint32_t>(Height(rc)) < kMinSide) return false;
  for (const RECT& area : work_areas) {
    // The overlap is taken per area and not summed: 1850 to 2250 on an area ending at 1920 leaves
    // 70, too little.
    int w = std::min(rc.right, area.right) - std::max(rc.left, area.left);
    int h = std::min(rc.bottom, area.bottom) - std::max(rc.top, area.top);
    if (Fits(w, h)) return true;
  }
  return false;
}

WindowPlaces PlaceVideoBesideMain(const RECT& work, const RECT& main_window) {
  WindowPlaces out{main_window, {}};
  const int w = std::max(kMinSide, Width(work) / 3);
  const int h = std::max(kMinSide, Height(work) / 3);
  RECT& main = out.main;
  auto beside_top = [&](int height) { return Clamp(main.top, height, work.top, work.bottom); };
  auto beside_left = [&](int width) { return Clamp(main.left, width, work.left, work.right); };

  if (work.right - main.right - kGap >= w) {
    out.video = At(main.right + kGap, beside_top(h), w, h);
    return out;
  }
  if (main.left - kGap - work.left >= w) {
    out.video = At(main.left - kGap - w, beside_top(h), w, h);
    return out;
  }
  // With work 0 to 1920, w 640 and main 400 to 1400, neither side has room, but 1920 >= 1000 + 8 +
  // 640: main moves to 272 and the video starts at 1280.
  if (Width(work) >= Width(main) + kGap + w) {
    int left = work.right - w - kGap - Width(main);
    main = At(left, main.top, Width(main), Height(main));
    out.video = At(main.right + kGap, beside_top(h), w, h);
    return out;
  }
  if (work.bottom - main.bottom - kGap >= h) {
    out.video = At(beside_left(w), main.bottom + kGap, w, h);
    return out;
  }
  if (main.top - kGap - work.top >= h) {
    out.video = At(beside_left(w), main.top - kGap - h, w, h);
    return out;
  }
  // The largest free strip, if one can hold a usable window.
  const RECT strips[] = {
      {main.right + kGap, work.top, work.right, work.bottom},
      {work.left, work.top, main.left - kGap, work.bottom},
      {work.left, main.bottom + kGap, work.right, work.bottom},
      {work.left, work.top, work.right, main.top - kGap},
  };
  const RECT* best = nullptr;
  long best_area = 0;
  // Strips are ranked by the window they could hold, not by their own area; on a tie the earlier
  // one stays.
  for (const RECT& s : strips) {
    int sw = std::min(w, Width(s)), sh = std::min(h, Height(s));
    if (Fits(sw, sh) && static_cast<long>(sw) * sh > best_area) {
      best = &s;
      best_area = static_cast<long>(sw) * sh;
    }
  }
  if (best != nullptr) {
    int sw = std::min(w, Width(*best)), sh = std::min(h, Height(*best));
    // In the left strip the clamp pulls the start back until the window ends kGap before main.
    out.video =
        At(Clamp(main.right + kGap, sw, best->left, best->right), Clamp(main.top, sh, best->top, best->bottom), sw, sh);
    return out;
  }
  // Last resort: this may cover the main window.
  out.video = RECT{work.right - w, work.bottom - h, work.right, work.bottom};
  return out;
}

}  // namespace tollan
