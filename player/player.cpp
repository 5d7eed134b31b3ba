#include "player/player.h"

#include <algorithm>
#include <cstring>

#include "common/live_sound_hold.h"
#include "common/sound_priming.h"
#include "common/sound_start.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/sound_device.h"
#include "player/h265_decoder.h"
#include "player/ring_buffer.h"

namespace zqplayer {
namespace {

constexpr int kVideoInfoSize = static_cast<int>(sizeof(VIDEO_MEDIA_INFO));
constexpr int kAudioInfoSize = static_cast<int>(sizeof(AUDIO_MEDIA_INFO));
constexpr int kPcmBufferBytes = 384032;
constexpr int kPcmReadBytes = 384000;
constexpr int kMakeTries = 10;
constexpr int kMeasureWindowMs = 5000;

template <typename T, typename... Args>
std::unique_ptr<T> MakeWithRetries(Args&&... args) {
  for (int i = 0; i < kMakeTries; ++i) {
    try {
      return std::make_unique<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
      zq::Sleep(10);
    }
  }
  return nullptr;
}

// How long a set-up asked from inside a host callback waits for a thread to end.
constexpr int kCallbackWaitMs = 1000;
constexpr int kCloseWaitMs = 1000;
constexpr uint32_t kSoundOffWaitMs = 1000;  // a backstop only: turning sound on wakes the loop

// Stops the thread and waits for its end (ms < 0: without limit); true once it has ended.
bool EndedWithin(CThreadClass& thread, int ms) {
  thread.Kill(ms);
  return thread.IsExitThread() != 0;
}

}  // namespace

CPlayer::CPlayer() : pcm_(new uint8_t[kPcmBufferBytes]) {
  SetBufferTick(50);
  window_start_ = zq::GetTickCount64();
  audio_thread_ = std::make_unique<CAudioRenderThread>(this);
  video_thread_ = std::make_unique<CVideoRenderThread>(this);
  audio_decoder_ = MakeWithRetries<CG711DecoderCtrl>();
  if (audio_decoder_) audio_decoder_->SetName("CG711DecoderCtrl");
  render_ = MakeWithRetries<CMediaRenderCtrl>();
  if (render_) {
    render_->SetOwner(this);
    render_->SetFlipType(flip_);
  }
}

CPlayer::~CPlayer() {
  // Every thread that calls into this object ends before any part goes away.
  ReleaseWithoutWait();
  if (video_decoder_) video_decoder_->Kill(-1);
  if (audio_decoder_) audio_decoder_->Kill(-1);
  audio_thread_->Kill(-1);
  video_thread_->Kill(-1);
  audio_thread_.reset();
  video_thread_.reset();
  if (render_) {
    LONG ignored = 0;
    render_->Remove(id_, &ignored);
    render_.reset();
  }
  video_decoder_.reset();
  audio_decoder_.reset();
}

int CPlayer::Create(HWND window, const wchar_t* name, LONG* id) {
  while (!render_) {
    render_ = MakeWithRetries<CMediaRenderCtrl>();
    if (!render_) zq::Sleep(10);
  }
  render_->SetOwner(this);
  render_->SetWindow(window);
  LONG new_id = 0;
  render_->Add(name, &new_id);
  id_ = new_id;
  if (id) *id = new_id;
  audio_icon_ = sound_on_.load();
  int r = 0;
  render_->SetAudioOn(id_, audio_icon_, &r);
  render_->SetFlipType(flip_);
  render_->SetVolume(id_, volume_, &r);
  render_->SetZoomRectOn(id_, zoom_, &r);
  render_->SetZoomCursor(zoom_);
  RefreshIcons();
  return 0;
}

int CPlayer::Destroy(LONG, int* result) {
  if (auto decoder = CurrentVideoDecoder()) decoder->Kill(-1);
  if (audio_decoder_) audio_decoder_->Kill(-1);
  audio_thread_->Kill(-1);
  video_thread_->Kill(-1);
  LONG ignored = 0;
  if (render_) render_->Remove(id_, &ignored);
  if (result) *result = 0;
  return 0;
}

void CPlayer::ReleaseWithoutWait() {
  {
    // Every release goes through here before it returns to the host: no
    // callback of this player starts from now on, not even the QR callback
    // of the picture whose decode callback deleted the player.
    std::lock_guard<std::mutex> g(callback_lock_);
    released_ = true;
  }
  {
    std::lock_guard<std::mutex> g(decoder_lock_);
    if (video_decoder_) video_decoder_->Kill(0);
  }
  if (audio_decoder_) audio_decoder_->Kill(0);
  audio_thread_->Kill(0);
  video_thread_->Kill(0);
}

bool CPlayer::ThreadsEnded() {
  std::lock_guard<std::mutex> g(decoder_lock_);
  return (!video_decoder_ || video_decoder_->IsExitThread()) && (!audio_decoder_ || audio_decoder_->IsExitThread()) &&
         audio_thread_->IsExitThread() && video_thread_->IsExitThread();
}

std::shared_ptr<CMpeg4DecoderCtrl> CPlayer::CurrentVideoDecoder() {
  std::lock_guard<std::mutex> g(decoder_lock_);
  return video_decoder_;
}

void CPlayer::ForgetLastPicture() {
  zq::AutoLock g(lock_);
  last_picture_ = nullptr;
  last_length_ = 0;
}

bool CPlayer::StopVideoThreads(bool on_render_thread, int wait_ms) {
  std::shared_ptr<CMpeg4DecoderCtrl> decoder = CurrentVideoDecoder();
  if (!decoder) return true;
  audio_thread_->Kill(0);
  if (!on_render_thread) video_thread_->Kill(0);
  decoder->Kill(0);
  return EndedWithin(*audio_thread_, wait_ms) && (on_render_thread || EndedWithin(*video_thread_, wait_ms)) &&
         EndedWithin(*decoder, wait_ms);
}

void CPlayer::DropVideoDecoder() {
  std::shared_ptr<CMpeg4DecoderCtrl> old;
  {
    std::lock_guard<std::mutex> g(decoder_lock_);
    old = std::move(video_decoder_);
    ++decoder_generation_;
  }
  if (!old) return;
  // A copy in ReadOneFrame holds the player lock: it ends before the queue can go.
  ForgetLastPicture();
  // On the render thread the pass in progress still holds the old decoder; it
  // goes when the pass ends, after the host's callback has returned.
}

int CPlayer::SetupDecoder(int media_type, LONG id, void* info, int info_size, int* result) {
  const int r = media_type != 0 ? SetupVideo(id, info, info_size) : SetupAudio(id, info, info_size);
  if (result) *result = r;
  return 0;
}

bool CPlayer::HoldCallbacks(bool refuse_if_busy) {
  std::lock_guard<std::mutex> g(callback_lock_);
  if (refuse_if_busy && in_callback_ > 0) return false;
  held_ = true;
  return true;
}

void CPlayer::ReleaseCallbacks() {
  std::lock_guard<std::mutex> g(callback_lock_);
  held_ = false;
}

CPlayer::RunningThreads CPlayer::VideoThreadsRunning() {
  auto decoder = CurrentVideoDecoder();
  return {video_thread_->IsRunning() != 0, audio_thread_->IsRunning() != 0, decoder && decoder->IsRunning()};
}

void CPlayer::ResumeVideoThreads(const RunningThreads& was) {
  if (was.render) video_thread_->Resume();
  if (was.audio) audio_thread_->Resume();
  if (auto decoder = CurrentVideoDecoder(); decoder && was.decoder) decoder->Resume();
}

// A set-up first closes the decoder as CloseDecoder does; a refused one closes nothing.
int CPlayer::SetupVideo(LONG id, void* info, int info_size) {
  // Decided before anything stops: a refused record leaves the stream playing.
  if (!info || info_size < kVideoInfoSize) return -1;
  const auto* vinfo = static_cast<const VIDEO_MEDIA_INFO*>(info);
  if (const int refused = CMpeg4DecoderCtrl::CheckRecord(vinfo, info_size); refused != 0) return refused - 100000;
  // From inside a host callback (any player's render thread) nothing waits
  // without limit: a set-up already under way on another thread may wait for
  // this thread, and the render thread to be stopped may be inside a callback
  // that waits for this one (two players setting each other up).
  const bool on_render_thread = video_thread_->IsCurrentThread();
  const bool in_callback = CThreadClass::OnWorkerThread();
  std::unique_lock<std::mutex> setup(setup_lock_, std::defer_lock);
  if (!in_callback)
    setup.lock();
  else if (!setup.try_lock())
    return PLAYER_ERR_FAILED;
  // The render thread's own callback is the one asking: it is not stopped.
  const bool hold = !on_render_thread;
  if (hold && !HoldCallbacks(in_callback)) return PLAYER_ERR_FAILED;
  struct Held {
    CPlayer* player;
    bool on;
    ~Held() {
      if (on) player->ReleaseCallbacks();
    }
  } held{this, hold};
  RunningThreads was = VideoThreadsRunning();
  was.render = was.render && !on_render_thread;
  if (!StopVideoThreads(on_render_thread, in_callback ? kCallbackWaitMs : -1)) {
    ResumeVideoThreads(was);
    return PLAYER_ERR_FAILED;
  }
  int closed = 0;
  CloseVideo(id, &closed);
  {
    std::lock_guard<std::mutex> g(decoder_lock_);
    window_start_ = zq::GetTickCount64();
    window_frames_ = 0;
    stamp_rate_.Reset();
    derived_fps_ = 0;
  }
  {
    std::lock_guard<std::mutex> s(stream_lock_);
    stream_ = VIDEO_MEDIA_INFO{};
  }
  DropVideoDecoder();
  codec_name_.assign(vinfo->szCodecName, strnlen(vinfo->szCodecName, sizeof vinfo->szCodecName));
  {
    std::lock_guard<std::mutex> s(stream_lock_);
    stream_ = *vinfo;
  }
  std::shared_ptr<CMpeg4DecoderCtrl> decoder;
  if (IsH265CodecName(codec_name_.c_str()))
    decoder = MakeWithRetries<CH265DecoderClass>(this);
  else
    decoder = MakeWithRetries<CMpeg4DecoderCtrl>(this);
  int r = 0;
  if (decoder) {
    decoder->SetName("CMpeg4DecoderCtrl");
    video_decoder_id_ = id + 1;
    int c = 0;
    decoder->SetupDecoder(id, vinfo, info_size, &c);
    {
      std::lock_guard<std::mutex> g(decoder_lock_);
      video_decoder_ = decoder;  // a refused setup leaves the decoder in place, not started
      ++decoder_generation_;
    }
    if (c != 0) return c - 100000;  // no rings for the new stream: nothing left to play
    decoder->RegisterReader(id, id + 1, &c);
  }
  if (render_) {
    render_->SetFlipType(flip_);
    render_->SetZoomRectOn(id, zoom_, &r);
    render_->SetZoomRectOn(id, zoom_, &r);
  }
  if (held.on) {  // the new stream's pictures all reach the callbacks
    held.on = false;
    ReleaseCallbacks();
  }
  video_thread_->Start(0);
  return r;
}

int CPlayer::SetupAudio(LONG id, void* info, int info_size) {
  // Decided before the sound stops: a refused record leaves it playing.
  if (!info) return -1;
  if (info_size != kAudioInfoSize) return -2;
  const auto* ainfo = static_cast<const AUDIO_MEDIA_INFO*>(info);
  const int kind = CG711DecoderCtrl::GetCodecType(ainfo->szCodecName);
  // A codec it cannot decode, or a format no output can play (it would stay silent).
  if (kind == AUDIO_CODEC_UNKNOWN ||
      !zq::SoundFormatPlayable(ainfo->nSampleRate, ainfo->nBitsPerSample, ainfo->nChannels))
    return -3;
  // Every refusal leaves the sound as it was: the decoder's rings exist
  // before anything stops, and the decoder closes only once the audio render
  // thread has ended. From a host callback the wait is bounded; a thread that
  // does not end in time is let go on and the set-up refused.
  if (!audio_decoder_ || audio_decoder_->MakeRings() != 0) return PLAYER_ERR_FAILED;
  const bool was_playing = audio_thread_->IsRunning() != 0;
  if (!EndedWithin(*audio_thread_, CThreadClass::OnWorkerThread() ? kCallbackWaitMs : -1)) {
    if (was_playing) audio_thread_->Resume();
    return PLAYER_ERR_FAILED;
  }
  int closed = 0;
  CloseDecoder(0, id, &closed);
  aac_ = kind == AUDIO_CODEC_AAC;
  const zq::LiveSoundHold hold =
      zq::LiveSoundHold::ForFormat(ainfo->nSampleRate, ainfo->nBitsPerSample, ainfo->nChannels);
  sound_bytes_per_second_ = hold.Rate();
  sound_card_bytes_ = hold.CardBytes();
  if (render_) render_->DestroySound();
  audio_decoder_id_ = id;
  int r = 0;
  audio_decoder_->SetupDecoder(id, ainfo, kAudioInfoSize, &r);
  audio_decoder_->RegisterReader(id, id + 1, &r);
  audio_thread_->Start(0);
  if (render_) {
    render_->SetAudioParam(id, ainfo, kAudioInfoSize, &r);
    render_->SetVolume(id, volume_, &r);
  }
  return r;
}

void CPlayer::CloseVideo(LONG id, int* result) {
  if (render_) render_->SetZoomCursor(0);
  {
    std::lock_guard<std::mutex> g(decoder_lock_);
    if (video_decoder_) video_decoder_->CloseDecoder(id, result);
  }
  // Bounded wait, so that no picture reaches the window once the caller has cleared it.
  video_thread_->Kill(kCloseWaitMs);
}

int CPlayer::CloseDecoder(int media_type, LONG id, int* result) {
  int r = 0;
  if (media_type != 0) {
    CloseVideo(id, &r);
  } else {
    if (audio_decoder_) audio_decoder_->CloseDecoder(id, &r);
    // The closed stream is not heard any more: once the sound thread has
    // stopped writing, what it wrote and is not played yet is dropped.
    audio_thread_->Kill(kCloseWaitMs);
    if (render_) render_->ApplySoundVolume();
  }
  if (result) *result = r;
  return 0;
}

void CPlayer::MeasureInputRate() {
  ++window_frames_;
  const uint64_t now = zq::GetTickCount64();
  const int64_t elapsed = static_cast<int64_t>(now - window_start_);
  if (elapsed <= kMeasureWindowMs) return;
  const int fps = MeasuredInputRate(window_frames_, elapsed, StreamFrameRate());
  if (fps != measured_fps_) measured_fps_ = fps;
  window_frames_ = 0;
  window_start_ = now;
}

int CPlayer::DecodeFrame(int media_type, LONG id, unsigned char* data, int size, PLAYER_FRAME_INFO* info, int info_size,
                         int* result) {
  auto done = [&](int v) {
    if (result) *result = v;
    return 0;
  };
  // A frame longer than the decoder takes whole from its ring would reach it
  // cut short: it is refused with -100000 here rather than queued with 0.
  if (media_type == 0) {
    if (size > CRingBuffer::LongestWholeRead(CG711DecoderCtrl::kInputBufferSize)) return done(PLAYER_ERR_FAILED);
    int r = 0;
    if (audio_decoder_ && sound_on_) audio_decoder_->DecodeFrame(id, data, size, info, info_size, &r);
    return done(0);
  }
  if (size > CRingBuffer::LongestWholeRead(CMpeg4DecoderCtrl::kWorkFrameMax)) return done(PLAYER_ERR_FAILED);
  std::lock_guard<std::mutex> g(decoder_lock_);
  if (!video_decoder_) return done(0);
  // Refused: the input is full, or the frame needs one the host dropped when
  // it was refused; the decoder then goes on at the next key frame.
  if (video_decoder_->DecodeFrame(id, data, size, info->nFrameFlag, info->dTimeStamp) != 0)
    return done(PLAYER_ERR_BUFFER_FULL);
  if (derived_fps_ == 0) derived_fps_ = stamp_rate_.Add(info->dTimeStamp);
  MeasureInputRate();
  return done(0);
}

int CPlayer::RenderVideo() {
  video_loop_ = 1;
  picture_shown_ = 0;
  last_length_ = 0;
  measured_fps_ = 0;
  render_state_ = 2;
  int64_t due = static_cast<int64_t>(zq::GetTickCount64());
  CVideoPacer pacer;
  // The pass presents the decoder it starts with and keeps it alive (its
  // pictures with it); a setup that replaces the decoder ends the pass.
  std::shared_ptr<CMpeg4DecoderCtrl> decoder;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> g(decoder_lock_);
    decoder = video_decoder_;
    generation = decoder_generation_;
  }
  while (video_loop_ && video_thread_->IsRunning() && generation == decoder_generation_) {
    if (!decoder) {
      zq::Sleep(10);
      continue;
    }
    // Decoded pictures count as waiting too: one already decoded is shown in
    // its time even when no further frame has come (the last of a stream that stops).
    const uint64_t picture_seen = decoder->PictureSeq();
    const int waiting = decoder->GetWaitingCount(video_decoder_id_);
    if (waiting < 1) {
      decoder->WaitForPicture(picture_seen, 20);
      continue;
    }
    if (play_mode_ == 1) {
      // One sleep to 15 ms before the due time (a stop ends it), not one wake-up per 10 ms.
      const int64_t ahead = due - static_cast<int64_t>(zq::GetTickCount64());
      if (ahead > 15) video_thread_->SleepWhileRunning(static_cast<unsigned>(ahead - 15), 10);
    }
    PLAYER_FRAME_INFO record{};
    void* picture = nullptr;
    int length = 0;
    int record_size = sizeof record;
    int r = 0;
    {
      zq::AutoLock g(lock_);
      decoder->LockReadOneFrame(video_decoder_id_ - 1, video_decoder_id_, &picture, &length, &record, &record_size, &r);
      // The read releases the previous picture: the held one and its length change together.
      if (r == 0 && picture && length > 0) {
        last_picture_ = picture;
        last_length_ = length;
      }
    }
    if (r != 0 || !picture || length <= 0) {
      decoder->WaitForPicture(picture_seen, 10);  // the decoder has not produced the picture yet
      continue;
    }
    picture_time_ = record.dTimeStamp;
    // The drift moves once per picture taken, however often the loop looked.
    const int step = play_mode_ == 1 ? pacer.NextStep(waiting, PacingRate(measured_fps_, StreamFrameRate())) : 0;
    if (play_mode_ == 1 && due > 0) {
      const int64_t wait = due - static_cast<int64_t>(zq::GetTickCount64());
      if (wait > 0) zq::Sleep(static_cast<uint32_t>(wait - 1));
    }
    CPresentedPicture shown;
    {
      zq::AutoLock g(lock_);
      picture_shown_ = 1;
      int presented = 0;
      if (render_) render_->DisplayFrame(id_, static_cast<BYTE*>(picture), length, &record, 16, &presented, &shown);
    }
    if (render_) render_->WriteTakenSnapshots();
    CVideoRender::RunCallbacks(this, shown);
    due += step;
    const int64_t now = static_cast<int64_t>(zq::GetTickCount64());
    if (due < now) due = now + step;  // lag is not made up
  }
  if (decoder) decoder->Kill(0);
  {
    zq::AutoLock g(lock_);
    last_length_ = -1;
  }
  // A decoder replaced from inside a callback goes here, with no lock held.
  decoder.reset();
  return 0;
}

