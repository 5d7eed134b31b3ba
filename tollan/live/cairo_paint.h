// Paints a B, G, R, X pixel buffer into a window's cairo context without
// converting it: cairo's RGB24 format has that very byte order on
// little-endian machines. Cairo is the library wxGTK draws with; its entry
// points are taken from the running process, so nothing links it directly.
#pragma once
#include <cstdint>

namespace tollan {

// True when the drawing library is present in the process.
bool CairoAvailable();
// Draws width x height pixels (stride bytes a row) at (x, y) of the context.
// context is the native handle of a wx paint DC (a cairo_t* on wxGTK 3).
bool CairoPaintBgrx(void* context, const uint8_t* pixels, int width, int height, int stride, int x, int y);

}  // namespace tollan
