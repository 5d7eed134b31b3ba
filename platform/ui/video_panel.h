// The window a cell's player draws into: a wx panel registered as a platform
// window surface. The player's render thread hands it BGRA frames (Present);
// the panel keeps the latest one and paints it 1:1 on the UI thread through
// cairo into an image it keeps while its size stays, with no per-frame image
// conversion. New frames are painted once per display tick for all panels
// together, so the UI thread does not wake once per picture of every cell.
//
// Threads: Present, ClientSize and SetCursor of the surface run on any thread;
// everything on the panel itself runs on the UI thread.
#pragma once
#include <wx/window.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/surface.h"
#include "platform/ui/cairo_paint.h"

namespace zq::ui {

class CVideoPanel;

// The surface side, shared with the registry: outlives the panel when a
// render thread still holds it.
class CVideoSurface : public zq::WindowSurface, public std::enable_shared_from_this<CVideoSurface> {
 public:
  SIZE ClientSize() override;
  void Present(const uint8_t* bgra, int width, int height, int stride) override;
  // Takes the frame's buffer and gives back an older one: no copy.
  void PresentSwap(std::vector<uint8_t>& frame, int width, int height) override;
  void SetCursor(zq::SurfaceCursor cursor) override;

  // UI thread.
  void Attach(CVideoPanel* panel) { panel_ = panel; }
  void SetClientSize(int cx, int cy);
  void Clear();
  // Swaps the newest frame into *frame; false when none is new. Frame rows are packed.
  bool TakeFrame(std::vector<uint8_t>* frame, int* width, int* height);
  // True once per stored frame run: the panel is to be repainted.
  bool TakeRepaintRequest();
  int PresentCount() const { return presents_.load(); }

 private:
  std::mutex m_;
  std::vector<uint8_t> back_;
  int back_w_ = 0;
  int back_h_ = 0;
  bool fresh_ = false;
  bool repaint_wanted_ = false;
  std::atomic<uint64_t> size_{0};  // width << 32 | height: both change together
  std::atomic<int> presents_{0};
  CVideoPanel* panel_ = nullptr;  // UI thread only

  // Under m_: marks the newest frame and asks the repaint ticker for a repaint.
  void FrameStored(int width, int height);
};

class CVideoPanel : public wxWindow {
 public:
  CVideoPanel(wxWindow* parent, int id);
  ~CVideoPanel() override;

  HWND SurfaceHandle() const { return handle_; }
  // Drops the frame and paints black.
  void ClearPicture();
  bool HasPicture() const { return frame_w_ > 0; }
  int PresentCount() const { return surface_->PresentCount(); }
  // Copy of the picture shown now (rows packed, B G R X); empty when black.
  std::vector<uint8_t> Picture(int* width, int* height) const;

  // Mouse and keys go to the owner cell.
  std::function<void(wxMouseEvent&)> on_mouse;
  std::function<void(wxKeyEvent&)> on_key;

 private:
  friend class CVideoSurface;
  friend class CRepaintTicker;
  void OnFramePosted();
  void OnPaint(wxPaintEvent& event);

  std::shared_ptr<CVideoSurface> surface_;
  CairoFrameImage image_;  // what OnPaint paints from, kept while the frame size stays
  HWND handle_ = 0;
  std::vector<uint8_t> frame_;  // the picture being shown
  int frame_w_ = 0;
  int frame_h_ = 0;
};

}  // namespace zq::ui