int CPlayer::ReadOneBlock(PLAYER_FRAME_INFO* record) {
  int size = kPcmReadBytes;
  int record_size = sizeof *record;
  int r = 0;
  audio_decoder_->ReadOneFrame(audio_decoder_id_, audio_decoder_id_ + 1, pcm_.get(), &size, record, &record_size, &r);
  if (r != 0 || size <= 0) return 0;
  std::memset(pcm_.get() + size, 0, 8);
  return size;
}

bool CPlayer::PlayOneBlock(int* play_result) {
  PLAYER_FRAME_INFO record{};
  const int size = ReadOneBlock(&record);
  if (size == 0) return false;
  int played = 0;
  render_->PlayAudioFrame(id_, pcm_.get(), size, &record, 16, &played);
  if (play_result) *play_result = played;
  return true;
}

// The primed blocks go out in one write (as many as the ring takes): the first
// write starts the card, and one that plays on while this thread is slow would
// otherwise pass the write position after the first block, leaving the rest a
// whole turn of the ring behind old sound.
void CPlayer::PrimeAndPlay(int blocks) {
  PLAYER_FRAME_INFO first{};
  zq::SoundPriming primed(render_->SoundBufferSize(), [&](const uint8_t* pcm, int bytes) {
    int played = 0;
    render_->PlayAudioFrame(id_, pcm, bytes, &first, 16, &played);
  });
  for (int i = 0; i < blocks; ++i) {
    PLAYER_FRAME_INFO record{};
    const int size = ReadOneBlock(&record);
    if (size == 0) continue;
    if (!primed.Fits(size)) primed.Flush();
    if (primed.Empty()) first = record;
    primed.Add(pcm_.get(), size);
  }
  primed.Flush();
}

