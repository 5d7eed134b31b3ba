#include "korvane/render/video_render.h"

#include "korvane/debug_log.h"
#include "platform/surface.h"

namespace korvane {

namespace {
constexpr int kLockAttempts = 11;
constexpr int kLockLimitStep = 50;
}  // namespace

int CSurfaceBackend::CreateDevice(HWND window) { return zq::IsWindow(window) ? 0 : -1; }

bool CSurfaceBackend::Present(HWND window, std::vector<uint8_t>& frame, int width, int height) {
  return zq::PresentFrameSwap(window, frame, width, height);
}

// Changes no machine-wide setting at start (no TCP time-wait delay, no display
// driver switches): a display library has no business retuning the host's
// network stack and driver for every program on the machine, and those values
// name nothing this presenter uses.
CVideoRender::CVideoRender(std::unique_ptr<CPresentBackend> backend)
    : m_backend(backend ? std::move(backend) : std::make_unique<CSurfaceBackend>()) {}

CVideoRender::~CVideoRender() { ReleaseDirectX(); }

int CVideoRender::InitDirectXDraw(HWND window, int width, int height) {
  if (window == 0 || !zq::IsWindow(window)) return -9999999;
  if (m_initialised) return -9999998;
  m_window = window;
  m_width = width;
  m_height = height;
  if (m_backend->CreateDevice(window) != 0) {
    DebugLog("CVideoRender::InitDirectXDraw", "Render\\VideoRender", __LINE__, nullptr, this,
             "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz %d", 1);
    return -2;
  }
  m_initialised = true;
  m_copyPending = true;  // a new surface holds no picture
  // Pictures always reach the window as RGB frames (no YV12 overlay surface here).
  DebugLog("CVideoRender::InitDirectXDraw", "Render\\VideoRender", __LINE__, nullptr, this,
           "CVideoRender::InitDirectXDraw():use rgb to display");
  return 0;
}

int CVideoRender::ReleaseDirectX() {
  if (!m_initialised) return -9999998;
  m_backend->ReleaseDevice();
  m_initialised = false;
  return 0;
}

void CVideoRender::Rebuild() {
  ReleaseDirectX();
  InitDirectXDraw(m_window, m_width, m_height);
}

bool CVideoRender::LockSurface() {
  for (int i = 0; i < kLockAttempts; ++i)
    if (m_backend->LockSurface()) {
      m_lockFailures = 0;
      m_lockFailureLimit = kLockFailureLimit;
      return true;
    }
  if (++m_lockFailures > m_lockFailureLimit) {
    Rebuild();
    m_lockFailureLimit += kLockLimitStep;
    m_lockFailures = 0;
    DebugLog("CVideoRender::DisplayYUVBuffer", "Render\\VideoRender", __LINE__, nullptr, this,
             "CVideoRender::DisplayYUVBuffer m_pd3dSurface->LockRect return error=%d!", -1);
  }
  return false;
}

int CVideoRender::Present(std::vector<uint8_t>& frame, int width, int height) {
  if (m_backend->Present(m_window, frame, width, height)) {
    m_presentFailures = 0;
    return 0;
  }
  DebugLog("CVideoRender::DisplayYUVBuffer", "Render\\VideoRender", __LINE__, nullptr, this,
           "m_pd3dDevice->Present( NULL, NULL, NULL, NULL ); Failed,errcode=%d,ret=%X", -1, 0x80004005u);
  if (++m_presentFailures > kPresentFailureLimit) {
    m_presentFailures = 0;
    if (zq::IsWindow(m_window)) Rebuild();
  }
  return -1;
}

}  // namespace korvane
