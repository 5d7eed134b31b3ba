/*
 * Turns decoded planar pictures into BGRA frames in a memory back buffer and passes them to a
 * present backend. InitDirectXDraw must succeed first, since it sizes that buffer from the window.
 * DisplayYUVBuffer then maps luma through the gamma table if one is active, blackens the borders,
 * scales into the target, draws the zoom frame and presents. Repeated lock failures or lost
 * devices make it tear everything down and initialise again. The callbacks work on the decoder's
 * own planes, so neither table, scaling nor zoom frame reaches them.
 */
#include "player/render/video_render.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codepage.h"
#include "platform/surface.h"
#include "platform/sync.h"
#include "player/render/media_entry.h"
#include "player/render/qr_scan.h"
#include "player/render/yuv_halve.h"

namespace zqplayer {
namespace {

constexpr char kDeviceLockName[] = "D3D_DEVICE_LOCKER";
constexpr uint32_t kDeviceLockWaitMs = 5000;
constexpr int kLockRetries = 10;
constexpr int kDeviceLostLimit = 250;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

}  // namespace

// Frames go to the window's surface, so an existing window is all the device there is.
int CSurfaceBackend::CreateDevice(HWND window) { return zq::IsWindow(window) ? 0 : -1; }

CPresentBackend::PresentResult CSurfaceBackend::Present(HWND window, std::vector<uint8_t>& frame, int width,
                                                        int height) {
  // A client area without pixels still counts as presented; only a vanished window adds to the
  // lost-device count.
  if (!zq::IsWindow(window)) return kDeviceLost;
  if (width > 0 && height > 0) zq::PresentFrameSwap(window, frame, width, height);
  return kPresented;
}

CVideoRender::CVideoRender(CPresenterOwner* owner, std::unique_ptr<CPresentBackend> backend)
    : owner_(owner), backend_(backend ? std::move(backend) : std::make_unique<CSurfaceBackend>()) {
  // Both calls leave their table switched off, so pictures pass through unmapped until SetGamma is
  // called with on set. The gamma of 0 is held at 0.1 and merely fills the table.
  SetGamma(0.0, 0);
  SetContrast(0, 16, 1);
}

CVideoRender::~CVideoRender() {
  DestroyDirectX();
  sws_freeContext(scaler_);
}

// The lock is found by name, so presenters using the same name exclude each other. lock_depth_
// counts what this presenter holds, which lets UnlockDevice refuse a release that has no matching
// acquire.
int CVideoRender::LockDevice() {
  if (!zq::GetNamedLock(kDeviceLockName).Acquire(kDeviceLockWaitMs)) return -1;
  ++lock_depth_;
  return 1;
}

int CVideoRender::UnlockDevice() {
  if (lock_depth_ <= 0) return -1;
  --lock_depth_;
  zq::GetNamedLock(kDeviceLockName).Release();
  return 1;
}

size_t CVideoRender::BackBufferBytes() const { return static_cast<size_t>(back_width_) * back_height_ * 4; }

int CVideoRender::InitDirectXDraw(HWND window, int width, int height) {
  if (window == 0 || !zq::IsWindow(window)) return -9999999;
  if (initialised_) return -9999998;
  if (LockDevice() < 0) return -1;
  window_ = window;
  width_ = width;
  height_ = height;
  // Every return after LockDevice has to release the lock. Here initialised_ stays false, so
  // DisplayYUVBuffer answers -1 until a later call succeeds.
  if (backend_->CreateDevice(window) != 0) {
    UnlockDevice();
    return -2;
  }
  // The client size is read only here. After the window is resized the back buffer keeps its old
  // size until DestroyDirectX and another InitDirectXDraw.
  RECT client{};
  zq::GetClientRect(window, &client);
  back_width_ = std::max<int>(client.right, 0);
  back_height_ = std::max<int>(client.bottom, 0);
  // Plain memory, so no -3 (no surface format) or -4 (no video memory for one) as a device has.
  back_.resize(BackBufferBytes());
  FillRect(0, 0, back_width_, back_height_, kOpaqueBlack);
  initialised_ = true;
  UnlockDevice();
  return 0;
}

void CVideoRender::DestroyDirectX() {
  // If the device lock is not obtained nothing is released and initialised_ stays true, so a
  // following InitDirectXDraw returns -9999998.
  if (!initialised_ || LockDevice() < 0) return;
  backend_->ReleaseDevice();
  back_.clear();
  back_width_ = back_height_ = 0;
  initialised_ = false;
  UnlockDevice();
}

// Fills the table with 255 * (i / 255) ^ (1 / gamma), cut to whole numbers, with gamma held within
// 0.1 to 5. For gamma 2, entry 64 is 8 / (15.97 / 255) = 127.75, stored as 127; values above 1
// brighten the middle tones. The table is filled even when on is 0, but is then not applied.
int CVideoRender::SetGamma(double gamma, int on) {
  if (gamma <= 0) gamma = 0.1;
  if (gamma > 5) gamma = 5;
  const double e = 1.0 / gamma;
  const double scale = std::pow(255.0, e) / 255.0;
  for (int i = 0; i < 256; ++i) {
    const double t = std::trunc(std::pow(static_cast<double>(i), e) / scale);
    gamma_table_[i] = t > 255 ? 255 : (t < 0 ? 0 : static_cast<uint8_t>(t));
  }
  gamma_on_ = on != 0;
  BuildLookupTable();
  return 0;
}

int CVideoRender::SetContrast(int, int, int) {
  contrast_on_ = false;
  BuildLookupTable();
  return 0;
}

void CVideoRender::BuildLookupTable() {
  // With no active table DisplayYUVBuffer skips the mapping pass and reads the decoder's Y plane
  // directly.
  if (!contrast_on_ && !gamma_on_) {
    table_active_ = false;
    active_table_ = nullptr;
    return;
  }
  if (contrast_on_) {
    for (int i = 0; i < 256; ++i)
      combined_table_[i] = gamma_on_ ? gamma_table_[contrast_table_[i]] : contrast_table_[i];
    active_table_ = combined_table_;
  } else {
    active_table_ = gamma_table_;
  }
  table_active_ = true;
}

// Corners may come in either order; the right and bottom edges are excluded and the area is
// clipped to the back buffer. The colour is A, R, G, B from the high byte down, which
// little-endian memory stores as B, G, R, A.
void CVideoRender::FillRect(int x1, int y1, int x2, int y2, uint32_t bgra) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, back_width_);
  y2 = std::min(y2, back_height_);
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) std::memcpy(&back_[(static_cast<size_t>(y) * back_width_ + x) * 4], &bgra, 4);
}