// Cuts the oldest decoded blocks, whole (LiveSoundHold::Cut).
void CPlayer::CutOldestSound(zq::LiveSoundHold& hold, int64_t bytes) {
  const LONG dec_id = audio_decoder_id_;
  hold.Cut(
      bytes,
      [&] {
        double first = 0;
        return audio_decoder_->GetFirstTimeStamp(dec_id, dec_id + 1, &first);
      },
      [&] { return audio_decoder_->GetBufferCount(dec_id, dec_id + 1); },
      [&] {
        PLAYER_FRAME_INFO record{};
        return ReadOneBlock(&record) != 0;
      });
}

int CPlayer::RenderAudio() {
  audio_loop_ = 1;
  zq::LiveSoundHold hold(sound_bytes_per_second_, sound_card_bytes_);
  zq::SoundStart start;  // sound that never reaches the start level (a stream's last frames) plays after a while
  uint64_t restarts_seen = sound_restarts_;
  uint64_t last_sync = 0;
  while (audio_loop_ && audio_thread_->IsRunning()) {
    // Nothing is played while sound is off: the loop blocks until sound is
    // turned on or the thread is stopped, instead of waking again and again.
    const uint64_t seen = audio_thread_->WakeSeq();
    if (sound_on_)
      zq::Sleep(1);
    else
      audio_thread_->WaitForWake(seen, kSoundOffWaitMs);
    if (!render_ || !audio_decoder_) continue;
    // Sound turned on (or off and on) starts again like a stream's first sound:
    // primed from what comes in from now on (SetAudioOn drops what waited).
    if (const uint64_t r = sound_restarts_; r != restarts_seen) {
      restarts_seen = r;
      start.Restart();
    }
    // With video, sound waits for the picture loop; a stream without video plays its sound at once.
    if (video_thread_->IsRunning() && render_state_ != 2) continue;
    if (!sound_on_) continue;
    const LONG dec_id = audio_decoder_id_;
    double first = 0;
    const uint64_t now = zq::GetTickCount64();
    // Sound syncs to the picture only while pictures are shown: every 2 s, and
    // before it starts (again), which then starts in step with the picture.
    if ((start.Starting() || now - last_sync >= 2000) && video_thread_->IsRunning()) {
      if (!start.Starting()) last_sync = now;
      // Sound more than 300 ms behind the picture is dropped.
      while (audio_decoder_->GetFirstTimeStamp(dec_id, dec_id + 1, &first) > 0 && first >= 0 &&
             first < picture_time_ - 300.0 && audio_loop_) {
        PLAYER_FRAME_INFO record{};
        if (ReadOneBlock(&record) == 0) break;
      }
    }
    const int block = audio_decoder_->GetFirstTimeStamp(dec_id, dec_id + 1, &first);
    // Frames still to be decoded count towards what waits, but only decoded
    // blocks can be played: the start waits until enough of them are.
    const int decoded = audio_decoder_->GetDecodedCount(dec_id, dec_id + 1);
    if (start.Starting() &&
        !start.Waits(block > 0 && hold.EnoughToStart(int64_t{decoded} * block), decoded, static_cast<uint32_t>(now)) &&
        decoded > 0) {
      PrimeAndPlay(decoded);
      start.Started();
      last_sync = now;
      hold.Restart();
    }
    int play_result = 0;
    if (!start.Starting()) {
      const int queued = render_->GetSoundQueuedBytes();
      const int waiting = audio_decoder_->GetBufferCount(dec_id, dec_id + 1);
      const int size = audio_decoder_->GetFirstTimeStamp(dec_id, dec_id + 1, &first);
      // A sender whose clock runs ahead of the card's piles sound up: it is cut
      // back, but never past the picture (a host may send it ahead of the card,
      // in step with its pictures).
      int64_t excess = hold.Excess(queued, int64_t{waiting} * std::max(size, 0), zq::GetTickCount());
      if (excess > 0 && video_thread_->IsRunning() && size > 0)
        excess = hold.BehindPicture(excess, picture_time_ - hold.HeardStamp(first, queued));
      CutOldestSound(hold, excess);
      if (size > 0 && hold.OutputTakes(queued) && render_->GetSoundFreeState(size) != 0) PlayOneBlock(&play_result);
    }
    // Run dry (a gap in the stream): the output plays silence by itself until
    // sound comes again, which then starts primed, as the stream's first did.
    const int left = audio_decoder_->GetBufferCount(dec_id, dec_id + 1);
    if (left == 0 && render_->GetSoundFreeState(1) < 0) start.Restart();
    if (play_result < 0) {
      render_->ApplySoundVolume();
      // The back-off ends at a stop request, so that a stop never waits for it.
      audio_thread_->SleepWhileRunning(2000, 100);
    }
  }
  if (audio_decoder_) audio_decoder_->Kill(0);
  return 0;
}

