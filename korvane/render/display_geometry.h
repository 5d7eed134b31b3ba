// Where a picture goes in the window and which part of it is shown: the
// letterbox (or full fill) destination and the zoomed or halved source.
#pragma once

#include "platform/win32/types.h"

namespace korvane {

// The destination in a client area of clientW x clientH: the whole area with
// full fill, else the largest centred rectangle of the picture's aspect (top
// and bottom on even lines); every odd edge is then taken one pixel in.
RECT DestinationRect(int clientW, int clientH, int videoW, int videoH, bool fullFill);

// The source rectangle: the zoom rectangle (edges rounded up to even, cut to
// the picture; the whole picture when that leaves less than 2 x 2) while zoom
// is on; else the whole picture, or its top half when the picture is more
// than twice the client's height (*halfHeight: take every other line).
RECT SourceRect(int zoomMode, const RECT& zoom, int videoW, int videoH, int clientH, bool* halfHeight);

}  // namespace korvane
