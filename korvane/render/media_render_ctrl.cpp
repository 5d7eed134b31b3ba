#include "korvane/render/media_render_ctrl.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "common/decoded_picture.h"
#include "korvane/render/display_geometry.h"
#include "platform/surface.h"

namespace korvane {

CMediaRenderCtrl::CMediaRenderCtrl() = default;

CMediaRenderCtrl::~CMediaRenderCtrl() { sws_freeContext(m_sws); }

int CMediaRenderCtrl::SetWindow(HWND window, const RECT* area) {
  if (window == 0 || !zq::IsWindow(window)) return -1;
  std::lock_guard<std::mutex> g(m_lock);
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
  m_window = 0;
  m_width = m_height = 0;
  m_last.clear();
}

int CMediaRenderCtrl::Show(const void* record, int length) {
  std::lock_guard<std::mutex> g(m_lock);
  DecodedPictureView view;
  if (m_width < 2 || m_height < 2 || !ParseDecodedPicture(record, length, m_height, &view)) return -1;
  m_last.assign(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + length);
  return Present();
}

int CMediaRenderCtrl::Redraw() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_last.empty()) return -1;
  return Present();
}

RECT CMediaRenderCtrl::Destination(int clientW, int clientH) {
  return DestinationRect(clientW, clientH, m_width, m_height, m_fullFill.load() != 0);
}

int CMediaRenderCtrl::Present() {
  const HWND window = m_window.load();
  RECT client{};
  if (!zq::GetClientRect(window, &client)) return -1;
  RECT area = client;
  if (m_hasArea) area = m_area;
  const int clientW = client.right, clientH = client.bottom;
  const int areaW = area.right - area.left, areaH = area.bottom - area.top;
  if (clientW < 2 || clientH < 2 || areaW < 2 || areaH < 2) return -1;

  DecodedPictureView view;
  if (!ParseDecodedPicture(m_last.data(), int64_t(m_last.size()), m_height, &view)) return -1;
  // Adjusted planes: the tables, then the motion grid drawn on top.
  const int w = m_width, h = m_height, cw = w / 2, ch = h / 2;
  m_adjust.resize(size_t(w) * h + 2 * size_t(cw) * ch);
  uint8_t* y = m_adjust.data();
  uint8_t* u = y + size_t(w) * h;
  uint8_t* v = u + size_t(cw) * ch;
  m_tables.CopyLuma(y, w, view.y, view.strideY, w, h);
  m_tables.CopyChroma(u, cw, view.u, view.strideU, cw, ch);
  m_tables.CopyChroma(v, cw, view.v, view.strideV, cw, ch);
  if (m_grid.IsOn()) m_grid.Draw(y, v, u, w, cw, w, h);

  bool half = false;
  const RECT src = SourceRect(m_zoom.Mode(), m_zoom.Rect(), w, h, areaH, &half);
  RECT dst = Destination(areaW, areaH);
  dst.left += area.left;
  dst.right += area.left;
  dst.top += area.top;
  dst.bottom += area.top;
  const int srcW = src.right - src.left, srcH = src.bottom - src.top;
  const int dstW = dst.right - dst.left, dstH = dst.bottom - dst.top;
  if (srcW < 2 || srcH < 2 || dstW < 1 || dstH < 1) return -1;

  m_frame.assign(size_t(clientW) * clientH * 4, 0);
  m_sws = sws_getCachedContext(m_sws, srcW, srcH, AV_PIX_FMT_YUV420P, dstW, dstH, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                               nullptr, nullptr, nullptr);
  if (!m_sws) return -1;
  const int sx = src.left & ~1, sy = src.top & ~1;
  const uint8_t* planes[3] = {y + size_t(sy) * w + sx, u + size_t(sy / 2) * cw + sx / 2,
                              v + size_t(sy / 2) * cw + sx / 2};
  const int strides[3] = {w, cw, cw};
  uint8_t* out[1] = {m_frame.data() + (size_t(dst.top) * clientW + dst.left) * 4};
  const int outStride[1] = {clientW * 4};
  sws_scale(m_sws, planes, strides, 0, srcH, out, outStride);
  if (auto fn = m_finish.load()) fn(0x10000001, 0, 0);
  return zq::PresentFrameSwap(window, m_frame, clientW, clientH) ? 0 : -1;
}

int CMediaRenderCtrl::SetFullFillStatus(int on) {
  m_fullFill = on ? 1 : 0;
  m_redraw = true;
  return 0;
}

int CMediaRenderCtrl::SetShowTitle(const char* text, int, int, int show) {
  std::lock_guard<std::mutex> g(m_lock);
  m_title = (text && show) ? text : "";
  return 0;
}

int CMediaRenderCtrl::DoZoomAction(UINT msg, WPARAM wParam, LPARAM lParam, uint32_t now) {
  RECT client{};
  const HWND window = m_window.load();
  if (!zq::GetClientRect(window, &client)) return -1;
  int w, h;
  GetVideoSize(&w, &h);
  const RECT dst = DestinationRect(client.right, client.bottom, w, h, m_fullFill.load() != 0);
  int cursor = 0;
  const int r = m_zoom.DoZoomAction(msg, wParam, lParam, client.right, client.bottom, dst, now, &cursor);
  zq::SetWindowCursor(window, static_cast<zq::SurfaceCursor>(cursor));
  m_redraw = true;
  return r;
}

int CMediaRenderCtrl::InputMouseEvent(UINT msg, WPARAM, LPARAM lParam) {
  if (!m_grid.IsOn()) return 0;
  RECT client{};
  if (!zq::GetClientRect(m_window.load(), &client)) return -1;
  int w, h;
  GetVideoSize(&w, &h);
  const CMotionGrid::View view{client.right, client.bottom, w, h, m_fullFill.load() != 0};
  m_grid.OnMouse(msg, static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF), view);
  m_redraw = true;
  return 0;
}

}  // namespace korvane