int CPlayer::OnDecoderEvent(int code, void* data, int) {
  if (code != WM_MPEG4_STATEEVENT_MSG) return 0;
  const auto* event = static_cast<const DECODER_EVENT_DATA*>(data);
  if (!event || !event->pMediaInfo || event->pMediaInfo->nWidth < 1 || event->pMediaInfo->nHeight <= 0) return -2;
  {
    zq::AutoLock g(lock_);
    last_length_ = 0;
    last_picture_ = nullptr;
  }
  if (!render_) return 0;
  VIDEO_MEDIA_INFO record;
  {
    std::lock_guard<std::mutex> g(stream_lock_);
    stream_ = *event->pMediaInfo;
    record = stream_;
  }
  int r = 0;
  render_->SetVideoParam(id_, &record, kVideoInfoSize, &r);
  RefreshIcons();
  render_->SetFlipType(flip_);
  render_->SetZoomRectOn(id_, zoom_, &r);
  render_->SetZoomCursor(zoom_);
  return 0;
}

void CPlayer::ClearLastPicture() { last_length_ = 0; }

bool CPlayer::GetDisplayedPictureSize(int* width, int* height) {
  if (!render_ || render_->Width() <= 0) return false;
  *width = render_->Width();
  *height = render_->Height();
  return true;
}