// Four bands surround the target: top and bottom over the full width, left and right only between
// them. They are painted for each frame because a backend may have swapped in a buffer with an
// older picture.
void CVideoRender::ClearOutside(const RECT& t) {
  FillRect(0, 0, back_width_, t.top, kOpaqueBlack);
  FillRect(0, t.bottom, back_width_, back_height_, kOpaqueBlack);
  FillRect(0, t.top, t.left, t.bottom, kOpaqueBlack);
  FillRect(t.right, t.top, back_width_, t.bottom, kOpaqueBlack);
}

// Takes one of three ways: a box filter for an exact 2:1 reduction, scaling followed by
// conversion, or conversion alone when the sizes match. The target must be non-empty and inside
// the back buffer, as out is computed from it unchecked; DisplayYUVBuffer sees to both.
bool CVideoRender::ScaleInto(BYTE* planes[3], const int strides[3], const RECT& s, const RECT& t) {
  const int sw = s.right - s.left, sh = s.bottom - s.top;
  const int tw = t.right - t.left, th = t.bottom - t.top;
  if (sw < 1 || sh < 1) return false;
  // planes are Y, V, U; swscale wants Y, U, V.
  const uint8_t* src[3] = {planes[0] + static_cast<size_t>(s.top) * strides[0] + s.left,
                           planes[2] + static_cast<size_t>(s.top / 2) * strides[1] + s.left / 2,
                           planes[1] + static_cast<size_t>(s.top / 2) * strides[2] + s.left / 2};
  int src_stride[3] = {strides[0], strides[1], strides[2]};
  uint8_t* out = &back_[(static_cast<size_t>(t.top) * back_width_ + t.left) * 4];
  row_.resize(static_cast<size_t>(tw) * 2);
  // The origin must be even as well, so that each 2x2 luma block lines up with its one chroma
  // sample. A 1920x1080 source into 960x540 goes this way, but not if the crop starts at column 5.
  if (sw == 2 * tw && sh == 2 * th && s.left % 2 == 0 && s.top % 2 == 0) {
    HalveYuv420ToBgra(src[0], src_stride[0], src[1], src_stride[1], src[2], src_stride[2], out, back_width_ * 4, tw, th,
                      row_.data());
    return true;
  }
  // Scaling the planes first and converting the scaled planes after costs a
  // third less than swscale's scaling straight to BGRA, for the same filter.
  if (sw != tw || sh != th) {
    // The context is reused while sizes stay the same and replaced when they change. The old
    // pointer may be freed by this call, so the result has to go back into scaler_, even when it
    // is null.
    scaler_ = sws_getCachedContext(scaler_, sw, sh, AV_PIX_FMT_YUV420P, tw, th, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR,
                                   nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    // The scaler stores a few samples past each row's end: rows get room for them.
    const int ys = (tw + 16 + 31) & ~31, cs = ((tw + 1) / 2 + 16 + 31) & ~31, ch = (th + 1) / 2;
    // Strides are rounded up to multiples of 32 after the extra 16: a target 100 wide gets ys 128
    // and cs 96. The 64 spare bytes cover moving base up to a 32-byte boundary, at most 31 bytes.
    mid_.resize(static_cast<size_t>(ys) * th + static_cast<size_t>(cs) * ch * 2 + 64);
    uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(mid_.data()) + 31) & ~uintptr_t{31});
    uint8_t* mid[3] = {base, base + static_cast<size_t>(ys) * th, base + static_cast<size_t>(ys) * th + cs * ch};
    const int mid_stride[3] = {ys, cs, cs};
    // The source pointers already stand at the crop's corner, so the slice starts at row 0 and has
    // sh rows.
    sws_scale(scaler_, src, src_stride, 0, sh, mid, mid_stride);
    for (int i = 0; i < 3; ++i) {
      src[i] = mid[i];
      src_stride[i] = mid_stride[i];
    }
  }
  Yuv420ToBgra(src[0], src_stride[0], src[1], src_stride[1], src[2], src_stride[2], out, back_width_ * 4, tw, th,
               row_.data());
  return true;
}

