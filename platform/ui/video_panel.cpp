#include "platform/ui/video_panel.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/rawbmp.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstring>

namespace zq::ui {

// Repaints, once per display tick, every panel whose surface stored a frame
// since the last tick: however many cells play, the UI thread wakes at the
// tick rate. It ticks only while frames come in. Exists while panels do.
// Threads: UI thread, except FrameWaiting (any thread).
class CRepaintTicker : public wxTimer {
 public:
  static void Add(CVideoPanel* panel) {
    if (!instance_) instance_ = new CRepaintTicker;
    instance_->panels_.push_back(panel);
  }
  static void Remove(CVideoPanel* panel) {
    if (!instance_) return;
    auto& panels = instance_->panels_;
    panels.erase(std::remove(panels.begin(), panels.end(), panel), panels.end());
    if (!panels.empty()) return;
    delete instance_;
    instance_ = nullptr;
    // Ticks end with the ticker: the next panels' first frame must start them again.
    ticking_ = false;
  }
  // A surface has a frame to show: starts the ticks unless they run.
  static void FrameWaiting() {
    if (ticking_.exchange(true) || !wxTheApp) return;
    wxTheApp->CallAfter([] {
      if (instance_)
        instance_->StartTicks();
      else
        ticking_ = false;
    });
  }

  void Notify() override {
    if (RepaintWaiting()) {
      idle_ticks_ = 0;
      return;
    }
    if (++idle_ticks_ < kIdleTicks) return;
    Stop();
    ticking_ = false;
    // A frame stored while ticking_ was still set posted nothing: look once more.
    if (RepaintWaiting()) StartTicks();
  }

 private:
  static constexpr int kTickMs = 16;     // about one display refresh
  static constexpr int kIdleTicks = 30;  // ticks without a frame before they stop

  void StartTicks() {
    ticking_ = true;
    idle_ticks_ = 0;
    RepaintWaiting();  // the frame that started the ticks is shown now, not a tick later
    if (!IsRunning()) Start(kTickMs);
  }
  // Refreshes each panel with a new frame; true when there was one.
  bool RepaintWaiting() {
    bool any = false;
    for (CVideoPanel* panel : panels_)
      if (panel->surface_->TakeRepaintRequest()) {
        panel->OnFramePosted();
        any = true;
      }
    return any;
  }

  std::vector<CVideoPanel*> panels_;
  int idle_ticks_ = 0;
  static inline CRepaintTicker* instance_ = nullptr;
  static inline std::atomic<bool> ticking_{false};
};

// ---- surface (any thread) ----

SIZE CVideoSurface::ClientSize() {
  uint64_t size = size_.load();
  return SIZE{static_cast<LONG>(size >> 32), static_cast<LONG>(size & 0xFFFFFFFFu)};
}

void CVideoSurface::SetClientSize(int cx, int cy) {
  size_ = static_cast<uint64_t>(cx > 0 ? cx : 0) << 32 | static_cast<uint32_t>(cy > 0 ? cy : 0);
}

void CVideoSurface::Present(const uint8_t* bgra, int width, int height, int stride) {
  if (!bgra || width < 1 || height < 1 || stride < width * 4) return;
  std::unique_lock<std::mutex> g(m_);
  size_t row = static_cast<size_t>(width) * 4;
  back_.resize(row * height);
  for (int y = 0; y < height; ++y) std::memcpy(&back_[row * y], bgra + static_cast<size_t>(stride) * y, row);
  FrameStored(width, height);
}

void CVideoSurface::PresentSwap(std::vector<uint8_t>& frame, int width, int height) {
  if (width < 1 || height < 1 || frame.size() < static_cast<size_t>(width) * height * 4) return;
  std::unique_lock<std::mutex> g(m_);
  back_.swap(frame);
  FrameStored(width, height);
}

void CVideoSurface::FrameStored(int width, int height) {
  back_w_ = width;
  back_h_ = height;
  fresh_ = true;
  ++presents_;
  if (repaint_wanted_) return;
  repaint_wanted_ = true;
  CRepaintTicker::FrameWaiting();  // under m_: see CRepaintTicker::Notify
}

bool CVideoSurface::TakeRepaintRequest() {
  std::lock_guard<std::mutex> g(m_);
  const bool wanted = repaint_wanted_;
  repaint_wanted_ = false;
  return wanted;
}

void CVideoSurface::SetCursor(zq::SurfaceCursor cursor) {
  if (!wxTheApp) return;
  std::weak_ptr<CVideoSurface> weak = weak_from_this();
  wxTheApp->CallAfter([weak, cursor] {
    auto self = weak.lock();
    if (!self || !self->panel_) return;
    wxStockCursor id = cursor == zq::SurfaceCursor::kZoomIn || cursor == zq::SurfaceCursor::kZoomOut
                           ? wxCURSOR_MAGNIFIER
                       : cursor == zq::SurfaceCursor::kMove ? wxCURSOR_SIZING
                                                            : wxCURSOR_ARROW;
    self->panel_->SetCursor(wxCursor(id));
  });
}

void CVideoSurface::Clear() {
  std::lock_guard<std::mutex> g(m_);
  back_.clear();
  back_w_ = back_h_ = 0;
  fresh_ = false;
}

bool CVideoSurface::TakeFrame(std::vector<uint8_t>* frame, int* width, int* height) {
  std::lock_guard<std::mutex> g(m_);
  if (!fresh_) return false;
  frame->swap(back_);
  *width = back_w_;
  *height = back_h_;
  fresh_ = false;
  return true;
}

// ---- panel (UI thread) ----

CVideoPanel::CVideoPanel(wxWindow* parent, int id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS),
      surface_(std::make_shared<CVideoSurface>()) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(*wxBLACK);
  surface_->Attach(this);
  CRepaintTicker::Add(this);
  handle_ = zq::RegisterSurface(surface_);
  Bind(wxEVT_PAINT, &CVideoPanel::OnPaint, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    wxSize size = GetClientSize();
    surface_->SetClientSize(size.x, size.y);
    event.Skip();
  });
  auto mouse = [this](wxMouseEvent& event) {
    if (on_mouse) on_mouse(event);
    event.Skip();
  };
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_MOTION,
                    wxEVT_MOUSEWHEEL, wxEVT_LEAVE_WINDOW})
    Bind(type, mouse);
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    if (on_key) on_key(event);
    else event.Skip();
  });
}