void CPlayer::SetStreamPictureSize(int width, int height) {
  std::lock_guard<std::mutex> g(stream_lock_);
  stream_.nWidth = width;
  stream_.nHeight = height;
}

// A stream described without a frame rate takes the rate of its time stamps, 25 until known.
int CPlayer::StreamFrameRate() {
  std::lock_guard<std::mutex> g(stream_lock_);
  if (stream_.nFrameRate > 0) return stream_.nFrameRate;
  return derived_fps_ > 0 ? derived_fps_.load() : 25;
}

int CPlayer::ReadOneFrame(LONG, void* buf, int* size, int* result) {
  if (!render_ || !size) return 0;
  zq::AutoLock g(lock_);
  const int length = last_length_;
  int r;
  if (length > 0 && render_state_ == 2) {
    if (*size >= length && last_picture_ && buf) {
      std::memcpy(buf, last_picture_, length);
      *size = length;
      r = 0;
    } else {
      *size = 0;
      r = -2;
    }
  } else {
    *size = 0;
    r = -1;
  }
  if (result) *result = r;
  return 0;
}

// A callback handed out counts as started: a release or a set-up's hold that
// comes after it does not keep it from running.
DecCallBack CPlayer::GetDecCallBack(void** user) {
  std::lock_guard<std::mutex> g(callback_lock_);
  *user = dec_user_;
  if (released_ || held_ || !dec_fn_) return nullptr;
  ++in_callback_;
  return dec_fn_;
}

