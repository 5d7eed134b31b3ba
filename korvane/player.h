// One stream player of the library: a video decoder and a video pacing thread
// that shows its pictures in the host's window (or hands them to the host's
// decode callback), an audio decoder and an audio pacing thread that plays its
// sound, and a file thread for recordings.
//
// Threads: the host's threads call the public members; the decoder threads
// call the CEventCallBackClass members; the pacing threads show pictures and
// play sound. m_lock guards the video side, m_audioLock the audio side (taken
// after m_lock where both are held). Neither is held while a thread is waited
// for: a decoder thread may be inside the host's callback, calling in here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/live_sound_hold.h"
#include "common/media_info.h"
#include "common/player_records.h"
#include "common/sound_start.h"
#include "korvane/Korvane.h"
#include "korvane/audio_pacing.h"
#include "korvane/decoder_class.h"
#include "korvane/event_callback.h"
#include "korvane/g711_decoder_ctrl.h"
#include "korvane/his_decoder.h"
#include "korvane/play_file.h"
#include "korvane/render/media_render_ctrl.h"
#include "korvane/stream_sound.h"
#include "korvane/thread_class.h"
#include "korvane/video_pacing.h"

namespace korvane {

constexpr int KVW_ERR_NO_VIDEO_DECODER = -999970;
constexpr int KVW_ERR_NO_FILE_THREAD = -999973;
constexpr int KVW_ERR_NO_VIDEO_IN_FILE = -999972;
constexpr int KVW_ERR_RING_FULL = -999974;
constexpr int KVW_ERR_NO_NAME = -999982;
constexpr int KVW_ERR_NO_DISPLAY = -999984;
constexpr int KVW_ERR_SOUND_OFF = -999986;
constexpr int KVW_ERR_NO_DECODER = -999987;
constexpr int KVW_ERR_NO_WINDOW = -999988;
constexpr int KVW_ERR_NULL = -999966;
constexpr int KVW_ERR_BAD_VALUE = -999967;

using FileThreadRef = std::shared_ptr<CPlayAviFileThread>;

// Shared with the player list's references (when made by it): a file thread
// let go of on a worker thread keeps its player alive until it is deleted.
class CPlayer : public CEventCallBackClass,
                public CStreamDataOutput,
                public CDirectDisplay,
                public std::enable_shared_from_this<CPlayer> {
 public:
  CPlayer();
  ~CPlayer() override;

  void SetPort(long port) { m_port = port; }
  long Port() const { return m_port.load(); }

  int OpenStream(int decoderKind, const unsigned char* header, unsigned long size, int isAudio, unsigned long poolSize);
  void CloseStream();
  // wait 0 asks every thread to stop, -1 waits for them. On any worker
  // thread of the library (a host callback) it only asks.
  void StopAll(int wait);

  // 0, or -1 without a usable window and without decode callback.
  int SetDisplayHwnd(HWND window);
  int PlayByArea(HWND window, const RECT& area);
  int Play();
  bool PacingRunning();
  // The input's frame rate (measured or from frame trailers); 0 while unknown.
  int MeasuredRate() const { return m_measuredRate.load(); }

  // isAudio 0: video. The in-band header at a frame's head opens the stream.
  int DecodeFrame(const uint8_t* data, unsigned long len, int isKey, unsigned long timestamp, int isAudio);
  int BufferIsFull(int frames);
  int GetBufferCount(long* count);
  int ClearBuffer();
  void ClearVideoBuffer();
  // Whether a frame is a key picture: by what it carries once the stream's
  // video is open, else by the host's flag.
  bool IsKeyPicture(const uint8_t* data, unsigned long len, int isKey);

  int SetPlayMode(int mode);
  int GetPlayMode() override { return m_playMode.load(); }
  void SetBufferTick(int ms);
  PacingBounds Bounds();
  void SetPlayBackMode(int on) { m_playBack = on ? 1 : 0; }
  void SetVideoOn(int on) { m_videoOn = on ? 1 : 0; }
  int VideoOn() const { return m_videoOn.load(); }
  void SetDecodeDataCallBack(DecCallBack fn, void* user);
  bool HasDecodeCallBack() const { return m_decCallBack.load() != nullptr; }
  void SetStatusEventCallBack(StatusEventCallBack fn, void* user);
  void SetDisplayFinishCallBack(DisplayFinishCallBack fn);

  void SetSoundOn(bool on);
  bool SoundOn() const { return m_soundOn.load(); }
  int SetVolume(long volume);
  long GetVolume() const { return m_volume.load(); }
  void GetWidthHeight(int* width, int* height);
  void SetFlag(int which, bool on) { m_flags[which] = on; }
  // Hands the record, talk and sound flags to the status icons.
  int OnAlarmImageChange();

  CMediaRenderCtrl* Render() { return m_render.get(); }
  CStreamSound& Sound() { return m_sound; }
  CDecoderClass* VideoDecoder() { return m_video.get(); }
  // A video decoder exists and its thread is not running.
  bool VideoDecoderStopped();
  CG711DecoderCtrl* AudioDecoder() { return m_audio.get(); }

  // Files.
  // By the name's extension: 0 avi, 1 dat, 2 jpg, 3 bmp (each in lower or
  // upper case), 253 any other; -1 for null.
  static int GetFileType(const char* path);
  int OpenFile(const char* path);
  int StartPlayFile(HWND window);
  int PlayLocFile(HWND window, const char* path);
  // The file thread, kept alive while the caller holds it; null without.
  FileThreadRef FileThread();
  void SetFileEndMsgWnd(long window, long msg);
  // Stored only (files play forwards); -999973 without file thread.
  int SetPlayDirection(long direction);
  long PlayDirection() const { return m_direction.load(); }

  // CEventCallBackClass
  int OnRenderVideoChange(int width, int height) override;
  int OnRenderAudioChange(int sampleRate, int bits, int channels, int isAAC) override;
  int OnNotify(int, int, int, int) override { return 0; }
  // Calls the host's status callback; -1.
  int OnStatusEvent(int event, const char* text) override;
  int OnInputEmpty(int) override { return 0; }
  // CStreamDataOutput
  int InputVideoFrame(const uint8_t* data, int len, int isKey, double timestamp) override;
  int InputAudioFrame(const uint8_t* data, int len, double timestamp) override;
  int GetVideoFrameCount() override;
  int IsVideoBufferFull() override;
  int GetAudioPending() override;
  int PacesPictures() override;
  int OnFileEvent(int event, const char* text) override;
  // CDirectDisplay: play mode 0 with the kit's decoder shows each picture from the decoder thread.
  int DisplayFrame(void* picture, int size, int width, int height) override;

 private:
  class PacingThread : public CThreadClass {
   public:
    using Body = int (CPlayer::*)(CThreadClass*);
    PacingThread(CPlayer* owner, Body body, const char* name) : m_owner(owner), m_body(body) { SetName(name); }
    int Thread() override { return (m_owner->*m_body)(this); }

   private:
    CPlayer* m_owner;
    Body m_body;
  };
  struct AudioPaceState {
    zq::SoundStart start;
    int64_t holdRate = 0;  // bytes a second of the sound the hold was made for
    zq::LiveSoundHold hold{0, 0};
    uint32_t lastCheck = 0;
    std::vector<unsigned char> scratch;
  };

  int VideoPacingLoop(CThreadClass* self);
  // Takes the oldest decoded picture and shows it (or only drops it); false when none waits.
  bool TakePicture(CRingBuffer* out, bool show);
  int AudioPacingLoop(CThreadClass* self);
  // One round of the sound pacing; the ms to sleep before the next.
  unsigned AudioRound(AudioPaceState& state);
  // Reads one decoded block into the scratch (size its length); false when none waits.
  bool ReadSoundBlock(AudioPaceState& state, int* size);
  bool PlayOneBlock(AudioPaceState& state);
  // Plays up to that many decoded blocks, gathered into as few writes as the output allows.
  void PrimeSound(AudioPaceState& state, int blocks);
  // Stale blocks dropped when many wait (m_audioLock held).
  void TrimSound(AudioPaceState& state);
  void MeasureVideoFrame(const uint8_t* data, unsigned long len);
  // Waits (a while at most) for the frames already given to the video decoder to be decoded and shown.
  void DrainVideo();
  // Waits (a while at most) for the sound already given to be written to the output.
  void DrainSound();
  int BindWindow(HWND window, const RECT* area);
  // The render size: the size the decoder reported, else the description's (m_lock held).
  // newDescription: a new described size, so the reported one no longer counts.
  void ApplyDisplaySize(bool newDescription);
  // Starts the decoders set up for the stream that are not running.
  void StartReadyDecoders();
  // Reads a video description and judges it as the decoder's set-up would; 0 or the refusal.
  static int CheckVideoDescription(const unsigned char* header, unsigned long size, VIDEO_MEDIA_INFO* info);
  // Reads an audio description; 0, or the refusal of one no sound output could play.
  static int CheckAudioDescription(const unsigned char* header, unsigned long size, AUDIO_MEDIA_INFO* info);
  int OpenVideo(int decoderKind, const VIDEO_MEDIA_INFO& info, unsigned long poolSize);
  int OpenAudio(const AUDIO_MEDIA_INFO& info, unsigned long poolSize);
  int StartFile(HWND window, int videoPool, int audioPool);
  // The host's status callback and its result; 0 without one.
  int CallStatus(int event, const char* text);
  // Lets go of the file thread: deleted with its last reference, on the
  // clean-up thread when that is one of the library's own threads.
  void DropFileThread();
  FileThreadRef NewFileThread();

  std::mutex m_lock;
  std::mutex m_audioLock;
  std::atomic<long> m_port{0};
  // -1 until the first OpenStream: a stream described only in band then gets the FFmpeg decoder, which
  // waits for a key picture where the kit's class would decode from whatever frame comes first.
  std::atomic<int> m_decoderKind{-1};
  VIDEO_MEDIA_INFO m_videoInfo{};
  std::mutex m_sizeLock;               // after m_lock; the decoder thread takes it alone
  int m_decodedW = 0, m_decodedH = 0;  // m_sizeLock: the picture size the decoder reported
  AUDIO_MEDIA_INFO m_audioInfo{};
  int m_videoPool = 30;
  std::atomic<int> m_videoReady{0}, m_audioReady{0}, m_playBack{0}, m_playMode{1}, m_videoOn{1};
  std::atomic<bool> m_soundOn{false};
  std::atomic<long> m_volume{80};
  std::atomic<bool> m_flags[3] = {};        // record, talk, alarm
  std::atomic<int> m_low{50}, m_high{100};  // pacing buffer bounds in ms
  std::atomic<int> m_frameRate{25};         // the stream's, read by the pacing thread
  std::atomic<DecCallBack> m_decCallBack{nullptr};
  std::atomic<void*> m_decUser{nullptr};
  std::atomic<StatusEventCallBack> m_status{nullptr};
  std::atomic<void*> m_statusUser{nullptr};
  std::atomic<DisplayFinishCallBack> m_finish{nullptr};
  std::atomic<long> m_endWindow{0}, m_endMsg{0};
  std::atomic<long> m_direction{1};
  CFrameRateMeter m_meter;  // m_lock
  std::atomic<int> m_measuredRate{0};
  CVideoPacer m_pacer;
  std::atomic<uint32_t> m_lastShownTick{0};
  std::atomic<double> m_lastShownTs{0};  // the stamp of the last picture shown (0: none)
  std::atomic<uint32_t> m_lastPictureTick{0};  // when it was shown (a redraw is not a picture; 0: none)
  std::atomic<int> m_isAAC{0};
  CStreamSound m_sound;
  std::unique_ptr<CDecoderClass> m_video;
  // m_video once made (it is never replaced): read without m_lock, which a set-up holds while it waits.
  std::atomic<CDecoderClass*> m_videoMade{nullptr};
  std::unique_ptr<CG711DecoderCtrl> m_audio;
  std::unique_ptr<CMediaRenderCtrl> m_render;
  std::unique_ptr<PacingThread> m_pacing;
  std::unique_ptr<PacingThread> m_audioPacing;
  std::mutex m_fileLock;  // a leaf lock: guards m_file only, which another host thread may replace
  FileThreadRef m_file;
};

}  // namespace korvane
