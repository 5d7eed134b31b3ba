#include "korvane/render/media_render_ctrl.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "common/decoded_picture.h"
#include "korvane/debug_log.h"
#include "korvane/render/display_geometry.h"
#include "platform/frame_text.h"
#include "platform/surface.h"

namespace korvane {

namespace {

constexpr int kNoPictureYet = -999983;
// A snapshot whose file name the file system cannot take: refused at the
// call (nothing queued, nothing written), with the code of a file that
// cannot be written.
constexpr int kNameTooLong = -999976;
// Pictures at most this wide or high are not shown.
constexpr int kMinShownWidth = 60, kMinShownHeight = 20, kTooSmall = -4;
constexpr int kTitleRows = 22;   // the title is clipped to this many rows below its position
constexpr int kScaleSlack = 32;  // pixels a scaled row may be written past its width
std::atomic<int> g_nextMediaId{1};

// The zoom drag rectangle, cut to the picture's place in the frame, as four
// one-pixel lines: red while zooming in (mode 1), blue while zooming out.
void DrawDragRect(uint8_t* frame, int frameW, RECT r, const RECT& dst, int mode) {
  if (dst.right <= dst.left || dst.bottom <= dst.top) return;
  r.left = std::clamp<LONG>(r.left, dst.left, dst.right - 1);
  r.right = std::clamp<LONG>(r.right, dst.left, dst.right - 1);
  r.top = std::clamp<LONG>(r.top, dst.top, dst.bottom - 1);
  r.bottom = std::clamp<LONG>(r.bottom, dst.top, dst.bottom - 1);
  const uint8_t bgrx[4] = {uint8_t(mode == 2 ? 0xFF : 0), 0, uint8_t(mode == 1 ? 0xFF : 0), 0xFF};
  auto put = [&](int x, int y) { std::memcpy(frame + (size_t(y) * frameW + x) * 4, bgrx, 4); };
  for (int x = r.left; x <= r.right; ++x) {
    put(x, r.top);
    put(x, r.bottom);
  }
  for (int y = r.top; y <= r.bottom; ++y) {
    put(r.left, y);
    put(r.right, y);
  }
}

// One chroma plane of `bytes` bytes in the record, cw x ch into dst. The
// record of a picture of odd height holds only part of its last chroma row:
// a row the plane does not hold in full repeats the row above.
void CopyChromaPlane(const CPictureTables& tables, uint8_t* dst, int cw, int ch, const uint8_t* src, int stride,
                     int64_t bytes) {
  const int64_t held = bytes < cw ? 0 : (bytes - cw) / stride + 1;
  const int rows = int(std::min<int64_t>(ch, held));
  tables.CopyChroma(dst, cw, src, stride, cw, rows);
  for (int r = rows; r < ch; ++r) {
    uint8_t* row = dst + size_t(r) * cw;
    if (r > 0)
      std::memcpy(row, row - cw, size_t(cw));
    else
      std::memset(row, 128, size_t(cw));
  }
}

// The picture's planes packed through the tables: Y w x h, then U and V of (w + 1) / 2 x (h + 1) / 2.
void PackPicture(const DecodedPictureView& view, int w, int h, const CPictureTables& tables,
                 std::vector<uint8_t>* out) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  out->resize(size_t(w) * h + 2 * size_t(cw) * ch);
  uint8_t* y = out->data();
  uint8_t* u = y + size_t(w) * h;
  uint8_t* v = u + size_t(cw) * ch;
  tables.CopyLuma(y, w, view.y, view.strideY, w, h);
  CopyChromaPlane(tables, u, cw, ch, view.u, view.strideU, int64_t(h) * view.strideU / 2);
  CopyChromaPlane(tables, v, cw, ch, view.v, view.strideV, int64_t(h) * view.strideV / 2);
}

}  // namespace

CMediaRenderCtrl::CMediaRenderCtrl(CEventCallBackClass* owner, std::unique_ptr<CPresentBackend> backend)
    : m_owner(owner), m_mediaId(g_nextMediaId++), m_video(std::move(backend)) {}

