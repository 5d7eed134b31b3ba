/*
 * Maps window handles to surfaces and mouse handlers, and provides a surface that keeps its frame
 * in memory. Presenting, cursor and mouse calls look the handle up under the registry's mutex and
 * reach the surface or handler after releasing it. The shared_ptr from FindSurface keeps a surface
 * alive for the call even if it is unregistered meanwhile. MemorySurface guards its own state with
 * a separate mutex.
 */
#include "platform/surface.h"

#include <cstring>
#include <map>

namespace zq {
namespace {

struct Entry {
  std::shared_ptr<WindowSurface> surface;
  MouseHandler mouse;
};

struct Registry {
  std::mutex m;
  std::map<HWND, Entry> entries;
  HWND next = 1;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // outlives modules that unregister at exit
  return *r;
}

}  // namespace

HWND RegisterSurface(std::shared_ptr<WindowSurface> surface) {
  if (!surface) return 0;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.m);
  HWND h = r.next++;
  // 0 means no window, so a counter that wraps skips it.
  if (r.next == 0) r.next = 1;
  r.entries[h].surface = std::move(surface);
  return h;
}

void UnregisterSurface(HWND window) {
  Registry& r = TheRegistry();
  Entry gone;  // destroyed outside the lock
  {
    std::lock_guard<std::mutex> g(r.m);
    auto it = r.entries.find(window);
    if (it == r.entries.end()) return;
    gone = std::move(it->second);
    r.entries.erase(it);
  }
}

std::shared_ptr<WindowSurface> FindSurface(HWND window) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.m);
  auto it = r.entries.find(window);
  return it == r.entries.end() ? nullptr : it->second.surface;
}

bool IsWindow(HWND window) { return window != 0 && FindSurface(window) != nullptr; }

bool GetClientRect(HWND window, RECT* rect) {
  auto s = FindSurface(window);
  if (!s || !rect) return false;
  // Negative sizes become 0, so a surface of -1 by 20 gives a rectangle of 0 by 20.
  SIZE size = s->ClientSize();
  *rect = RECT{0, 0, size.cx > 0 ? size.cx : 0, size.cy > 0 ? size.cy : 0};
  return true;
}

bool PresentFrame(HWND window, const uint8_t* bgra, int width, int height, int stride) {
  auto s = FindSurface(window);
  if (!s || !bgra || width < 1 || height < 1 || stride < width * 4) return false;
  s->Present(bgra, width, height, stride);
  return true;
}

bool PresentFrameSwap(HWND window, std::vector<uint8_t>& frame, int width, int height) {
  auto s = FindSurface(window);
  if (!s || width < 1 || height < 1 || frame.size() < static_cast<size_t>(width) * height * 4) return false;
  s->PresentSwap(frame, width, height);
  return true;
}

bool SetWindowCursor(HWND window, SurfaceCursor cursor) {
  auto s = FindSurface(window);
  if (!s) return false;
  s->SetCursor(cursor);
  return true;
}

void SetMouseHandler(HWND window, MouseHandler handler) {
  Registry& r = TheRegistry();
  // Declared before the guard, so it is destroyed after the unlock: what the old handler captured
  // can then call the registry without deadlock.
  MouseHandler old;
  std::lock_guard<std::mutex> g(r.m);
  auto it = r.entries.find(window);
  if (it == r.entries.end()) return;
  old = std::move(it->second.mouse);
  it->second.mouse = std::move(handler);
}

bool DispatchMouseEvent(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  MouseHandler handler;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.m);
    auto it = r.entries.find(window);
    if (it == r.entries.end() || !it->second.mouse) return false;
    // The copy is called after the unlock, so a handler may replace itself or unregister its
    // window. A dispatch under way can therefore still run the old handler after SetMouseHandler
    // returns.
    handler = it->second.mouse;
  }
  handler(msg, wparam, lparam);
  return true;
}

SIZE MemorySurface::ClientSize() {
  std::lock_guard<std::mutex> g(m_);
  return SIZE{width_, height_};
}

void MemorySurface::Present(const uint8_t* bgra, int width, int height, int stride) {
  std::lock_guard<std::mutex> g(m_);
  pixels_.resize(static_cast<size_t>(width) * height * 4);
  // Drops the row padding: with width 6 and stride 32, 24 bytes are copied per row, and row 2 goes
  // from offset 64 to 48.
  for (int y = 0; y < height; ++y)
    std::memcpy(&pixels_[static_cast<size_t>(y) * width * 4], bgra + static_cast<size_t>(y) * stride,
                static_cast<size_t>(width) * 4);
  frame_width_ = width;
  frame_height_ = height;
  ++presents_;
}

void MemorySurface::PresentSwap(std::vector<uint8_t>& frame, int width, int height) {
  std::lock_guard<std::mutex> g(m_);
  // Cuts off what lies beyond the frame, 1228800 bytes at 640 by 480. After the swap the caller
  // holds the previous frame's buffer, with its old size and content.
  frame.resize(static_cast<size_t>(width) * height * 4);
  pixels_.swap(frame);
  frame_width_ = width;
  frame_height_ = height;
  ++presents_;
}

void MemorySurface::SetCursor(SurfaceCursor cursor) {
  std::lock_guard<std::mutex> g(m_);
  cursor_ = cursor;
}

// Changes only what ClientSize reports; the stored frame keeps its own dimensions until the next
// present.
void MemorySurface::Resize(int width, int height) {
  std::lock_guard<std::mutex> g(m_);
  width_ = width;
  height_ = height;
}

std::vector<uint8_t> MemorySurface::Pixels(int* width, int* height) {
  std::lock_guard<std::mutex> g(m_);
  if (width) *width = frame_width_;
  if (height) *height = frame_height_;
  return pixels_;
}

int MemorySurface::PresentCount() {
  std::lock_guard<std::mutex> g(m_);
  return presents_;
}

SurfaceCursor MemorySurface::Cursor() {
  std::lock_guard<std::mutex> g(m_);
  return cursor_;
}

}  // namespace zq
