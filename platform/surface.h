// Window surfaces: what a video presenter draws into. A HWND is a counter
// handed out when a surface is registered; the host window (a wx panel in the
// program, an in-memory surface in tests) implements WindowSurface.
// Every function may be called from any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/types.h"

namespace zq {

// Cursors a player shows over its own window.
enum class SurfaceCursor { kArrow = 0, kZoomIn = 1, kZoomOut = 2, kMove = 3 };

// Mouse messages as the players take them (WM_* numbers).
constexpr UINT WM_MOUSEMOVE = 0x200;
constexpr UINT WM_LBUTTONDOWN = 0x201;
constexpr UINT WM_LBUTTONUP = 0x202;
constexpr UINT WM_MOUSEWHEEL = 0x20A;
constexpr UINT WM_MOUSELEAVE = 0x2A3;

class WindowSurface {
 public:
  virtual ~WindowSurface() = default;
  // Size of the drawable client area in pixels (0 x 0 while hidden or not laid out).
  virtual SIZE ClientSize() = 0;
  // Shows one frame of 4-byte B, G, R, X pixels (stride in bytes). The surface
  // copies what it keeps; the buffer lives only during the call.
  virtual void Present(const uint8_t* bgra, int width, int height, int stride) = 0;
  // Shows a frame of packed rows (width x 4 bytes) and may give back another
  // buffer in its place (a surface that keeps frames swaps instead of copying);
  // the caller then redraws every pixel of what it gets back.
  virtual void PresentSwap(std::vector<uint8_t>& frame, int width, int height) {
    Present(frame.data(), width, height, width * 4);
  }
  // The cursor shown while the mouse is over this window.
  virtual void SetCursor(SurfaceCursor cursor) = 0;
};

// Registers a surface and returns its handle (never 0, never reused).
HWND RegisterSurface(std::shared_ptr<WindowSurface> surface);
// Forgets the handle; later calls with it fail and IsWindow turns false.
void UnregisterSurface(HWND window);
bool IsWindow(HWND window);
std::shared_ptr<WindowSurface> FindSurface(HWND window);

// Client rectangle (0, 0, width, height); false for an unknown handle.
bool GetClientRect(HWND window, RECT* rect);
bool PresentFrame(HWND window, const uint8_t* bgra, int width, int height, int stride);
// As PresentFrame for a packed frame that the surface may swap for another buffer.
bool PresentFrameSwap(HWND window, std::vector<uint8_t>& frame, int width, int height);
bool SetWindowCursor(HWND window, SurfaceCursor cursor);

// Mouse input: the host delivers its window's mouse messages; whoever listens
// on that window receives them (at most one handler per window).
using MouseHandler = std::function<void(UINT msg, WPARAM wparam, LPARAM lparam)>;
void SetMouseHandler(HWND window, MouseHandler handler);
bool DispatchMouseEvent(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);

// A surface kept in memory, for tests and headless hosts: the last presented
// frame can be read back.
class MemorySurface : public WindowSurface {
 public:
  MemorySurface(int width, int height) : width_(width), height_(height) {}
  SIZE ClientSize() override;
  void Present(const uint8_t* bgra, int width, int height, int stride) override;
  void PresentSwap(std::vector<uint8_t>& frame, int width, int height) override;
  void SetCursor(SurfaceCursor cursor) override;

  void Resize(int width, int height);
  // Copy of the last frame, rows packed (width x 4 bytes); empty before the first.
  std::vector<uint8_t> Pixels(int* width, int* height);
  int PresentCount();
  SurfaceCursor Cursor();

 private:
  std::mutex m_;
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
  int frame_width_ = 0;
  int frame_height_ = 0;
  int presents_ = 0;
  SurfaceCursor cursor_ = SurfaceCursor::kArrow;
};

}  // namespace zq
