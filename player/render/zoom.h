// Zoom window arithmetic and the mouse gestures that steer it. Pure: the
// render control supplies the picture and client sizes, the tick and a
// cursor setter.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/win32/types.h"
#include "player/render/media_entry.h"

namespace zqplayer {

// Places the zoom window (and the source rectangle) inside a picture of
// pw x ph: 0, or -1 / -2 when it is wider / taller than the picture.
int SetZoomRect(ZOOM_STATE& z, RECT& source, int pw, int ph, int x, int y, int w, int h);

// Handles one mouse message (WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP,
// WM_MOUSEWHEEL, WM_MOUSELEAVE, or each with WM_USER added) over a client area
// of cw x ch; set_cursor gets the zoom level whose cursor to show.
void ZoomMouseEvent(ZOOM_STATE& z, RECT& source, int pw, int ph, int cw, int ch, UINT msg, WPARAM wparam, LPARAM lparam,
                    uint32_t now_ms, const std::function<void(int)>& set_cursor);

}  // namespace zqplayer