void CVideoRender::RunCallbacks(CPresenterOwner* owner, const CPresentedPicture& p) {
  if (!owner || !p.due) return;
  FRAME_INFO info{};
  info.nWidth = p.width;
  info.nHeight = p.height;
  // The measured rate comes first, then the stream's own, then 25, so the host gets a rate above
  // 0.
  int rate = owner->MeasuredFrameRate();
  if (rate <= 0) rate = owner->StreamFrameRate();
  if (rate <= 0) rate = 25;
  info.nFrameRate = rate;
  info.nType = 1;
  const LONG id = owner->PresenterPlayerId();
  // Nothing between taking the callback and calling it: a release that comes
  // after the take is one that no callback may follow.
  void* user = nullptr;
  if (DecCallBack fn = owner->GetDecCallBack(&user)) {
    // The record starts 16 bytes before its Y plane.
    fn(id, reinterpret_cast<char*>(p.planes[0] - 16), p.width * p.height, &info, user, 0);
    owner->CallbackReturned();
  }
  if (owner->QRScanOn()) {
    std::string text;
    if (CQRCodeScanner().ScanQRCode(p.width, p.height, p.planes[0], p.strides[0], text) == 1 && !text.empty()) {
      const std::wstring wide = zq::Utf8ToWideLenient(text);
      // The text becomes the last one only once it is handed to the host: a
      // code seen while a set-up holds the callbacks is reported afterwards.
      void* qr_user = nullptr;
      // A code that stays in view is reported once, not at each picture: its text must differ from
      // the last one handed over.
      if (wide != owner->GetLastQRText()) {
        if (QRcodeCallBack qr = owner->GetQRCallBack(&qr_user)) {
          owner->SetLastQRText(wide);
          qr(id, text.c_str(), qr_user);
          owner->CallbackReturned();
        }
      }
    }
  }
}

// Outlines the zoom selection while it is being dragged, on top of the scaled picture. The host's
// callbacks do not see it.
void CVideoRender::DrawZoomFeedback(const MEDIA_ENTRY& entry, const RECT& t) {
  const ZOOM_STATE& z = entry.zoom;
  if ((z.level != 1 && z.level != 2) || !z.dragging) return;
  int x1 = z.sx, y1 = z.sy, x2 = z.last.x, y2 = z.last.y;
  // The references let the smaller and larger end be held without swapping the two points. With a
  // target from 100 to 740, a drag from 90 to 300 becomes 101 to 300.
  auto hold = [](int& a, int& b, LONG lo, LONG hi) {
    int& small = a <= b ? a : b;
    int& large = a <= b ? b : a;
    if (small <= lo) small = lo + 1;
    if (large >= hi) large = hi;
  };
  hold(x1, x2, t.left, t.right);
  hold(y1, y2, t.top, t.bottom);
  const uint32_t colour = z.level == 1 ? 0xFFFF0000u : 0xFF0000FFu;  // A, R, G, B
  // A drag up or to the left gives reversed corners here, which FillRect puts in order.
  FillRect(x1, y1, x1 + 1, y2, colour);
  FillRect(x1, y1, x2, y1 + 1, colour);
  FillRect(x2, y1, x2 + 1, y2, colour);
  FillRect(x1, y2, x2, y2 + 1, colour);
}