QRcodeCallBack CPlayer::GetQRCallBack(void** user) {
  std::lock_guard<std::mutex> g(callback_lock_);
  *user = qr_user_;
  if (released_ || held_ || !qr_fn_) return nullptr;
  ++in_callback_;
  return qr_fn_;
}

void CPlayer::CallbackReturned() {
  std::lock_guard<std::mutex> g(callback_lock_);
  --in_callback_;
}

std::wstring CPlayer::GetLastQRText() {
  std::lock_guard<std::mutex> g(callback_lock_);
  return last_qr_;
}

void CPlayer::SetLastQRText(const std::wstring& text) {
  std::lock_guard<std::mutex> g(callback_lock_);
  last_qr_ = text;
}

void CPlayer::SetDecCallBack(DecCallBack fn, void* user) {
  std::lock_guard<std::mutex> g(callback_lock_);
  dec_fn_ = fn;
  dec_user_ = user;
}

void CPlayer::SetQRcodeScan(int on, QRcodeCallBack fn, void* user) {
  std::lock_guard<std::mutex> g(callback_lock_);
  qr_on_ = on == 1;
  qr_fn_ = fn;
  qr_user_ = user;
}

int CPlayer::SetPlayMode(int mode) {
  if (mode != 0 && mode != 1) return -1;
  play_mode_ = mode;
  return 0;
}

