// The control's video presenter over a registered window surface, in place
// of DirectDraw: a back surface of the picture's size (YV12, or 32-bit RGB
// that the render control fills with the converters of color_convert.h) is
// scaled into the destination rectangle of a window-sized frame, bands of
// more than 2 pixels beside it are painted black, a zoom drag shows as a
// 2-pixel frame, and the frame is presented.
//
// Threads: called only under the render control's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/win32/types.h"

struct SwsContext;

namespace silvang {

// A back surface: YV12 (Y, then V, then U at half the pitch) or B, G, R, 0 pixels.
struct BackSurface {
  int width = 0;
  int height = 0;
  bool yuv = false;
  int pitch = 0;
  std::vector<uint8_t> data;
};

// What the presenter needs of the zoom state: mode 1 (zoom in, red) or 2 (zoom
// out, blue) and a drag from start to the current mouse point.
struct ZoomDrawState {
  int mode = 0;
  bool dragging = false;
  POINT start{};
  POINT current{};
};

class VideoRenderer {
 public:
  VideoRenderer();
  ~VideoRenderer();
  VideoRenderer(const VideoRenderer&) = delete;
  VideoRenderer& operator=(const VideoRenderer&) = delete;

  // False for a window that is not registered.
  bool DirectXInitDraw(HWND window);
  void ReleaseDirectDraw();
  // The software presenter can always take YV12; null for sizes not above 0.
  BackSurface* AllocBackSurfaceYUV(int width, int height);
  BackSurface* AllocBackSurfaceRGB(int width, int height);
  void FreeBackSurface(BackSurface* surface);
  int GetSurfacelPitch(BackSurface* surface);
  uint8_t* LockBuffer(BackSurface* surface);
  // Shows source (in back-surface pixels) in destination (window pixels).
  // full: the whole display area, for the black bands of keep-aspect mode.
  // overlay draws over the finished window frame (B, G, R, X rows) before it is shown.
  using Overlay = std::function<void(uint8_t* frame, int width, int height)>;
  bool UnlockBuffer(BackSurface* surface, const RECT& destination, const RECT& source, const RECT* full,
                    const ZoomDrawState* zoom, const Overlay& overlay = {});
  bool CanBltFourcc() const { return true; }
  int FailedLocks() const { return m_nFailedLocks; }
  int FailedBlits() const { return m_nFailedBlits; }

 private:
  void FillBlack(const RECT& r);
  void DrawFrame(const RECT& r, uint32_t bgra, const RECT& clip);

  HWND m_hWnd = 0;
  std::vector<std::unique_ptr<BackSurface>> m_surfaces;
  std::vector<uint8_t> m_frame;  // the window's picture, kept between presents
  std::vector<uint8_t> m_scaled;  // rows of the scaled picture before they go into m_frame
  int m_frameWidth = 0;
  int m_frameHeight = 0;
  SwsContext* m_pSws = nullptr;
  int m_nFailedLocks = 0;
  int m_nFailedBlits = 0;
};

}  // namespace silvang