int CVideoRender::DisplayYUVBuffer(BYTE* planes[3], const int strides[3], const RECT* source, const RECT* target,
                                   const MEDIA_ENTRY* entry, CPresentedPicture* shown) {
  if (!initialised_) return -1;
  bool locked = false;
  // One try plus kLockRetries more, so up to 11 in a single present.
  for (int i = 0; i <= kLockRetries && !locked; ++i) locked = backend_->LockSurface();
  if (!locked) {
    // Failed presents add up even with good ones between them. The 251st makes the device anew,
    // and the limit then rises to 300, so a surface that keeps failing is rebuilt less and less
    // often.
    if (++lock_failures_ > lock_failure_limit_) {
      DestroyDirectX();
      InitDirectXDraw(window_, width_, height_);
      lock_failures_ = 0;
      lock_failure_limit_ += 50;
    }
    return 0;
  }
  // The lookup table changes what is shown, never the decoded picture the
  // callbacks get: its Y plane is mapped into a plane of our own.
  BYTE* shown_planes[3] = {planes[0], planes[1], planes[2]};
  int shown_strides[3] = {strides[0], strides[1], strides[2]};
  // The mapped plane is packed without padding, hence its stride of width_. Chroma is passed on
  // untouched.
  if (table_active_ && width_ > 0 && height_ > 0) {
    mapped_y_.resize(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
      const BYTE* row = planes[0] + static_cast<size_t>(y) * strides[0];
      BYTE* out = &mapped_y_[static_cast<size_t>(y) * width_];
      for (int x = 0; x < width_; ++x) out[x] = active_table_[row[x]];
    }
    shown_planes[0] = mapped_y_.data();
    shown_strides[0] = width_;
  }
  // The window may have shrunk since the target was laid out: never draw past the back buffer.
  RECT t = target ? *target : RECT{0, 0, back_width_, back_height_};
  t.left = std::max<LONG>(t.left, 0);
  t.top = std::max<LONG>(t.top, 0);
  t.right = std::min<LONG>(t.right, back_width_);
  t.bottom = std::min<LONG>(t.bottom, back_height_);
  const RECT s = source ? *source : RECT{0, 0, width_, height_};
  ClearOutside(t);
  // If nothing could be scaled, the target is blackened, since the buffer may still hold an older
  // frame there.
  if (back_.size() >= BackBufferBytes() && t.right > t.left && t.bottom > t.top &&
      !ScaleInto(shown_planes, shown_strides, s, t))
    FillRect(t.left, t.top, t.right, t.bottom, kOpaqueBlack);
  CPresentedPicture picture;
  picture.due = true;
  for (int i = 0; i < 3; ++i) {
    picture.planes[i] = planes[i];
    picture.strides[i] = strides[i];
  }
  picture.width = width_;
  picture.height = height_;
  if (shown)
    *shown = picture;
  else
    RunCallbacks(owner_, picture);
  // The callbacks have already run or been handed to the caller by now, so a failed unlock costs
  // only the frame on screen.
  if (!backend_->UnlockSurface()) return 0;
  if (entry) DrawZoomFeedback(*entry, t);
  const CPresentBackend::PresentResult presented = backend_->Present(window_, back_, back_width_, back_height_);
  // A buffer the surface swapped in holds an older frame: the next present
  // writes every pixel of it, so only its size matters.
  back_.resize(BackBufferBytes());
  if (presented == CPresentBackend::kDeviceLost) {
    // Only losses in a row count, as any good present resets the number. At the 251st the device
    // is made anew; if the window is gone that fails, and later calls return -1.
    if (++device_lost_ > kDeviceLostLimit) {
      DestroyDirectX();
      InitDirectXDraw(window_, width_, height_);
      device_lost_ = 0;
    }
  } else {
    device_lost_ = 0;
  }
  return 0;
}

}  // namespace zqplayer
