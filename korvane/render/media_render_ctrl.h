// A player's display: the window it presents into, the letterbox or full-fill
// placement, the zoom, the motion grid, the picture adjustments and the title.
// Pictures arrive as decoded-picture records; the last one is kept as a copy
// so a redraw never reads a block the decoder may reuse.
//
// Threads: Show and Redraw run on the video pacing thread; the setters on the
// host's threads. m_lock guards the window, the size and the last picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "korvane/Korvane.h"
#include "korvane/render/motion_grid.h"
#include "korvane/render/picture_tables.h"
#include "korvane/render/zoom_state.h"
#include "platform/win32/types.h"

struct SwsContext;

namespace korvane {

class CMediaRenderCtrl {
 public:
  CMediaRenderCtrl();
  ~CMediaRenderCtrl();
  CMediaRenderCtrl(const CMediaRenderCtrl&) = delete;
  CMediaRenderCtrl& operator=(const CMediaRenderCtrl&) = delete;

  // 0, or -1 when the window is not a registered surface.
  int SetWindow(HWND window, const RECT* area);
  HWND Window() const { return m_window.load(); }
  void SetVideoSize(int width, int height);
  void GetVideoSize(int* width, int* height);
  void Reset();

  // Presents one decoded-picture record of the current size; 0, or -1 when it cannot be shown.
  int Show(const void* record, int length);
  // Shows the last picture again; -1 when none was shown.
  int Redraw();

  int SetFullFillStatus(int on);
  int GetFullFillStatus() const { return m_fullFill.load(); }
  int SetShowTitle(const char* text, int x, int y, int show);
  CPictureTables& Tables() { return m_tables; }
  CZoomState& Zoom() { return m_zoom; }
  CMotionGrid& Grid() { return m_grid; }
  int DoZoomAction(UINT msg, WPARAM wParam, LPARAM lParam, uint32_t now);
  int InputMouseEvent(UINT msg, WPARAM wParam, LPARAM lParam);
  void SetDisplayFinishCallBack(DisplayFinishCallBack fn) { m_finish = fn; }
  void RequestRedraw() { m_redraw = true; }
  bool TakeRedrawRequest() { return m_redraw.exchange(false); }

 private:
  int Present();  // m_lock held; m_last holds the picture
  RECT Destination(int clientW, int clientH);

  std::mutex m_lock;
  std::atomic<HWND> m_window{0};
  RECT m_area{};
  bool m_hasArea = false;
  int m_width = 0;
  int m_height = 0;
  std::vector<uint8_t> m_last;    // the last picture record, a private copy
  std::vector<uint8_t> m_adjust;  // the planes after the picture tables
  std::vector<uint8_t> m_frame;   // the client-sized BGRA frame
  SwsContext* m_sws = nullptr;
  std::atomic<int> m_fullFill{0};
  std::atomic<bool> m_redraw{false};
  std::atomic<DisplayFinishCallBack> m_finish{nullptr};
  std::string m_title;
  CPictureTables m_tables;
  CZoomState m_zoom;
  CMotionGrid m_grid;
};

}  // namespace korvane