bool CMediaRenderCtrl::CopyKey::operator==(const CopyKey& o) const {
  auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  return same(src, o.src) && same(dst, o.dst) && half == o.half && tables == o.tables && grid == o.grid &&
         icons == o.icons;
}

CMediaRenderCtrl::~CMediaRenderCtrl() {
  zq::SetWindowCursor(m_window.load(), zq::SurfaceCursor::kArrow);  // a zoom cursor does not outlive the player
  sws_freeContext(m_sws);
}

int CMediaRenderCtrl::SetWindow(HWND window, const RECT* area) {
  std::lock_guard<std::mutex> g(m_lock);
  if (window == 0 || !zq::IsWindow(window)) {
    m_window = 0;
    return -1;
  }
  m_window = window;
  m_hasArea = area != nullptr;
  if (area) m_area = *area;
  return 0;
}

void CMediaRenderCtrl::SetVideoSize(int width, int height) {
  std::lock_guard<std::mutex> g(m_lock);
  if (width != m_width || height != m_height) m_last.clear();
  m_width = width;
  m_height = height;
  m_zoom.SetVideoSize(width, height);
}

void CMediaRenderCtrl::GetVideoSize(int* width, int* height) {
  std::lock_guard<std::mutex> g(m_lock);
  if (width) *width = m_width;
  if (height) *height = m_height;
}

void CMediaRenderCtrl::Reset() {
  std::lock_guard<std::mutex> g(m_lock);
  zq::SetWindowCursor(m_window.load(), zq::SurfaceCursor::kArrow);
  m_window = 0;
  m_width = m_height = 0;
  m_last.clear();
  m_shown = false;
}

int CMediaRenderCtrl::Show(const void* record, int length) {
  std::lock_guard<std::mutex> p(m_presentLock);
  std::string snapshot;
  bool skipped = false;
  int r;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_width < 1 || m_height < 1 || !record) {
      DebugLog("CMediaRenderCtrl::DisplayFrame", "Render\\MediaRenderctrl", __LINE__, nullptr, this,
               "CMediaRenderCtrl::DisplayFrame height[%d] or width[%d] error", m_height, m_width);
      return -1;
    }
    if (m_width <= kMinShownWidth || m_height <= kMinShownHeight) {
      DebugLog("CMediaRenderCtrl::InitDisplay", "Render\\MediaRenderctrl", __LINE__, nullptr, this,
               "Invalid video width or height!");
      return kTooSmall;
    }
    DecodedPictureView view;
    if (!ParseDecodedPicture(record, length, m_height, &view)) return -1;
    if (view.strideY < m_width || view.strideU < (m_width + 1) / 2 || view.strideV < (m_width + 1) / 2) {
      // Refused before the device: the device is not at fault, so it is not made again.
      DebugLog("CVideoRender::DisplayYUVBuffer", "Render\\VideoRender", __LINE__, nullptr, this,
               "DisplayYUVBuffer m_nVideoWidth>lPitchs[0] error!");
      return -1;
    }
    m_last.assign(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + length);
    m_shown = true;
    m_video.MarkNew();
    r = Present(&snapshot, &skipped);
  }
  return Finish(r, skipped, snapshot);
}

int CMediaRenderCtrl::Redraw() {
  std::lock_guard<std::mutex> p(m_presentLock);
  std::string snapshot;
  bool skipped = false;
  int r;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_last.empty()) return -1;
    r = Present(&snapshot, &skipped);
  }
  return Finish(r, skipped, snapshot);
}

int CMediaRenderCtrl::Finish(int presented, bool skipped, const std::string& snapshot) {
  if (presented == 0 && !skipped) presented = Deliver();
  ReportSnapshot(snapshot);
  return presented;
}

int CMediaRenderCtrl::Deliver() {
  // The host's callback runs with no lock of the display's state held, so it
  // may close the port; this platform draws through the window's surface, so
  // its handle stands for the device context.
  if (auto fn = m_finish.load()) fn(0x10000001, static_cast<long>(m_frameWindow), 0);
  return m_video.Present(m_frame, m_frameW, m_frameH);
}

