// The display and sound end of one player: fits each picture into the window
// (letterbox or stretch), blends the status icons into it, serves snapshot
// requests and hands it to the presenter; writes decoded sound to the sound
// output; keeps the zoom window and the motion-grid setting.
//
// Threads: the video render thread (DisplayFrame), the audio render thread
// (PlayAudioFrame, ApplySoundVolume, GetSoundFreeState), the decoder thread
// through the player (SetVideoParam) and host threads (the setters, the
// player's close through ApplySoundVolume, InputMouseEvent, SnapShot). One recursive lock guards the control;
// it is held for the whole present step; the player runs the decode and QR
// callbacks after it, without the lock. Snapshot requests have their own small
// lock; a snapshot's picture is copied under the control's lock and its file
// written after it (WriteTakenSnapshots), so a slow disk holds no lock.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "platform/sync.h"
#include "platform/win32/types.h"
#include "player/ZqPlayer.h"
#include "player/render/direct_sound_out.h"
#include "player/render/media_entry.h"
#include "player/render/overlay.h"
#include "player/render/video_render.h"

namespace zqplayer {

// Bits per pixel of the display the pictures go to (the window surfaces take BGRA).
constexpr int kDisplayDepth = 32;

class CMediaRenderCtrl {
 public:
  CMediaRenderCtrl();
  ~CMediaRenderCtrl();
  CMediaRenderCtrl(const CMediaRenderCtrl&) = delete;
  CMediaRenderCtrl& operator=(const CMediaRenderCtrl&) = delete;

  void SetOwner(CPresenterOwner* owner) { owner_ = owner; }
  void SetWindow(HWND window) { window_ = window; }
  HWND GetWindow() const { return window_; }
  // Tests give presenters a fake backend.
  void SetBackendFactory(std::function<std::unique_ptr<CPresentBackend>()> factory);

  int Add(const wchar_t* name, LONG* id);
  int Remove(LONG id, LONG* id_out);
  int SetVideoParam(LONG id, const VIDEO_MEDIA_INFO* info, int size, int* r);
  int SetAudioParam(LONG id, const AUDIO_MEDIA_INFO* info, int size, int* r);
  int InitDisplay(HWND window);
  int DestroyDisplay();
  int InitSound(int sample_rate, int bits, int channels);
  int DestroySound();
  // shown: see CVideoRender::DisplayYUVBuffer (the callbacks are then the caller's).
  int DisplayFrame(LONG id, BYTE* picture, int size, const PLAYER_FRAME_INFO* info, int reserved, int* r,
                   CPresentedPicture* shown = nullptr);
  // The picture's callbacks are the caller's (shown); icons go on the screen only.
  int DrawFrame(BYTE* picture, int size, int flag, int time_ms, CPresentedPicture* shown);
  int PlayAudioFrame(LONG id, const BYTE* pcm, int size, const PLAYER_FRAME_INFO* info, int reserved, int* r);
  int WriteSound(const BYTE* pcm, int size, int flag, int time_ms);
  int SetPlayOn(LONG id, int on, int* r);
  int SetAudioOn(LONG id, int on, int* r);
  int SetVolume(LONG id, int volume, int* r);
  int SetSoundVolume(int volume, int* r);
  int ApplySoundVolume();
  int IsVolumeChanged() const { return volume_pending_; }
  // The sound output's GetFreeState; -1 without an output.
  int GetSoundFreeState(int length);
  // Bytes written to the sound output and not yet played; -1 without one.
  int GetSoundQueuedBytes();
  bool HasSoundOutput();
  int SetShowICO(int show, int record, int talk, int sound);
  int SetFullFillStatus(int on);
  int GetFullFillStatus();
  int SetFlipType(int flip);
  int SetGamma(double gamma, int on);
  int SetContrast(int a, int b, int c);
  int SetMotionDetectConfigOn(LONG id, int on, int* r);
  int SetMotionDetectConfig(LONG id, int columns, int rows, const wchar_t* grid, int* r);
  int GetMotionDetectConfigString(LONG id, BSTR* grid);
  // Snapshot requests (taken from the next presented picture). -1, nothing
  // queued, when the request's file name would not fit the file system.
  int SnapShot(LONG id, int kind, const wchar_t* path);
  int Snapshot(const BYTE* picture, int size, int flag, int time_ms);
  // Writes the files of the snapshots taken; the caller holds no lock. With
  // shown, DisplayFrame leaves this to its caller; without, it does it itself.
  void WriteTakenSnapshots();
  // Zoom and mouse input.
  int SetZoomRectOn(LONG id, int level, int* r);
  int GetZoomRectStatus(LONG id, int* level);
  int SetZoomCursor(int level);
  int InputMouseEvent(UINT msg, WPARAM wparam, LPARAM lparam);
  int SetZoomRect(int x, int y, int w, int h);

  // State for the player and tests.
  LONG MediaId() const { return entry_.media_id; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  RECT Target() const { return target_; }
  RECT Source() const { return entry_.source; }
  const ZOOM_STATE& Zoom() const { return entry_.zoom; }
  int OverlayWidth() const { return overlay_width_; }
  int OverlayHeight() const { return overlay_height_; }
  const std::vector<uint8_t>& OverlayYuv() const { return overlay_; }
  int SoundBufferSize();
  int PlayOn() const { return entry_.play_on; }
  int AudioOn() const { return entry_.audio_on; }
  int Volume() const { return volume_; }
  CVideoRender* Presenter() { return presenter_.get(); }
  CDirectSoundOut* SoundOut() { return sound_.get(); }

 private:
  struct TakenSnapshot {
    int kind = 0;
    std::string folder;  // host's form, to be made; "" for none
    std::string file;    // mapped; the first choice of name for kinds 0 to 2
    int width = 0, height = 0, depth = 0;
    std::vector<uint8_t> planes;  // I420, chroma (width + 1) / 2 by height / 2
  };

  void BuildIconOverlay();
  bool UpdateClientSize();

  CPresenterOwner* owner_ = nullptr;
  OverlayArea icon_area_;
  HWND window_ = 0;
  int volume_ = 80;
  std::atomic<int> volume_pending_{1};
  CSoundBuffer* sound_buffer_ = nullptr;
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  std::unique_ptr<CDirectSoundOut> sound_;
  std::unique_ptr<CVideoRender> presenter_;
  std::function<std::unique_ptr<CPresentBackend>()> backend_factory_;
  MEDIA_ENTRY entry_;
  zq::CriticalSection lock_;
  std::mutex request_lock_;
  std::vector<TakenSnapshot> taken_;       // under request_lock_
  std::mutex write_lock_;                  // one writer of snapshot files at a time
  std::vector<uint8_t> snapshot_scratch_;  // under write_lock_; only grows
  int sound_buffer_size_ = 32768;
  int full_fill_ = 0;
  int flip_type_ = 0;
  int icons_changed_ = 1;
  int record_shown_ = 0;
  int talk_shown_ = 0;
  int sound_shown_ = 0;
  std::vector<uint8_t> overlay_;
  int overlay_width_ = 0;
  int overlay_height_ = 0;
  RECT target_ = {0, 0, 0, 0};
  int client_width_ = 0;
  int client_height_ = 0;
  int layout_changed_ = 1;
};

}  // namespace zqplayer
