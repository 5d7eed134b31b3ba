// The control's one display-and-sound object: takes decoded pictures and PCM
// from the output threads and the page's display settings from the control,
// and drives the presenter (video_renderer.h) and the sound output
// (audio_render.h). Most operations take a media id and answer through an
// out integer while the call answers 0.
//
// Threads: the control's apartment thread, its video output thread
// (DisplayFrame) and its audio output thread (PlayAudio) enter concurrently;
// every public operation takes m_lock. The owner's calls are made under it,
// but for FireMouseEvent, made once the lock is released: a page's handler
// calls back in, or destroys the control.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/stream_param.h"
#include "platform/sync.h"
#include "platform/win32/types.h"
#include "silvang/decoder_common.h"
#include "silvang/render/audio_render.h"
#include "silvang/render/full_screen_site.h"
#include "silvang/render/title_overlay.h"
#include "silvang/render/video_renderer.h"

namespace silvang {

using namespace zqcommon;

// What the render control needs of its control.
class CRenderOwner {
 public:
  // Draws the title and status icons into the frame about to be shown in window.
  virtual void DrawTitleAndIcons(HWND window, const TitleOverlay& overlay, uint8_t* frame, int width, int height) = 0;
  // The window that now shows the picture (full screen entered or left): playback bars follow it.
  virtual void MoveControlBars(HWND) {}
  // Height of the playback bar under the picture (0 when none is shown).
  virtual int BottomMargin() = 0;
  // The page's capture folder (empty when not set).
  virtual std::string CaptureDir() = 0;
  // Message 0x4401 to the control's window (event 7 carries the snapshot's file name).
  virtual void PostPlayerEvent(int code, const std::string& text) = 0;
  // Fires the page's OnMouseEvent.
  virtual void FireMouseEvent(long id, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // A mouse message for the control's window, handled after the one being handled.
  virtual void PostMouseMessage(UINT, WPARAM, LPARAM) {}

 protected:
  ~CRenderOwner() = default;
};

class CMediaRenderCtrl {
 public:
  static constexpr int kDisplayBits = 32;  // the window surfaces take 32-bit pixels

  explicit CMediaRenderCtrl(CRenderOwner* owner);
  virtual ~CMediaRenderCtrl();
  CMediaRenderCtrl(const CMediaRenderCtrl&) = delete;
  CMediaRenderCtrl& operator=(const CMediaRenderCtrl&) = delete;
  virtual int Query() { return 1; }

  // The control's window; the display window too, unless full screen is on.
  void SetDisplayWindow(HWND window);
  long Add(const char* path);
  void ClearVideoParam();
  int SetVideoParam(long id, const void* record, int length, int* out);
  int SetAudioParam(long id, const void* record, int length, int* out);
  int InitDisplay(HWND window);
  int DestroyDisplay();
  int InitSound(int rate, int bits, int channels);
  int DestroySound();
  int DisplayFrame(long id, const uint8_t* picture, int length, const FRAME_EXTRA_INFO* info, int* out);
  int PlayAudio(long id, const uint8_t* pcm, int length, const FRAME_EXTRA_INFO* info, int* out);
  int SetSoundOn(long id, int on, int* out);
  int GetSoundOn(long id, int* out);
  int SetSoundVolume(long id, int volume, int* out);
  void PasuStopSound();
  bool IsSoundPaused();
  // Bytes queued in the sound output: -1 without one.
  int GetBufferedBytes();
  // The most one write of sound may hold: the output's size (the size it will have until it is made).
  int SoundBufferSize();
  // Tests stand in for a card that plays while the writer is slow: fn runs
  // after every write into the present sound output; false without one.
  bool ObserveSoundWritesForTest(std::function<void(zq::SoundRing&)> fn);
  int CheckBufferedBytes(int n);
  // Posts event 2 to the owner when the focus flag changes.
  int SetFocus(long id, int on, int* out);
  // The focus flag; -1 for another media id.
  int GetFocus(long id);
  int SetShowTitle(long id, const char* text, int x, int y, int show, int* out);
  int SetShowICO(long id, unsigned mask, int y, int* out);
  // Adds a pending snapshot, written by the next DisplayFrame; 1 while display is disabled.
  int SnapShot(long id, int value, const char* folder);
  void SetFullFillStatus(int on);
  int GetFullFillStatus();
  void SetTipLanguage(int english);
  int SetDrawBorder(int on);
  bool DrawsBorder();
  int Stop(int* out);

  // Full screen through the host's site (full_screen.cpp): 1 while another switch
  // is under way or when no window can be made (nothing done), else out 1 and 0.
  void SetFullScreenSite(IFullScreenSite* site);
  int SetFullScreen(int on, int* out);
  bool IsFullScreen();
  // The full-screen window while full screen is on, else 0.
  HWND FullScreenWindow();