void CMediaRenderCtrl::ReportSnapshot(const std::string& file) {
  if (!file.empty() && m_owner) m_owner->OnStatusEvent(7, file.c_str());
}

int CMediaRenderCtrl::SnapShot(const std::string& folder) {
  if (!SnapshotNameFits(SnapshotRequest{false, true, folder}, m_mediaId)) return kNameTooLong;
  m_snapshots.AddFolder(folder);
  return m_shown.load() ? 0 : kNoPictureYet;
}

int CMediaRenderCtrl::CatchPicByFileName(int type, const std::string& file) {
  if (!SnapshotNameFits(SnapshotRequest{true, type != 0, file}, m_mediaId)) return kNameTooLong;
  m_snapshots.SetNamedFile(type != 0, file);
  return m_shown.load() ? 0 : kNoPictureYet;
}

// From the picture as decoded, before anything is drawn on it.
void CMediaRenderCtrl::TakeSnapshot(std::string* written) {
  SnapshotRequest request;
  if (!m_snapshots.Take(&request)) return;
  DecodedPictureView view;
  if (!ParseDecodedPicture(m_last.data(), int64_t(m_last.size()), m_height, &view)) {
    DebugLog("CMediaRenderCtrl::Snapshot", "Render\\MediaRenderctrl", __LINE__, nullptr, this,
             "CMediaRenderCtrl::Snapshot bad video param of MediaID: %d, pEntry=%d", m_mediaId, m_mediaId);
    return;
  }
  static const CPictureTables kUnadjusted;
  std::vector<uint8_t> planes;
  PackPicture(view, m_width, m_height, kUnadjusted, &planes);
  const int cw = (m_width + 1) / 2, ch = (m_height + 1) / 2;
  const uint8_t* u = planes.data() + size_t(m_width) * m_height;
  const YuvPicture picture{planes.data(), u, u + size_t(cw) * ch, m_width, cw, cw, m_width, m_height};
  *written = WriteSnapshot(request, picture, m_mediaId);
}

void CMediaRenderCtrl::DrawTitle(int clientW, int clientH) {
  if (m_title.empty()) return;
  // The host's y may lie anywhere up to INT_MAX: clipped before the title's rows are added.
  const int rows = m_titleY >= clientH - kTitleRows ? clientH : m_titleY + kTitleRows;
  if (rows < 1) return;
  zq::FrameTextStyle red;
  red.pixelSize = 16;
  red.green = red.blue = 0;
  zq::DrawFrameText(m_frame.data(), clientW, rows, clientW * 4, m_titleX, m_titleY, m_title, red);
}

RECT CMediaRenderCtrl::Destination(int clientW, int clientH) {
  return DestinationRect(clientW, clientH, m_width, m_height, m_fullFill.load() != 0);
}