int CPlayer::SetPlayOn(int on) {
  if (!render_) return -1;
  int r = 0;
  render_->SetPlayOn(id_, on, &r);
  render_->SetFlipType(flip_);
  return r;
}

// Either way the sound waiting from before is dropped: turned on, the sound
// starts at the newest frames, primed as at a stream's start, in step with the
// picture; turned off, nothing more is heard.
int CPlayer::SetAudioOn(int on) {
  if (!render_) return -1;
  int r = 0;
  if (on) {
    if (audio_decoder_) audio_decoder_->DropWaiting();
    ++sound_restarts_;
    render_->SetAudioOn(id_, on, &r);
    sound_on_ = on;
  } else {
    sound_on_ = on;  // no frame is taken from here on
    render_->SetAudioOn(id_, on, &r);
    if (audio_decoder_) audio_decoder_->DropWaiting();
  }
  audio_thread_->Wake();
  audio_icon_ = on;
  RefreshIcons();
  return r;
}

void CPlayer::SetVolume(int volume) {
  volume_ = volume;
  int r = 0;
  if (render_) render_->SetSoundVolume(volume, &r);
}

int CPlayer::SetFullFillStatus(int on) { return render_ ? render_->SetFullFillStatus(on) : PLAYER_ERR_FAILED; }

