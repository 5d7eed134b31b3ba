// Paints a B, G, R, X pixel buffer into a window's cairo context without
// converting it: cairo's RGB24 format has that very byte order on
// little-endian machines. Cairo is the library wxGTK draws with; its entry
// points are taken from the running process, so nothing links it directly.
#pragma once
#include <cstdint>

namespace zq::ui {

// True when the drawing library is present in the process.
bool CairoAvailable();
// Draws width x height pixels (stride bytes a row) at (x, y) of the context.
// context is the native handle of a wx paint DC (a cairo_t* on wxGTK 3).
bool CairoPaintBgrx(void* context, const uint8_t* pixels, int width, int height, int stride, int x, int y);

// A picture painted again and again into one window: the image is made like
// the window's own drawing surface (on X11 a shared-memory image that the
// server reads in place) and kept while its size stays, so a new frame costs
// one copy into memory already mapped, not a new image and its upload.
class CairoFrameImage {
 public:
  CairoFrameImage() = default;
  ~CairoFrameImage();
  CairoFrameImage(const CairoFrameImage&) = delete;
  CairoFrameImage& operator=(const CairoFrameImage&) = delete;

  // Paints width x height pixels at (0, 0) of the context; the pixels are
  // copied in when `changed` or when the kept image has another size.
  bool Paint(void* context, const uint8_t* pixels, int width, int height, int stride, bool changed);

 private:
  void Release();

  void* image_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace zq::ui