  // Snapshot encoding: answers 0 written as JPEG, 1 the JPEG could not be saved,
  // -1 no JPEG image can be made of the picture (the snapshot is then a BMP file).
  using JpegWriter = std::function<int(const std::string& file, const uint8_t* rgb, int width, int height, int bits)>;
  void SetJpegWriter(JpegWriter writer);

  // Zoom, grid editing and mouse input (zoom.cpp).
  int SetMotionDetectConfigOn(long id, int on, int* out);
  // out 0; -2 text length not across x down; -1 wrong id.
  int SetMotionDetectConfig(long id, int across, int down, const char* text, int* out);
  std::string GetMotionDetectConfigString(long id);
  int SetZoomRectOn(int mode, int* out);
  int GetZoomRectStatus();
  void DoZoomAction(UINT msg, WPARAM wParam, LPARAM lParam);
  // 0 stored; -1 wider than the picture at a negative x; -2 taller at a negative y.
  int OnZoomChange(int x, int y, int w, int h);
  void OnLButtonUp(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnFullScreenMouse(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnLButtonDblClk(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnRButtonUp(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnRButtonDown(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnRButtonDblClk(UINT msg, WPARAM wParam, LPARAM lParam);
  RECT ZoomRect();
  // The render control's window procedure (the control's ForwardRenderMessage): 0.
  int WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

  // For the control and tests.
  int Volume();
  int HorizontalMargin();
  int VerticalMargin();
  bool HasDisplay();
  // The newest kKeptSnapshotNames files written by snapshots, newest last.
  static constexpr size_t kKeptSnapshotNames = 16;
  std::vector<std::string> SnapshotFiles();

 private:
  int PlayAudioFrame(const uint8_t* pcm, int length);
  void CopyPicture(uint8_t* surface, const uint8_t* picture, int length);
  void DrawMotionBlocks(uint8_t* surface);
  void Outline(uint8_t* surface, int left, int top, int right, int bottom);
  void Snapshot(const uint8_t* picture, int length);
  bool ClientSize(int* w, int* h);
  // Mouse events to the page: queued under m_lock, fired with no lock held.
  void QueueMouseEvent(UINT msg, WPARAM wParam, LPARAM lParam);
  void FireQueuedMouseEvents();
  void LButtonUpLocked(UINT msg, WPARAM wParam, LPARAM lParam);
  int SetFullScreenLocked(int on, int* out);
  struct MouseEvent {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<MouseEvent> m_mouseEvents;

  CRenderOwner* m_pOwner;
  zq::CriticalSection m_lock;
  HWND m_hControlWnd = 0;
  HWND m_hDisplayWnd = 0;
  bool m_bYV12 = false;
  BackSurface* m_pBack = nullptr;
  int m_nPitch = 0;
  int m_nVolume = 80;
  int m_bSoundPaused = 1;
  int m_nDisplayWidth = 0;
  int m_nDisplayHeight = 0;
  std::unique_ptr<AudioRender> m_pAudio;
  std::unique_ptr<VideoRenderer> m_pVideo;
  // The media entry.
  std::string m_path;
  RECT m_zoomSource{};
  long m_mediaId = 0;
  std::vector<uint8_t> m_rgb;
  VIDEO_STREAM_PARAM m_video{};
  AUDIO_STREAM_PARAM m_audio{};
  int m_bSoundOn = 0;
  int m_bDisplay = 0;
  int m_bFocus = 0;
  int m_nZoomMode = 0;
  ZoomDrawState m_zoom;
  int m_zx = 0, m_zy = 0, m_zw = 0, m_zh = 0;  // the zoom rectangle
  POINT m_zoomAtDragStart{};
  uint32_t m_pressTick = 0;
  POINT m_lastPoint{};
  std::atomic<bool> m_bFullScreen{false};
  IFullScreenSite* m_pSite = nullptr;
  HWND m_hFullWnd = 0;
  JpegWriter m_jpeg;
  int m_nMarginX = 0;
  int m_nMarginY = 0;
  int m_bGridEditing = 0;
  int m_nBlocksX = 4;
  int m_nBlocksY = 4;
  std::string m_grid;
  int m_nPendingSnapshots = 0;
  std::string m_snapshotFolder;
  std::string m_title;
  int m_nTitleX = 0, m_nTitleY = 0, m_bShowTitle = 0;
  unsigned m_icons = 0;
  int m_nIconY = 0;
  int m_bDrawBorder = 0;
  int m_nSoundBufferSize = 65536;
  int m_bFullFill = 0;
  int m_bEnglish = 0;
  // Media ids count across the process: snapshot names carry them, and controls share folders.
  static inline std::atomic<long> s_nextId{0};
  // Only the newest: a page that snapshots on a timer for days adds a name a second.
  std::deque<std::string> m_snapshots;
};

}  // namespace silvang
