// The zoom of a player's picture: a source rectangle in picture pixels that
// the host moves with the mouse (mode 1 zoom in to a dragged rectangle or by
// click, 2 zoom out, 3 pan) and the wheel. An empty rectangle stands for the
// whole picture, and a new picture size starts again from the whole picture.
//
// Threads: the host's threads (mouse messages and setters); the video pacing
// thread reads the rectangle through Rect().
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/win32/types.h"

namespace korvane {

class CZoomState {
 public:
  static constexpr int kMinSize = 40;
  static constexpr uint32_t kClickMs = 499;

  // A size other than the current one resets the rectangle to the whole picture.
  void SetVideoSize(int width, int height);
  // A mode outside 0..3 is 0; a zoom that was off or had no size starts from the whole picture.
  int SetZoomRectOn(int mode);
  int Mode() const { return m_mode.load(); }
  void ResetZoomRect();
  // 0; -1 (x) or -2 (y) when the size does not fit the picture.
  int SetZoomRect(int x, int y, int w, int h);
  // The rectangle; the whole picture while it is empty.
  RECT Rect();
  // While a zoom-in or zoom-out drag is on: the client rectangle from where it
  // began to the last mouse point (edges inclusive), and the mode (1 or 2); else 0.
  int DragRect(RECT* rect);

  // A window message (its number or that + 0x400) at the client size and
  // destination rectangle of the moment, at tick now. *cursor receives the
  // zoom mode whose cursor to show (0: the plain one). 0.
  int DoZoomAction(UINT msg, WPARAM wParam, LPARAM lParam, int clientW, int clientH, const RECT& destination,
                   uint32_t now, int* cursor);

 private:
  void WholePictureLocked();
  void FillEmptyLocked();
  void EndDrag(int x, int y, int clientW, int clientH);
  void PublishDrag();
  void ClickOrWheel(bool zoomOut, bool zoomIn, int x, int y, int clientW, int clientH);

  std::mutex m_;
  int m_videoW = 0, m_videoH = 0;
  std::atomic<int> m_mode{0};
  RECT m_rect{};
  int m_originX = 0, m_originY = 0, m_zoomW = 0, m_zoomH = 0;
  bool m_dragging = false;
  int m_startX = 0, m_startY = 0, m_startOriginX = 0, m_startOriginY = 0;
  uint32_t m_startTick = 0;
  int m_lastX = 0, m_lastY = 0;
  // The drag as the video pacing thread draws it (under m_).
  bool m_dragShown = false;
  RECT m_dragRect{};
};

}  // namespace korvane
