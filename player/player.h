// One player on one host window: its render control, video decoder (MPEG-4 /
// H.264 or H.265), audio decoder and the two render loops that pace pictures
// and sound into the render control.
//
// Threads: host threads call the operations behind the exports; the video
// render thread runs RenderVideo, the audio render thread RenderAudio; the
// video decoder thread calls the CVideoDecoderOwner operations. The player
// lock guards the last presented picture; the decoder lock guards the video
// decoder pointer against a setup replacing it; the set-up lock keeps video
// set-ups apart; the callback lock guards the host's callbacks and the last
// QR text. No thread waits for another while it holds any of these locks, and
// the host's callbacks run with none held: a callback may call any export of
// its own player, a video set-up among them (the render loop keeps presenting
// the decoder it holds until the callback returns, then takes the new one).
// A video set-up decides before it stops anything: asked on any player's
// callback thread, it gives way with -100000 when another set-up of that
// player is under way or when that player's render thread is inside a host
// callback (which may wait for this one); otherwise no callback of that player
// starts until the set-up is over, so the threads it stops end in bounded time.
// Should one still not end within a second, the set-up gives way and what it
// stopped runs on. No callback starts once a release of the player
// (ReleaseWithoutWait, which every delete and release-all runs first) has returned.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/live_sound_hold.h"
#include "common/media_info.h"
#include "platform/sync.h"
#include "platform/win32/types.h"
#include "player/ZqPlayer.h"
#include "player/g711_decoder_ctrl.h"
#include "player/mpeg4_decoder_ctrl.h"
#include "player/player_pacing.h"
#include "player/render/media_render_ctrl.h"
#include "player/thread_class.h"

namespace zqplayer {

class CPlayer : public CRenderLoopOwner, public CVideoDecoderOwner, public CPresenterOwner {
 public:
  CPlayer();
  ~CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  int Create(HWND window, const wchar_t* name, LONG* id);
  int Destroy(LONG id, int* result);
  int SetupDecoder(int media_type, LONG id, void* info, int info_size, int* result);
  int CloseDecoder(int media_type, LONG id, int* result);
  int DecodeFrame(int media_type, LONG id, unsigned char* data, int size, PLAYER_FRAME_INFO* info, int info_size,
                  int* result);
  void ReleaseWithoutWait();
  // True when none of the four threads runs any more.
  bool ThreadsEnded();
  int ReadOneFrame(LONG id, void* buf, int* size, int* result);
  // Counts one queued video frame; every 5 s the input frame rate is measured.
  void MeasureInputRate();

  // Render loops (CRenderLoopOwner).
  int RenderVideo() override;
  int RenderAudio() override;

  // Video decoder events (CVideoDecoderOwner).
  int OnDecoderEvent(int code, void* data, int reserved) override;
  void ClearLastPicture() override;
  bool GetDisplayedPictureSize(int* width, int* height) override;
  void SetStreamPictureSize(int width, int height) override;

  // What the presenter reads (CPresenterOwner).
  LONG PresenterPlayerId() override { return id_; }
  int MeasuredFrameRate() override { return measured_fps_; }
  int StreamFrameRate() override;
  DecCallBack GetDecCallBack(void** user) override;
  bool QRScanOn() override { return qr_on_ && !released_; }
  QRcodeCallBack GetQRCallBack(void** user) override;
  void CallbackReturned() override;
  std::wstring GetLastQRText() override;
  void SetLastQRText(const std::wstring& text) override;

  // Operations behind single exports.
  void SetDecCallBack(DecCallBack fn, void* user);
  int SetPlayMode(int mode);
  int GetPlayMode() const { return play_mode_; }
  int SetPlayOn(int on);
  int SetAudioOn(int on);
  void SetVolume(int volume);
  int GetVolume() const { return volume_; }
  int SetFullFillStatus(int on);
  int GetFullFillStatus();
  int InputMouseEvent(UINT msg, WPARAM wparam, LPARAM lparam);
  void SetZoomRectOn(int level);
  int GetZoomRectStatus();
  int SetMotionDetectConfigOn(int on);
  int SetMotionDetectConfig(int columns, int rows, const char* grid);
  int GetMotionDetectConfigString(BSTR* grid);
  // The render control's answer: below 0 when the request's name cannot be made.
  int SnapShot(int kind, const char* path);
  void SetRecordStatus(int on);
  void SetTalkStatus(int on);
  void SetShowIco(int on);
  void SetFlipType(int type);
  int SetContrast(int a, int b, int c);
  int SetGamma(int value, int on);
  void SetBufferTick(int ms);
  void ClearBufferTick();
  void SetBufferCount(int count);
  void SetQRcodeScan(int on, QRcodeCallBack fn, void* user);
  void RefreshSurface(int flag) { refresh_ = flag; }
  void RefreshIcons();

