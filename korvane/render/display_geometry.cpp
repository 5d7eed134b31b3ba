/*
 * Works out the rectangles a picture is scaled from and to, keeping no state; results are relative
 * to the given area, so a caller with an offset area must shift the destination itself.
 */
#include "korvane/render/display_geometry.h"

#include <algorithm>

namespace korvane {

namespace {
LONG EvenUp(LONG v) { return (v + 1) & ~LONG(1); }
LONG EvenDown(LONG v) { return v & ~LONG(1); }
LONG OddIn(LONG v) { return (v & 1) ? v - 1 : v; }
}  // namespace

RECT DestinationRect(int clientW, int clientH, int videoW, int videoH, bool fullFill) {
  RECT r{0, 0, clientW, clientH};
  // An unknown video size fills the area, which also avoids dividing by zero.
  if (!fullFill && videoW > 0 && videoH > 0) {
    const double aspect = double(videoW) / videoH;
    if (clientW > clientH * aspect) {
      const LONG w = static_cast<LONG>(clientH * aspect);
      r.left += (clientW - w) / 2;
      r.right = r.left + w;
    } else {
      const LONG h = static_cast<LONG>(clientW / aspect);
      const LONG t = r.top + (clientH - h) / 2;
      // Rounding inward: a 2:1 picture in 500 x 400 has h 250 and t 75, giving rows 76 to 324.
      r.top = EvenUp(t);
      r.bottom = EvenDown(t + h);
    }
  }
  r.left = OddIn(r.left);
  r.top = OddIn(r.top);
  r.right = OddIn(r.right);
  r.bottom = OddIn(r.bottom);
  return r;
}

RECT SourceRect(int zoomMode, const RECT& zoom, int videoW, int videoH, int clientH, bool* halfHeight) {
  *halfHeight = false;
  RECT r{0, 0, videoW, videoH};
  if (zoomMode != 0) {
    const RECT z{std::max(EvenUp(zoom.left), LONG(0)), std::max(EvenUp(zoom.top), LONG(0)),
                 std::min(EvenUp(zoom.right), LONG(videoW)), std::min(EvenUp(zoom.bottom), LONG(videoH))};
    // A rectangle with nothing of the picture in it shows the whole picture.
    return z.right - z.left >= 2 && z.bottom - z.top >= 2 ? z : r;
  }
  if (videoH > 2 * clientH) {
    *halfHeight = true;
    // An odd height keeps the larger part: 1081 lines leave 541, and every other line from 0 ends
    // at 1080.
    r.bottom -= (r.bottom - r.top) / 2;
  }
  return r;
}

}  // namespace korvane