int CPlayer::GetFullFillStatus() { return render_ ? render_->GetFullFillStatus() : PLAYER_ERR_FAILED; }

int CPlayer::InputMouseEvent(UINT msg, WPARAM wparam, LPARAM lparam) {
  {
    std::lock_guard<std::mutex> g(decoder_lock_);
    if (video_decoder_ && !video_decoder_->IsRunning()) return PLAYER_ERR_DECODER_STOPPED;
  }
  if (!render_) return PLAYER_ERR_DECODER_STOPPED;
  return render_->InputMouseEvent(msg, wparam, lparam);
}

void CPlayer::SetZoomRectOn(int level) {
  zoom_ = level;
  int r = 0;
  if (render_) render_->SetZoomRectOn(id_, level, &r);
}

int CPlayer::GetZoomRectStatus() {
  int level = 0;
  if (render_) render_->GetZoomRectStatus(id_, &level);
  return level;
}

int CPlayer::SetMotionDetectConfigOn(int on) {
  int r = -1;
  if (render_) render_->SetMotionDetectConfigOn(id_, on, &r);
  return r;
}

int CPlayer::SetMotionDetectConfig(int columns, int rows, const char* grid) {
  int r = -1;
  const std::wstring wide = zq::AnsiToWide(grid ? grid : "");
  if (render_) render_->SetMotionDetectConfig(id_, columns, rows, wide.c_str(), &r);
  return r;
}

int CPlayer::GetMotionDetectConfigString(BSTR* grid) {
  if (render_) render_->GetMotionDetectConfigString(id_, grid);
  return 0;
}

int CPlayer::SnapShot(int kind, const char* path) {
  if (!render_) return 0;
  if (!path) return render_->SnapShot(id_, kind, nullptr);
  // The host's path is a file-system name: UTF-8 on this system.
  const std::wstring wide = zq::Utf8ToWideLenient(path);
  return render_->SnapShot(id_, kind, wide.c_str());
}

void CPlayer::SetRecordStatus(int on) {
  record_icon_ = on;
  RefreshIcons();
}

void CPlayer::SetTalkStatus(int on) {
  talk_icon_ = on;
  RefreshIcons();
}

void CPlayer::SetShowIco(int on) {
  show_icons_ = on;
  RefreshIcons();
}

void CPlayer::RefreshIcons() {
  if (render_) render_->SetShowICO(show_icons_, record_icon_, talk_icon_, audio_icon_);
}

void CPlayer::SetFlipType(int type) {
  flip_ = type == 0 ? 0 : ((flip_ & 3) ^ (type & 3));
  if (render_) render_->SetFlipType(flip_);
}

int CPlayer::SetContrast(int a, int b, int c) { return render_ ? render_->SetContrast(a, b, c) : PLAYER_ERR_FAILED; }

int CPlayer::SetGamma(int value, int on) { return render_ ? render_->SetGamma(value / 10.0, on) : PLAYER_ERR_FAILED; }

void CPlayer::SetBufferTick(int ms) { buffer_ = ComputeBufferWindow(ms); }

void CPlayer::ClearBufferTick() {
  std::lock_guard<std::mutex> g(decoder_lock_);
  if (video_decoder_) video_decoder_->ClearInput();
}

void CPlayer::SetBufferCount(int count) {
  std::lock_guard<std::mutex> g(decoder_lock_);
  if (!video_decoder_) return;
  buffer_.count = std::max(buffer_.count, count);
  video_decoder_->SetBufferCount(count);
}

}  // namespace zqplayer