  LONG Id() const { return id_; }
  CMediaRenderCtrl* RenderCtrl() { return render_.get(); }
  CG711DecoderCtrl* AudioDecoder() { return audio_decoder_.get(); }
  // The decoder of the last video setup (the setup replaces it: not to be kept across one).
  CMpeg4DecoderCtrl* VideoDecoder() { return CurrentVideoDecoder().get(); }
  BufferWindow GetBufferWindow() const { return buffer_; }
  int GetBufferCount() const { return buffer_.count; }
  int GetFlipBits() const { return flip_; }

 private:
  std::shared_ptr<CMpeg4DecoderCtrl> CurrentVideoDecoder();
  // With a video decoder: stops it and both render threads and waits for them
  // (wait_ms each; < 0 without limit); on the video render thread itself that
  // thread is not stopped nor waited for. False when one has not ended in time.
  bool StopVideoThreads(bool on_render_thread, int wait_ms);
  struct RunningThreads {
    bool render, audio, decoder;
  };
  RunningThreads VideoThreadsRunning();
  // Starts again what a StopVideoThreads that ran out of time stopped.
  void ResumeVideoThreads(const RunningThreads& was);
  // No callback starts from now on; false (and nothing changed) when refuse_if_busy
  // and the render thread is inside one.
  bool HoldCallbacks(bool refuse_if_busy);
  void ReleaseCallbacks();
  int SetupVideo(LONG id, void* info, int info_size);
  int SetupAudio(LONG id, void* info, int info_size);
  void CloseVideo(LONG id, int* result);
  // Lets the video decoder go (its threads stopped). Called without the decoder lock.
  void DropVideoDecoder();
  // No picture is held any more (before the queue it points into goes).
  void ForgetLastPicture();
  // Reads one PCM block into pcm_ (8 zero bytes after it); its length, 0 when nothing was read.
  int ReadOneBlock(PLAYER_FRAME_INFO* record);
  // Reads one PCM block into pcm_ and plays it; false when nothing was read.
  bool PlayOneBlock(int* play_result);
  void PrimeAndPlay(int blocks);
  // A backlog cut of that much (0: only what an earlier one still owes).
  void CutOldestSound(zq::LiveSoundHold& hold, int64_t bytes);

  std::atomic<int> play_mode_{1};
  std::unique_ptr<CMediaRenderCtrl> render_;
  std::mutex setup_lock_;
  std::mutex decoder_lock_;
  std::shared_ptr<CMpeg4DecoderCtrl> video_decoder_;
  std::atomic<uint64_t> decoder_generation_{0};  // counts replacements: the render loop's pass ends at one
  std::unique_ptr<CG711DecoderCtrl> audio_decoder_;
  std::unique_ptr<CAudioRenderThread> audio_thread_;
  std::unique_ptr<CVideoRenderThread> video_thread_;
  std::atomic<LONG> id_{0};
  std::atomic<int> last_length_{0};
  zq::CriticalSection lock_;
  std::string codec_name_;
  std::atomic<int> aac_{0};
  std::atomic<int64_t> sound_bytes_per_second_{0};  // of the PCM the output plays, from the audio setup
  std::atomic<int64_t> sound_card_bytes_{0};        // the chunk the card plays from its own buffer
  std::atomic<int> sound_on_{0};
  std::atomic<uint64_t> sound_restarts_{0};  // counts SetAudioOn(1): the sound loop primes again
  std::atomic<LONG> audio_decoder_id_{0};
  std::atomic<LONG> video_decoder_id_{0};
  std::atomic<int> volume_{80};
  std::atomic<int> audio_icon_{0};
  std::atomic<int> record_icon_{0};
  std::atomic<int> talk_icon_{0};
  std::atomic<int> show_icons_{1};
  std::atomic<int> flip_{0};
  std::atomic<int> zoom_{0};
  BufferWindow buffer_{0, 50, 30};
  std::atomic<int> render_state_{0};
  std::atomic<int> picture_shown_{0};
  std::atomic<int> video_loop_{0};
  std::atomic<int> audio_loop_{0};
  std::atomic<double> picture_time_{0.0};
  void* last_picture_ = nullptr;
  // Input frame-rate measurement (host thread).
  uint64_t window_start_ = 0;
  int window_frames_ = 0;
  std::atomic<int> measured_fps_{0};
  // The stream's rate when its description gives none (host thread, under decoder_lock_).
  CStampFrameRate stamp_rate_;
  std::atomic<int> derived_fps_{0};
  std::mutex stream_lock_;
  VIDEO_MEDIA_INFO stream_{};
  std::mutex callback_lock_;
  DecCallBack dec_fn_ = nullptr;
  void* dec_user_ = nullptr;
  QRcodeCallBack qr_fn_ = nullptr;
  void* qr_user_ = nullptr;
  std::wstring last_qr_;
  std::atomic<bool> qr_on_{false};
  std::atomic<bool> released_{false};  // set under callback_lock_: no callback starts any more
  bool held_ = false;                  // under callback_lock_: a set-up holds the callbacks back
  int in_callback_ = 0;                // under callback_lock_: host callbacks running now
  std::atomic<int> refresh_{0};
  std::unique_ptr<uint8_t[]> pcm_;
};

}  // namespace zqplayer
