// Software video presenter of one player. Each picture is scaled once from
// the source rectangle into the target rectangle of a BGRA frame of the
// window's client size (libswscale's linear filter on the planes, then a
// conversion that writes exactly the target's pixels; an exact 2:1 downscale
// takes a one-pass box filter, see yuv_halve.h), the zoom feedback frame is
// drawn and the frame is handed to the window's surface; the decode callback
// and the QR scan then see the picture.
// Threads: everything but the device lock and RunCallbacks runs on the thread
// that holds the render control's lock (the video render thread for
// presents). The player runs RunCallbacks on the video render thread after the
// present, with no lock held, so that a host may call any export from inside
// its callbacks, the player's own release and set-up among them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "player/ZqPlayer.h"

struct SwsContext;

namespace zqplayer {

struct MEDIA_ENTRY;

// What the presenter reads of its player (CPlayer implements it).
class CPresenterOwner {
 public:
  virtual LONG PresenterPlayerId() = 0;
  virtual int MeasuredFrameRate() = 0;
  virtual int StreamFrameRate() = 0;
  // A callback handed out here is called at once and followed by CallbackReturned.
  virtual DecCallBack GetDecCallBack(void** user) = 0;
  virtual bool QRScanOn() = 0;
  virtual QRcodeCallBack GetQRCallBack(void** user) = 0;
  virtual void CallbackReturned() {}
  virtual std::wstring GetLastQRText() = 0;
  virtual void SetLastQRText(const std::wstring& text) = 0;

 protected:
  ~CPresenterOwner() = default;
};

// Where frames go; tests replace it to count lock failures and lost devices.
class CPresentBackend {
 public:
  enum PresentResult { kPresented, kDeviceLost };
  virtual ~CPresentBackend() = default;
  // 0 when a device for the window exists afterwards.
  virtual int CreateDevice(HWND window) = 0;
  virtual void ReleaseDevice() = 0;
  virtual bool LockSurface() = 0;
  virtual bool UnlockSurface() = 0;
  // frame holds width x height packed pixels; the backend may swap it for
  // another buffer (the presenter redraws every pixel of the next frame).
  virtual PresentResult Present(HWND window, std::vector<uint8_t>& frame, int width, int height) = 0;
};

// Presents into the platform's window surface; a vanished window is a lost device.
class CSurfaceBackend : public CPresentBackend {
 public:
  int CreateDevice(HWND window) override;
  void ReleaseDevice() override {}
  bool LockSurface() override { return true; }
  bool UnlockSurface() override { return true; }
  PresentResult Present(HWND window, std::vector<uint8_t>& frame, int width, int height) override;
};

// A presented picture the host's callbacks are still to see: the planes of the
// decoder's queue item being presented (valid until the render loop takes the
// next picture) and the presenter's picture size.
struct CPresentedPicture {
  bool due = false;
  BYTE* planes[3] = {};
  int strides[3] = {};
  int width = 0;
  int height = 0;
};

class CVideoRender {
 public:
  explicit CVideoRender(CPresenterOwner* owner, std::unique_ptr<CPresentBackend> backend = nullptr);
  ~CVideoRender();
  CVideoRender(const CVideoRender&) = delete;
  CVideoRender& operator=(const CVideoRender&) = delete;

  // 0; -9999999 no window; -9999998 already initialised; -1 device lock not
  // obtained; -2 no device.
  int InitDirectXDraw(HWND window, int width, int height);
  void DestroyDirectX();
  // planes: Y, V, U; strides: Y, U, V. -1 without a device, else 0. With
  // shown, the callbacks are left to the caller (RunCallbacks once it holds no
  // lock); without it they run here.
  int DisplayYUVBuffer(BYTE* planes[3], const int strides[3], const RECT* source, const RECT* target,
                       const MEDIA_ENTRY* entry, CPresentedPicture* shown = nullptr);
  // The decode callback and the QR scan of a presented picture.
  static void RunCallbacks(CPresenterOwner* owner, const CPresentedPicture& picture);
  int SetGamma(double gamma, int on);
  int SetContrast(int a, int b, int c);
  int LockDevice();
  int UnlockDevice();

  bool Initialised() const { return initialised_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const uint8_t* GammaTable() const { return gamma_table_; }
  bool TableActive() const { return table_active_; }
  int LockFailures() const { return lock_failures_; }
  int LockFailureLimit() const { return lock_failure_limit_; }
  int DeviceLostCount() const { return device_lost_; }

 private:
  void BuildLookupTable();
  void ClearOutside(const RECT& t);
  size_t BackBufferBytes() const;
  // Writes every pixel of the target t (inside the back buffer); false when the source is empty.
  bool ScaleInto(BYTE* planes[3], const int strides[3], const RECT& s, const RECT& t);
  void DrawZoomFeedback(const MEDIA_ENTRY& entry, const RECT& t);
  void FillRect(int x1, int y1, int x2, int y2, uint32_t bgra);

  CPresenterOwner* owner_;
  std::unique_ptr<CPresentBackend> backend_;
  HWND window_ = 0;
  int width_ = -1;
  int height_ = -1;
  uint8_t contrast_table_[256] = {};
  uint8_t gamma_table_[256] = {};
  const uint8_t* active_table_ = nullptr;
  uint8_t combined_table_[256] = {};
  bool contrast_on_ = false;
  bool gamma_on_ = false;
  bool table_active_ = false;
  std::vector<BYTE> mapped_y_;
  bool initialised_ = false;
  int lock_failure_limit_ = 250;
  int lock_failures_ = 0;
  int device_lost_ = 0;
  int lock_depth_ = 0;
  // The back buffer: client size, 4 bytes a pixel.
  std::vector<uint8_t> back_;
  int back_width_ = 0;
  int back_height_ = 0;
  SwsContext* scaler_ = nullptr;  // planes to the target size
  std::vector<uint8_t> mid_;      // the scaled planes
  std::vector<uint8_t> row_;      // the converters' row buffer
};

}  // namespace zqplayer