void CMediaRenderCtrl::ClearOutside(const RECT& dst, int clientW, int clientH) {
  // The buffer the surface gave back holds an older frame: only what the
  // picture will not cover is painted black, not the whole frame each time.
  const int left = std::clamp<int>(dst.left, 0, clientW), top = std::clamp<int>(dst.top, 0, clientH);
  const int right = std::clamp<int>(dst.right, left, clientW), bottom = std::clamp<int>(dst.bottom, top, clientH);
  const size_t row = size_t(clientW) * 4;
  m_frame.resize(row * clientH);
  uint8_t* f = m_frame.data();
  std::memset(f, 0, row * top);
  std::memset(f + row * bottom, 0, row * (clientH - bottom));
  for (int y = top; y < bottom; ++y) {
    std::memset(f + row * y, 0, size_t(left) * 4);
    std::memset(f + row * y + size_t(right) * 4, 0, size_t(clientW - right) * 4);
  }
}
bool CMediaRenderCtrl::CopyPicture(const RECT& src, const RECT& dst, bool half) {
  DecodedPictureView view;
  if (!ParseDecodedPicture(m_last.data(), int64_t(m_last.size()), m_height, &view)) return false;
  // Adjusted planes: the tables, then the motion grid and the icons drawn on top.
  const int w = m_width, h = m_height, cw = (w + 1) / 2;
  PackPicture(view, w, h, m_tables, &m_adjust);
  uint8_t* y = m_adjust.data();
  uint8_t* u = y + size_t(w) * h;
  uint8_t* v = u + size_t(cw) * ((h + 1) / 2);
  if (m_grid.IsOn()) m_grid.Draw(y, v, u, w, cw, w, h);
  const int srcH = src.bottom - src.top;
  const int dstW = dst.right - dst.left, dstH = dst.bottom - dst.top;
  m_icons.Blend(y, u, v, w, cw, w, h, dstW, dstH);
  m_sws = sws_getCachedContext(m_sws, src.right - src.left, srcH, AV_PIX_FMT_YUV420P, dstW, dstH, AV_PIX_FMT_BGRA,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m_sws) return false;
  const int sx = src.left & ~1, sy = src.top & ~1;
  const uint8_t* planes[3] = {y + size_t(sy) * w + sx, u + size_t(sy / 2) * cw + sx / 2,
                              v + size_t(sy / 2) * cw + sx / 2};
  // Half height: every other line of the whole picture (the source rectangle holds half its lines).
  const int step = half ? 2 : 1;
  const int strides[3] = {w * step, cw * step, cw * step};
  // libswscale may write a few pixels past the width it is given: it scales into
  // rows with room to spare, and only the destination's pixels go to the frame.
  m_scaledStride = (dstW + kScaleSlack) * 4;
  m_scaled.resize(size_t(m_scaledStride) * dstH);
  uint8_t* out[1] = {m_scaled.data()};
  const int outStride[1] = {m_scaledStride};
  sws_scale(m_sws, planes, strides, 0, srcH, out, outStride);
  return true;
}

int CMediaRenderCtrl::Present(std::string* snapshot, bool* skipped) {
  TakeSnapshot(snapshot);
  const HWND window = m_window.load();
  RECT client{}, area{};
  if (!ViewArea(window, &client, &area)) return -1;
  const int clientW = client.right, clientH = client.bottom;
  const int areaW = area.right - area.left, areaH = area.bottom - area.top;
  if (clientW < 2 || clientH < 2 || areaW < 2 || areaH < 2) return -1;

  // The device is made for a window, a video size and a client size; a new one holds no picture.
  if (!m_video.Initialised() || m_video.Window() != window || m_video.Width() != m_width ||
      m_video.Height() != m_height || m_deviceW != clientW || m_deviceH != clientH) {
    if (m_deviceW != clientW || m_deviceH != clientH)
      DebugLog("CMediaRenderCtrl::DisplayFrame", "Render\\MediaRenderctrl", __LINE__, nullptr, this,
               "change window size from (%d,%d) to  (%d,%d)", m_deviceW, m_deviceH, clientW, clientH);
    m_video.ReleaseDirectX();
    const int made = m_video.InitDirectXDraw(window, m_width, m_height);
    if (made != 0) {
      DebugLog("CMediaRenderCtrl::InitDisplay", "Render\\MediaRenderctrl", __LINE__, nullptr, this,
               "m_pVideoRender->InitDirectXDraw failed, err=%d ", made);
      return -1;
    }
    m_deviceW = clientW;
    m_deviceH = clientH;
  }

  bool half = false;
  const RECT src = SourceRect(m_zoom.Mode(), m_zoom.Rect(), m_width, m_height, areaH, &half);
  RECT dst = Destination(areaW, areaH);
  dst.left += area.left;
  dst.right += area.left;
  dst.top += area.top;
  dst.bottom += area.top;
  const int dstW = dst.right - dst.left, dstH = dst.bottom - dst.top;
  if (src.right - src.left < 2 || src.bottom - src.top < 2 || dstW < 1 || dstH < 1) return -1;
  // Versions first: a setter running meanwhile makes the next picture copied again.
  const CopyKey key{src, dst, half, m_tables.Version(), m_grid.Version(), m_icons.Version()};
  if (!(key == m_copiedAs)) m_video.MarkNew();

  if (!m_video.LockSurface()) {
    *skipped = true;
    return 0;
  }
  if (m_video.CopyPending()) {
    if (!CopyPicture(src, dst, half)) {
      m_video.UnlockSurface();
      return -1;
    }
    m_video.Copied();
    m_copiedAs = key;
  }
  if (!m_video.UnlockSurface()) {
    *skipped = true;
    return 0;
  }

  ClearOutside(dst, clientW, clientH);
  for (int row = 0; row < dstH; ++row)
    std::memcpy(m_frame.data() + (size_t(dst.top + row) * clientW + dst.left) * 4,
                m_scaled.data() + size_t(row) * m_scaledStride, size_t(dstW) * 4);
  RECT drag;
  if (const int mode = m_zoom.DragRect(&drag)) {
    // The zoom measures within the area.
    drag = RECT{drag.left + area.left, drag.top + area.top, drag.right + area.left, drag.bottom + area.top};
    DrawDragRect(m_frame.data(), clientW, drag, dst, mode);
  }
  DrawTitle(clientW, clientH);
  m_frameWindow = window;
  m_frameW = clientW;
  m_frameH = clientH;
  return 0;
}

