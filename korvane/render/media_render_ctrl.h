// A player's display: the window it presents into, the letterbox or full-fill
// placement, the zoom, the motion grid, the picture adjustments, the status
// icons, the title and the snapshots taken from the pictures it shows.
// Pictures arrive as decoded-picture records; the last one is kept as a copy
// so a redraw never reads a block the decoder may reuse.
//
// A picture is scaled to its place once: a redraw of the same picture in the
// same place, with the same adjustments, only composes the frame again.
//
// Threads: Show and Redraw run on the video pacing thread (Show also on the
// decoder thread in play mode 0); the setters on the host's threads. m_lock
// guards the window, the size, the last picture and the title; m_presentLock
// keeps presentations apart and guards the presenter. The display-finish callback and the owner's
// snapshot event run with m_lock released.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvane/Korvane.h"
#include "korvane/event_callback.h"
#include "korvane/render/motion_grid.h"
#include "korvane/render/picture_tables.h"
#include "korvane/render/snapshot_files.h"
#include "korvane/render/status_icons.h"
#include "korvane/render/video_render.h"
#include "korvane/render/zoom_state.h"
#include "platform/win32/types.h"

struct SwsContext;

namespace korvane {

class CMediaRenderCtrl {
 public:
  // owner: told of each snapshot file (status event 7); may be null.
  // backend: where frames go (the window's surface when null).
  explicit CMediaRenderCtrl(CEventCallBackClass* owner = nullptr, std::unique_ptr<CPresentBackend> backend = nullptr);
  ~CMediaRenderCtrl();
  CMediaRenderCtrl(const CMediaRenderCtrl&) = delete;
  CMediaRenderCtrl& operator=(const CMediaRenderCtrl&) = delete;

  // 0, or -1 when the window is not a registered surface (no window is kept then).
  int SetWindow(HWND window, const RECT* area);
  HWND Window() const { return m_window.load(); }
  void SetVideoSize(int width, int height);
  void GetVideoSize(int* width, int* height);
  void Reset();

  // Presents one decoded-picture record of the current size; 0, -4 for a
  // picture at most 60 wide or 20 high, or -1 when it cannot be shown.
  int Show(const void* record, int length);
  // Shows the last picture again; -1 when none was shown.
  int Redraw();

  int SetFullFillStatus(int on);
  int GetFullFillStatus() const { return m_fullFill.load(); }
  // text in the host's code page; drawn in red at (x, y) of the window.
  int SetShowTitle(const char* text, int x, int y, int show);
  void SetStatusIcons(bool record, bool talk, bool sound) { m_icons.Set(record, talk, sound); }
  // Snapshots of the next pictures shown (paths UTF-8, in the host's form);
  // -999983 while no picture has been shown yet (the request stays queued).
  int SnapShot(const std::string& folder);
  int CatchPicByFileName(int type, const std::string& file);
  CPictureTables& Tables() { return m_tables; }
  CZoomState& Zoom() { return m_zoom; }
  CMotionGrid& Grid() { return m_grid; }
  int DoZoomAction(UINT msg, WPARAM wParam, LPARAM lParam, uint32_t now);
  int InputMouseEvent(UINT msg, WPARAM wParam, LPARAM lParam);
  void SetDisplayFinishCallBack(DisplayFinishCallBack fn) { m_finish = fn; }
  void RequestRedraw() { m_redraw = true; }
  bool TakeRedrawRequest() { return m_redraw.exchange(false); }
  // For tests, while nothing is presented.
  const CVideoRender& Presenter() const { return m_video; }

 private:
  // m_presentLock and m_lock held; m_last holds the picture. Builds the frame
  // that Deliver presents; *skipped when the surface could not be locked
  // (nothing to present). *snapshot: the file written, if any.
  int Present(std::string* snapshot, bool* skipped);
  // Scales the picture (through the tables, with the grid and icons) into m_scaled.
  bool CopyPicture(const RECT& src, const RECT& dst, bool half);
  // m_presentLock held, m_lock not: delivers what Present built, reports the snapshot.
  int Finish(int presented, bool skipped, const std::string& snapshot);
  // m_presentLock held, m_lock not: the display-finish callback, then the frame to the window.
  int Deliver();
  void TakeSnapshot(std::string* written);
  void DrawTitle(int clientW, int clientH);
  // Sizes the frame to the client area and blackens what lies outside dst.
  void ClearOutside(const RECT& dst, int clientW, int clientH);
  void ReportSnapshot(const std::string& file);
  RECT Destination(int clientW, int clientH);
  // m_lock held: the client area and the part of it the picture is placed in
  // (the host's area cut to the window, else all of it); false without a window.
  bool ViewArea(HWND window, RECT* client, RECT* area);
  // A mouse message's point in the picture's area, that area's size and the video size.
  struct MouseAt {
    int x = 0, y = 0, w = 0, h = 0, videoW = 0, videoH = 0;
    LPARAM lParam = 0;
  };
  bool MouseView(LPARAM lParam, MouseAt* at);

  std::mutex m_presentLock;  // one presentation at a time; taken before m_lock
  std::mutex m_lock;
  CEventCallBackClass* const m_owner;
  const int m_mediaId;
  std::atomic<HWND> m_window{0};
  std::atomic<bool> m_shown{false};  // a picture was shown since the stream was bound
  RECT m_area{};
  bool m_hasArea = false;
  int m_width = 0;
  int m_height = 0;
  std::vector<uint8_t> m_last;    // the last picture record, a private copy
  std::vector<uint8_t> m_adjust;  // the planes after the picture tables
  std::vector<uint8_t> m_frame;   // m_presentLock: the client-sized BGRA frame
  HWND m_frameWindow = 0;         // m_presentLock: where and how large m_frame goes
  int m_frameW = 0, m_frameH = 0;
  std::vector<uint8_t> m_scaled;  // m_presentLock: the picture scaled to its destination
  int m_scaledStride = 0;
  SwsContext* m_sws = nullptr;
  CVideoRender m_video;  // m_presentLock
  int m_deviceW = 0, m_deviceH = 0;  // m_presentLock: the client size the device was made for
  // m_presentLock: what m_scaled was made from, besides the picture.
  struct CopyKey {
    RECT src{}, dst{};
    bool half = false;
    unsigned tables = 0, grid = 0, icons = 0;
    bool operator==(const CopyKey& o) const;
  };
  CopyKey m_copiedAs;
  std::atomic<int> m_fullFill{0};
  std::atomic<bool> m_redraw{false};
  std::atomic<DisplayFinishCallBack> m_finish{nullptr};
  std::string m_title;  // UTF-8
  int m_titleX = -1, m_titleY = -1;
  CStatusIcons m_icons;
  CSnapshotQueue m_snapshots;
  CPictureTables m_tables;
  CZoomState m_zoom;
  CMotionGrid m_grid;
};

}  // namespace korvane