CVideoPanel::~CVideoPanel() {
  CRepaintTicker::Remove(this);
  surface_->Attach(nullptr);
  zq::UnregisterSurface(handle_);
}

void CVideoPanel::OnFramePosted() {
  if (IsShownOnScreen()) Refresh(false);
}

void CVideoPanel::ClearPicture() {
  surface_->Clear();
  frame_.clear();
  frame_w_ = frame_h_ = 0;
  Refresh(false);
}

std::vector<uint8_t> CVideoPanel::Picture(int* width, int* height) const {
  *width = frame_w_;
  *height = frame_h_;
  return frame_;
}

void CVideoPanel::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  int w = 0, h = 0;
  const bool changed = surface_->TakeFrame(&frame_, &w, &h);
  if (changed) {
    frame_w_ = w;
    frame_h_ = h;
  }
  wxSize client = GetClientSize();
  bool drawn = false;
  if (frame_w_ > 0) {
    drawn = image_.Paint(dc.GetHandle(), frame_.data(), frame_w_, frame_h_, frame_w_ * 4, changed);
    if (!drawn) {
      // No cairo context (another wx port): one copy into a native bitmap.
      wxBitmap bitmap(frame_w_, frame_h_, 24);
      wxNativePixelData data(bitmap);
      if (data) {
        wxNativePixelData::Iterator p(data);
        for (int y = 0; y < frame_h_; ++y) {
          wxNativePixelData::Iterator row = p;
          const uint8_t* src = &frame_[static_cast<size_t>(y) * frame_w_ * 4];
          for (int x = 0; x < frame_w_; ++x, ++p, src += 4) {
            p.Blue() = src[0];
            p.Green() = src[1];
            p.Red() = src[2];
          }
          p = row;
          p.OffsetY(data, 1);
        }
        dc.DrawBitmap(bitmap, 0, 0);
        drawn = true;
      }
    }
  }
  // Black around (or instead of) the picture.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(*wxBLACK_BRUSH);
  int pw = drawn ? frame_w_ : 0;
  int ph = drawn ? frame_h_ : 0;
  if (pw < client.x) dc.DrawRectangle(pw, 0, client.x - pw, client.y);
  if (ph < client.y) dc.DrawRectangle(0, ph, pw < client.x ? pw : client.x, client.y - ph);
}

}  // namespace zq::ui
