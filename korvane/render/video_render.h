// The presenter's device side: the device made for a window and a video size,
// the surface the picture is copied into once, and the frames handed to the
// window. Lock and present failures are counted here; persistent ones make
// the device again. The backend is where frames go (the platform's window
// surface); tests give a fake one.
//
// Threads: the render control calls it with its present lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32/types.h"

namespace korvane {

class CPresentBackend {
 public:
  virtual ~CPresentBackend() = default;
  // 0 when a device for the window exists afterwards.
  virtual int CreateDevice(HWND window) = 0;
  virtual void ReleaseDevice() = 0;
  virtual bool LockSurface() = 0;
  virtual bool UnlockSurface() = 0;
  // frame holds width x height BGRA pixels; the backend may swap it for
  // another buffer (the caller writes every pixel of the next frame).
  virtual bool Present(HWND window, std::vector<uint8_t>& frame, int width, int height) = 0;
};

// Presents into the platform's window surface.
class CSurfaceBackend : public CPresentBackend {
 public:
  int CreateDevice(HWND window) override;
  void ReleaseDevice() override {}
  bool LockSurface() override { return true; }
  bool UnlockSurface() override { return true; }
  bool Present(HWND window, std::vector<uint8_t>& frame, int width, int height) override;
};

class CVideoRender {
 public:
  static constexpr int kLockFailureLimit = 3000;
  static constexpr int kPresentFailureLimit = 100;

  explicit CVideoRender(std::unique_ptr<CPresentBackend> backend = nullptr);
  ~CVideoRender();
  CVideoRender(const CVideoRender&) = delete;
  CVideoRender& operator=(const CVideoRender&) = delete;

  // 0; -9999999 no window; -9999998 already initialised; -2 no device.
  int InitDirectXDraw(HWND window, int width, int height);
  // 0, or -9999998 when it was not initialised.
  int ReleaseDirectX();
  bool Initialised() const { return m_initialised; }
  HWND Window() const { return m_window; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // Locks the surface for one picture (up to 11 attempts). false: the picture
  // is skipped; after more failures in a row than the limit the device is made
  // again and the limit rises by 50. A lock resets both.
  bool LockSurface();
  bool UnlockSurface() { return m_backend->UnlockSurface(); }

  // The copy-once marker: set when the surface must be filled again (a new
  // picture, a new device, a changed placement), cleared once it is.
  void MarkNew() { m_copyPending = true; }
  bool CopyPending() const { return m_copyPending; }
  void Copied() {
    m_copyPending = false;
    ++m_copies;
  }

  // Hands the frame to the window; 0, or -1 when the present failed. More
  // than 100 failures in a row make the device again while the window lives.
  int Present(std::vector<uint8_t>& frame, int width, int height);

  int LockFailures() const { return m_lockFailures; }
  int LockFailureLimit() const { return m_lockFailureLimit; }
  int PresentFailures() const { return m_presentFailures; }
  int Copies() const { return m_copies; }

 private:
  void Rebuild();

  std::unique_ptr<CPresentBackend> m_backend;
  HWND m_window = 0;
  int m_width = -1, m_height = -1;
  bool m_initialised = false;
  bool m_copyPending = true;
  int m_presentFailures = 0;
  int m_lockFailures = 0;
  int m_lockFailureLimit = kLockFailureLimit;
  int m_copies = 0;  // pictures copied into the surface
};

}  // namespace korvane