int CMediaRenderCtrl::SetFullFillStatus(int on) {
  m_fullFill = on ? 1 : 0;
  m_redraw = true;
  return 0;
}

int CMediaRenderCtrl::SetShowTitle(const char* text, int x, int y, int show) {
  std::lock_guard<std::mutex> g(m_lock);
  m_title = (text && show) ? HostTextToUtf8(text) : "";
  m_titleX = show ? x : -1;
  m_titleY = show ? y : -1;
  m_redraw = true;
  return 0;
}

bool CMediaRenderCtrl::ViewArea(HWND window, RECT* client, RECT* area) {
  if (!zq::GetClientRect(window, client)) return false;
  *area = *client;
  if (m_hasArea) {
    // The picture is placed, zoomed and gridded in the area the host named,
    // not over the whole window: a host that plays into a part of its window
    // keeps the rest of it for itself. Kept to the window: the frame is only
    // as large as the client area.
    area->left = std::max(m_area.left, client->left);
    area->top = std::max(m_area.top, client->top);
    area->right = std::min(m_area.right, client->right);
    area->bottom = std::min(m_area.bottom, client->bottom);
  }
  return true;
}

bool CMediaRenderCtrl::MouseView(LPARAM lParam, MouseAt* at) {
  RECT client{}, area{};
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (!ViewArea(m_window.load(), &client, &area)) return false;
    at->videoW = m_width;
    at->videoH = m_height;
  }
  // Window coordinates become the area's: the picture is placed, zoomed and gridded within it.
  at->x = static_cast<short>(lParam & 0xFFFF) - area.left;
  at->y = static_cast<short>((lParam >> 16) & 0xFFFF) - area.top;
  at->lParam = LPARAM((uint32_t(uint16_t(at->y)) << 16) | uint16_t(at->x));
  at->w = std::max<int>(area.right - area.left, 0);
  at->h = std::max<int>(area.bottom - area.top, 0);
  return true;
}

int CMediaRenderCtrl::DoZoomAction(UINT msg, WPARAM wParam, LPARAM lParam, uint32_t now) {
  MouseAt at;
  if (!MouseView(lParam, &at)) return -1;
  const RECT dst = DestinationRect(at.w, at.h, at.videoW, at.videoH, m_fullFill.load() != 0);
  int cursor = 0;
  const int r = m_zoom.DoZoomAction(msg, wParam, at.lParam, at.w, at.h, dst, now, &cursor);
  zq::SetWindowCursor(m_window.load(), static_cast<zq::SurfaceCursor>(cursor));
  m_redraw = true;
  return r;
}

int CMediaRenderCtrl::InputMouseEvent(UINT msg, WPARAM, LPARAM lParam) {
  if (!m_grid.IsOn()) return 0;
  MouseAt at;
  if (!MouseView(lParam, &at)) return -1;
  const CMotionGrid::View view{at.w, at.h, at.videoW, at.videoH, m_fullFill.load() != 0};
  m_grid.OnMouse(msg, at.x, at.y, view);
  m_redraw = true;
  return 0;
}

}  // namespace korvane
