#include "korvane/player.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "common/live_sound_hold.h"
#include "common/sound_priming.h"
#include "common/stream_frame_tail.h"
#include "korvane/debug_log.h"
#include "korvane/ffmpeg_decoder.h"
#include "korvane/his_decoder.h"
#include "korvane/later_delete.h"
#include "korvane/stream_header.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "platform/surface.h"
#include "platform/window_message.h"

namespace korvane {

#define PL_LOG(fn, ...) DebugLog(fn, "Player", __LINE__, nullptr, this, __VA_ARGS__)

namespace {
constexpr uint32_t kRedisplayMs = 300;
constexpr int kAudioScratch = 102400;
constexpr uint32_t kSoundCheckMs = 2000;
constexpr int kAacSoundBytes = 256000;
constexpr int kSoundBytes = 128000;
constexpr int kKeepInputBlocks = 4;
constexpr int kLeastLiveBacklog = 4;  // frames
constexpr uint32_t kDrainMs = 2000;
// Sound keeps to the pictures while one came this recently; else to the card.
constexpr int32_t kPicturesGovernMs = 1000;

// A decoder's input ring: 0 takes the default and fewer than 10 items become
// 10; a host's count is bounded too, as every item is a slot of the ring and
// a wild count would reserve gigabytes.
constexpr unsigned long kMinPoolItems = 10, kMaxPoolItems = 3000;
int PoolItems(unsigned long requested, int byDefault) {
  if (requested == 0) return byDefault;
  return static_cast<int>(std::clamp(requested, kMinPoolItems, kMaxPoolItems));
}

void PostFileEnd(long window, long message) {
  zq::PostWindowMessage(static_cast<uint32_t>(window), static_cast<UINT>(message), 0, 0);
}
}  // namespace

// Every part but the video decoder is made here, once: host threads read
// them without the player's locks, so none may be set while another runs.
// The video decoder's class follows the stream's codec (MPEG-4 needs the
// FFmpeg one), known at the video OpenStream. Until then the ring queries
// answer that there is no video decoder, and a decode callback set before
// waits in the player for it.
CPlayer::CPlayer()
    : m_audio(std::make_unique<CG711DecoderCtrl>(this)),
      m_render(std::make_unique<CMediaRenderCtrl>(this)),
      m_pacing(std::make_unique<PacingThread>(this, &CPlayer::VideoPacingLoop, "videoplyth")),
      m_audioPacing(std::make_unique<PacingThread>(this, &CPlayer::AudioPacingLoop, "audioplyth")) {
  m_audio->SetName("audiodecth");
}

CPlayer::~CPlayer() {
  StopAll(0);
  StopAll(-1);
  DropFileThread();
}

int CPlayer::OpenStream(int decoderKind, const unsigned char* header, unsigned long size, int isAudio,
                        unsigned long poolSize) {
  // Decided before anything changes: a refused description leaves the stream
  // that plays as it was (its decoder, its display size, its play-back flag).
  VIDEO_MEDIA_INFO video{};
  AUDIO_MEDIA_INFO audio{};
  const int refused =
      isAudio ? CheckAudioDescription(header, size, &audio) : CheckVideoDescription(header, size, &video);
  if (refused != 0) {
    PL_LOG("CPlayer::OpenStream", "%s setupdecode retun error,code=%d", isAudio ? "audio" : "video", refused);
    return refused;
  }
  m_playBack = 0;
  if (decoderKind != m_decoderKind) {
    if (m_decoderKind != -1) CloseStream();
    m_decoderKind = decoderKind;
  }
  return isAudio ? OpenAudio(audio, poolSize) : OpenVideo(decoderKind, video, poolSize);
}

int CPlayer::CheckVideoDescription(const unsigned char* header, unsigned long size, VIDEO_MEDIA_INFO* info) {
  if (const int read = ReadVideoDescription(header, size, info); read != 0) return read;
  if (PlayerVideoCodecType(info->szCodecName) < 0) return kVideoHeaderRefused;
  return CDecoderClass::CheckParam(info);
}

int CPlayer::CheckAudioDescription(const unsigned char* header, unsigned long size, AUDIO_MEDIA_INFO* info) {
  if (const int read = ReadAudioDescription(header, size, info); read != 0) return read;
  // A camera without sound describes it with zeros: nothing could play it.
  if (!zq::SoundFormatPlayable(info->nSampleRate, info->nBitsPerSample, info->nChannels)) return KVW_ERR_BAD_VALUE;
  return 0;
}

// The decoders take a new description without being stopped, and are started
// and waited for once the locks are let go: a decoder thread may be inside the
// host's decode callback, calling into this player (input, ring queries).
int CPlayer::OpenAudio(const AUDIO_MEDIA_INFO& info, unsigned long poolSize) {
  {
    std::lock_guard<std::mutex> g(m_audioLock);
    m_audioInfo = info;
    if (poolSize != 0 && poolSize < kMinPoolItems)
      PL_LOG("CPlayer::OpenStream", "min audio nBufPoolSize must>=10,set 10 as default!");
    const int pool = PoolItems(poolSize, 50);
    // Anew: the same description again still empties the rings of the old sound.
    const int r = m_audio->ApplyDescription(&m_audioInfo, pool, true);
    if (r != 0) {
      PL_LOG("CPlayer::OpenStream", "audio setupdecoder return error,code=%d", r);
      return r;
    }
    const bool aac = CG711DecoderCtrl::GetCodecType(m_audioInfo.szCodecName) == AUDIO_TYPE_AAC;
    m_isAAC = aac ? 1 : 0;
    m_sound.InitSound(m_audioInfo.nSampleRate, m_audioInfo.nBitsPerSample, m_audioInfo.nChannels,
                      aac ? kAacSoundBytes : kSoundBytes);
    m_audioReady = 1;
  }
  m_audio->StartDecoding();
  return 0;
}

int CPlayer::OpenVideo(int decoderKind, const VIDEO_MEDIA_INFO& info, unsigned long poolSize) {
  CDecoderClass* video = nullptr;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_video && m_videoInfo.nFrameRate != info.nFrameRate) m_video->ClearBuffer();
    const bool resized = info.nWidth != m_videoInfo.nWidth || info.nHeight != m_videoInfo.nHeight;
    m_videoInfo = info;
    m_frameRate = info.nFrameRate;
    ApplyDisplaySize(resized);
    if (!m_video) {
      // MPEG-4 takes the FFmpeg decoder whatever the kind: the kit's class decodes none and would show nothing.
      const bool mpeg4 = PlayerVideoCodecType(info.szCodecName) == 0;
      if (decoderKind == 0 || mpeg4) {
        PL_LOG("CPlayer::OpenStream", "USED FFmpegDecoder");
        m_video = std::make_unique<CFFmpegDecoderClass>(this);
      } else {
        PL_LOG("CPlayer::OpenStream", "USED HisDecoder");
        m_video = std::make_unique<CHisDecoderClass>(this, this);
      }
      m_video->SetName("videodecth");
      m_videoMade = m_video.get();
      m_video->SetDecodeDataCallBack(m_decCallBack.load(), m_decUser.load(), m_port.load());
    }
    const int pool = PoolItems(poolSize, 30);
    m_videoPool = pool;
    // Refused only when its rings cannot be had, before any stream played: the description was checked.
    const int r = m_video->ApplyDescription(&m_videoInfo, pool);
    if (r != 0) {
      PL_LOG("CPlayer::OpenStream", "video setupdecode retun error,code=%d", r);
      return r;
    }
    m_videoReady = 1;
    if (m_render) m_render->SetFullFillStatus(m_render->GetFullFillStatus());
    video = m_video.get();
  }
  video->StartDecoding();
  return 0;
}

void CPlayer::StopAll(int wait) {
  // A stop that is waited for ends the sound too: what the output holds is
  // not heard after it.
  const bool silence = wait != 0;
  // Inside a host callback the calling thread cannot end before the call
  // returns, and a thread of this player or of another one may be in a
  // callback waiting for it: ask only.
  if (wait != 0 && CThreadClass::OnAnyBody()) wait = 0;
  const FileThreadRef file = FileThread();
  for (CThreadClass* t : std::initializer_list<CThreadClass*>{file.get(), m_audio.get(), m_video.get(),
                                                              m_audioPacing.get(), m_pacing.get()})
    if (t) t->Kill(wait);
  if (wait != 0) {
    m_lastShownTick = 0;
    m_lastShownTs = 0;
    m_lastPictureTick = 0;
  }
  if (silence) m_sound.PasuStopSound();
  if (m_render) m_render->Zoom().ResetZoomRect();
}

void CPlayer::CloseStream() {
  StopAll(0);
  StopAll(-1);
  std::lock_guard<std::mutex> g(m_lock);
  m_videoReady = 0;
  m_audioReady = 0;
  if (m_render) m_render->Reset();
  std::lock_guard<std::mutex> s(m_sizeLock);
  m_decodedW = m_decodedH = 0;
}

void CPlayer::ApplyDisplaySize(bool newDescription) {
  std::lock_guard<std::mutex> g(m_sizeLock);
  // A new described size waits for the decoder's word on the pictures; the same
  // one keeps the size the decoder reported, which it does not report again.
  if (newDescription) m_decodedW = m_decodedH = 0;
  if (!m_render) return;
  if (m_decodedW > 0 && m_decodedH > 0)
    m_render->SetVideoSize(m_decodedW, m_decodedH);
  else
    m_render->SetVideoSize(m_videoInfo.nWidth, m_videoInfo.nHeight);
}

// Without the player lock: a start waits for a decoder thread still ending,
// which may be inside the host's callback, calling into this player.
void CPlayer::StartReadyDecoders() {
  CDecoderClass* video = m_videoMade.load();
  if (m_videoReady.load() && video && !video->IsRunning()) video->Start(0);
  if (m_audioReady.load() && !m_audio->IsRunning()) m_audio->Start(0);
}

int CPlayer::SetDisplayHwnd(HWND window) { return BindWindow(window, nullptr); }

int CPlayer::PlayByArea(HWND window, const RECT& area) { return BindWindow(window, &area); }

// A window bound for an area of it as for the whole: the presenter takes the
// picture size for either, and a decode-callback host without a window has
// its decoders started by either call.
int CPlayer::BindWindow(HWND window, const RECT* area) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_meter.Clear(zq::GetTickCount());
    m_measuredRate = 0;
  }
  if (m_render->SetWindow(window, area) != 0) {
    // No window: the pictures can only go to the host's decode callback.
    if (!HasDecodeCallBack()) return -1;
    StartReadyDecoders();
    return 0;
  }
  m_videoOn = 1;
  // A window and a decode callback exclude each other: the pictures go to the window from now on.
  SetDecodeDataCallBack(nullptr, nullptr);
  {
    std::lock_guard<std::mutex> g(m_lock);
    ApplyDisplaySize(false);
  }
  m_render->Zoom().ResetZoomRect();
  StartReadyDecoders();
  return 0;
}

int CPlayer::Play() {
  m_videoOn = 1;
  if (HasDecodeCallBack()) {
    // Pictures and sound go to the host from the decoder threads.
    m_soundOn = true;
    m_pacing->Kill(0);
    m_audioPacing->Kill(0);
    return 0;
  }
  StartReadyDecoders();
  m_sound.SetSoundOn(m_soundOn.load());
  PL_LOG("CPlayer::Play", "start play video on=%d,audio on=%d", m_videoOn.load(), int(m_soundOn.load()));
  m_sound.SetSoundVolume(static_cast<int>(m_volume.load()));
  if (!m_audioPacing->IsRunning()) m_audioPacing->Start(0);
  if (!m_pacing->IsRunning()) m_pacing->Start(0);
  return 0;
}

bool CPlayer::VideoDecoderStopped() {
  CDecoderClass* video = m_videoMade.load();
  return video && !video->IsRunning();
}

bool CPlayer::PacingRunning() { return m_pacing && m_pacing->IsRunning(); }

bool CPlayer::TakePicture(CRingBuffer* out, bool show) {
  int size = 0, key = 0;
  double ts = 0;
  void* block = out->Peek(&size, &key, &ts);
  if (!block) return false;
  // A picture the display refused was not shown: the last shown tick stays.
  if (show && m_render->Show(block, size) == 0) {
    const uint32_t now = zq::GetTickCount();
    m_lastShownTick = now;
    m_lastShownTs = ts;
    m_lastPictureTick = now != 0 ? now : 1;
  }
  m_video->ReleaseFrame(block);
  return true;
}

int CPlayer::VideoPacingLoop(CThreadClass* self) {
  int lastRate = 0;
  PacingLevels levels;
  m_pacer.RequestRecompute();
  while (self->IsRunning()) {
    CRingBuffer* in = nullptr;
    CRingBuffer* out = nullptr;
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_video) {
        in = m_video->GetInputRing();
        out = m_video->GetOutputRing();
      }
    }
    if (!in || !out) {
      self->SleepWhileRunning(1, 10);
      continue;
    }
    if (!m_videoOn.load()) {
      TakePicture(out, false);
      self->SleepWhileRunning(10, 10);
      continue;
    }
    const uint32_t shown = m_lastShownTick.load();
    if (m_render->TakeRedrawRequest() || (shown != 0 && zq::GetTickCount() - shown > kRedisplayMs)) {
      if (m_render->Redraw() == 0) m_lastShownTick = zq::GetTickCount();
    }
    if (self->AckPause() == 0) {
      self->SleepWhileRunning(1, 10);
      continue;
    }
    int displayW = 0, displayH = 0;
    m_render->GetVideoSize(&displayW, &displayH);
    if (displayW < 1 || displayH < 1) {  // nowhere to show them yet
      TakePicture(out, false);
      self->SleepWhileRunning(100, 10);
      continue;
    }
    // Play mode 0 shows each picture of a stream as soon as it is decoded; a
    // recording plays at its own rate in every mode.
    if (m_playMode.load() == 0 && m_playBack.load() == 0) {
      TakePicture(out, true);
      self->SleepWhileRunning(1, 10);
      continue;
    }
    const int rate = PacingFrameRate(m_measuredRate.load(), m_frameRate.load());
    if (rate != lastRate) {
      lastRate = rate;
      m_pacer.RequestRecompute();
    }
    CVideoPacer::Inputs inputs;
    inputs.now = zq::GetTickCount64();
    inputs.waitingInput = in->GetCount();
    inputs.waitingPictures = out->GetCount();
    inputs.playback = m_playBack.load() != 0;
    if (inputs.playback) {
      // Fast, slow and single steps are paced by the file thread; normal play by the recording's rate.
      const FileThreadRef file = FileThread();
      inputs.normalSpeed = file && file->Command() == FILE_PLAY;
    }
    inputs.rate = rate;
    inputs.inputSlots = in->GetMaxCount();
    inputs.outputSlots = out->GetMaxCount();
    const PacingBounds bounds = Bounds();
    const CVideoPacer::Decision d = m_pacer.Next(inputs, bounds);
    const PacingLevels& now = m_pacer.Levels();
    if (now.min != levels.min || now.max != levels.max || now.threshold != levels.threshold) {
      levels = now;
      PL_LOG("CPlayer::PlayVideoThread", "change control buffer min=(t=%d,c=%d) max=(t=%d,c=%d),frame=%d", bounds.lowMs,
             levels.min, bounds.highMs, std::max(levels.max, levels.min + 1), rate);
    }
    if (d.clockReset != 0 && d.resetFrom != 0) {
      const long long from = static_cast<long long>(d.resetFrom), now = static_cast<long long>(inputs.now);
      PL_LOG("CPlayer::PlayVideoThread",
             "last play tick=%lld>%0.0f,reset last play tick=%lld,now=%lld,sub tick=%lld,type=%d", from,
             3.0 * (1000 / rate), now, now, now - from, d.clockReset);
    }
    if (d.action == CVideoPacer::Action::kRetry) {
      self->SleepWhileRunning(d.sleepMs, 10);
      continue;
    }
    if (d.sleepMs > 0) self->SleepWhileRunning(d.sleepMs, 10);
    TakePicture(out, true);
  }
  return 0;
}

int CPlayer::AudioPacingLoop(CThreadClass* self) {
  AudioPaceState state;
  state.scratch.resize(kAudioScratch);
  state.lastCheck = zq::GetTickCount();
  while (self->IsRunning()) {
    if (self->AckPause() == 0) {
      self->SleepWhileRunning(10, 10);
      continue;
    }
    const unsigned sleep = AudioRound(state);
    if (sleep > 0) self->SleepWhileRunning(sleep, 10);
  }
  return 0;
}

unsigned CPlayer::AudioRound(AudioPaceState& state) {
  if (!m_soundOn.load()) {
    // What waited when the sound was switched off would be old when it is
    // switched on again: the sound then starts from what comes next.
    std::lock_guard<std::mutex> g(m_audioLock);
    if (!m_soundOn.load()) {
      if (CRingBuffer* in = m_audio->GetInputRing()) in->Reset();
      if (CRingBuffer* out = m_audio->GetOutputRing()) out->Reset();
    }
    return 10;
  }
  if (!m_sound.Initialised()) return 10;
  const int held = m_sound.BufferedBytes();
  // After a restart, and once the output has played all it had, sound is
  // gathered again and primed. Nothing is muted or dropped for running dry:
  // the output plays silence by itself, and what it still holds is heard.
  if (m_sound.RestorePending() || held == 0) state.start.Restart();
  std::lock_guard<std::mutex> g(m_audioLock);
  CRingBuffer* out = m_audio ? m_audio->GetOutputRing() : nullptr;
  if (!out) return 10;
  if (m_audioInfo.nSampleRate < 1 || m_audioInfo.nBitsPerSample < 1 || m_audioInfo.nChannels < 1 || held < 0) {
    out->Reset();
    return 10;
  }
  if (const int64_t rate = int64_t{m_audioInfo.nSampleRate} * (m_audioInfo.nBitsPerSample / 8) * m_audioInfo.nChannels;
      rate != state.holdRate) {
    state.holdRate = rate;
    state.hold =
        zq::LiveSoundHold::ForFormat(m_audioInfo.nSampleRate, m_audioInfo.nBitsPerSample, m_audioInfo.nChannels);
  }
  // Frames still to be decoded count towards the start, but only decoded
  // blocks can be played: it also waits until those it plays at once are.
  const uint32_t now = zq::GetTickCount();
  double ts = 0;
  const int next = out->PeekTimestamp(&ts);
  const bool enough = next > 0 && state.hold.EnoughToStart(int64_t{out->GetCount()} * next);
  if (state.start.Waits(enough, out->GetCount(), now)) {
    PL_LOG("CPlayer::PlayAudioThread", "wiat for audio buffer,audio count=%d,wait for bytes=%d....",
           m_audio->GetBufferCount(), int(state.hold.Bytes(zq::LiveSoundHold::kStartMs)));
    return state.start.Gathering() ? 10 : 50;
  }
  if (out->GetCount() == 0) return 10;
  if (state.start.Starting()) {
    PrimeSound(state, out->GetCount());
    state.lastCheck = now;
    state.hold.Restart();
    state.start.Started();
  }
  if (now - state.lastCheck >= kSoundCheckMs) {
    if (!m_playBack.load()) TrimSound(state);
    state.lastCheck = now;
  }
  const int queued = m_sound.BufferedBytes();
  const int size = m_sound.BufferSize();
  int first = out->PeekTimestamp(&ts);
  // A sender whose clock runs ahead of the card's piles sound up: the oldest
  // waiting blocks go, whole. While pictures are shown, only what lies behind
  // the picture shown (a host may send sound ahead of the card, in step with
  // its pictures); without pictures (a port with sound only, video off or
  // stalled) the card's clock alone. A recording paces itself and keeps all.
  if (!m_playBack.load() && first > 0) {
    const int64_t waiting = int64_t{m_audio->GetBufferCount()} * first;
    const double shown = m_lastShownTs.load();
    const uint32_t pictureAt = m_lastPictureTick.load();
    int64_t excess = state.hold.Excess(queued, waiting, now);
    if (pictureAt != 0 && static_cast<int32_t>(now - pictureAt) < kPicturesGovernMs)
      excess = state.hold.BehindPicture(excess, shown - state.hold.HeardStamp(ts, queued));
    state.hold.Cut(
        excess, [&] { return out->PeekTimestamp(&ts); }, [&] { return m_audio->GetBufferCount(); },
        [&] {
          int dropped = 0;
          return ReadSoundBlock(state, &dropped);
        });
    first = out->PeekTimestamp(&ts);
  }
  // A live output is filled a little ahead of the card, and a block is
  // written only where it fits: one written over sound not yet played would
  // lose that sound. One larger than the whole output is handed on all the
  // same (and refused there), or it would hold up the rest.
  const bool takes = m_playBack.load() || state.hold.OutputTakes(queued);
  if (first > 0 && ((takes && first + queued < size) || first >= size)) return PlayOneBlock(state) ? 0 : 10;
  return 10;  // the output holds enough: wait for it to play
}

bool CPlayer::ReadSoundBlock(AudioPaceState& state, int* size) {
  *size = static_cast<int>(state.scratch.size());
  PLAYER_FRAME_INFO extra{};
  if (m_audio->ReadOneFrame(state.scratch.data(), size, &extra) != 0) return false;
  return true;
}

bool CPlayer::PlayOneBlock(AudioPaceState& state) {
  int size = 0;
  if (!ReadSoundBlock(state, &size)) return false;
  m_sound.PlayAudioFrame(state.scratch.data(), size);
  return true;
}

// The blocks that start the sound go out in one write (as many as the output
// takes): the first write starts it, and one that plays on while this thread
// is slow would pass the write position after the first block.
void CPlayer::PrimeSound(AudioPaceState& state, int blocks) {
  zq::SoundPriming primed(m_sound.BufferSize(),
                          [this](const uint8_t* pcm, int bytes) { m_sound.PlayAudioFrame(pcm, bytes); });
  for (int i = 0; i < blocks; ++i) {
    int size = 0;
    if (ReadSoundBlock(state, &size)) primed.Add(state.scratch.data(), size);
  }
  primed.Flush();
}

void CPlayer::TrimSound(AudioPaceState& state) {
  const uint32_t shown = m_lastShownTick.load();
  if (m_audio->GetBufferCount() < 17) return;
  // Drops the stale blocks at the head of a ring, keeping `keep` of them at least.
  auto dropStale = [&](CRingBuffer* ring, int keep, bool decoded) {
    int dropped = 0;
    for (int n = ring->GetCount() - keep; n > 0; --n) {
      double ts = 0;
      if (ring->PeekTimestamp(&ts) <= 0 || !IsStaleSound(ts, shown)) break;
      int key = 0;
      if (decoded) PL_LOG("CPlayer::PlayAudioThread", " CPlayer::PlayAudioThread():m_pAudioOutBuf->Read...");
      ring->Read(state.scratch.data(), static_cast<int>(state.scratch.size()), &key, &ts);
      ++dropped;
    }
    return dropped;
  };
  if (const int n = dropStale(m_audio->GetOutputRing(), 0, true); n > 0)
    PL_LOG("CPlayer::PlayAudioThread", "check audio out buffer,skip buff count=%d", n);
  if (CRingBuffer* in = m_audio->GetInputRing(); in && in->GetCount() > kKeepInputBlocks) {
    if (const int n = dropStale(in, kKeepInputBlocks, false); n > 0)
      PL_LOG("CPlayer::PlayAudioThread", "check audio in buffer,skip buff count=%d", n);
  }
}

void CPlayer::MeasureVideoFrame(const uint8_t* data, unsigned long len) {
  const uint32_t now = zq::GetTickCount();
  if (m_meter.OnFrame(now)) PL_LOG("CPlayer::DecodeFrame", "avg frame rate =%d", m_meter.Rate());
  STREAM_FRAME_TAIL tail;
  if (FindStreamFrameTail(data, len, &tail)) {
    const int before = m_meter.Rate();
    if (m_meter.OnTrailerRate(tail.dwFrameRate & 0xFF, now))
      PL_LOG("CPlayer::DecodeFrame", "CPlayer::DecodeFrame():change frame rate from %d to %d", before, m_meter.Rate());
  }
  m_measuredRate = m_meter.Rate();
}

int CPlayer::DecodeFrame(const uint8_t* data, unsigned long len, int isKey, unsigned long timestamp, int isAudio) {
  if (!data || len == 0) return KVW_ERR_NULL;
  if (len >= 4 && std::memcmp(data, "axoq", 4) == 0) {
    const int skip = InbandHeaderLength(data, len);
    if (skip < 0) return isAudio ? kAudioHeaderRefused : kVideoHeaderRefused;
    const auto* h = reinterpret_cast<const INBAND_STREAM_HEADER*>(data);
    char name[17] = {};
    std::memcpy(name, h->szCodecName, 16);
    // The decoder as published once made: OpenStream on another thread may be making it under m_lock,
    // which is not taken here (the set-up below takes it, and waits for decoder threads that call back).
    if (!isAudio && PlayerVideoCodecType(name) >= 0 && (!m_videoMade.load() || VideoDecoderStopped())) {
      PL_LOG("CPlayer::DecodeFrame", " CPlayer::DecodeFrame find first video keyframe setupdecode");
      const int kind = m_decoderKind.load();
      OpenStream(kind < 0 ? 0 : kind, data, sizeof(INBAND_STREAM_HEADER), 0, 0);
    }
    data += skip;
    len -= unsigned(skip);
  }
  PLAYER_FRAME_INFO fi{isKey ? 1 : 0, 0, double(timestamp)};
  if (isAudio) {
    if (!m_soundOn.load()) return KVW_ERR_SOUND_OFF;
    std::lock_guard<std::mutex> g(m_audioLock);
    if (!m_soundOn.load()) return KVW_ERR_SOUND_OFF;  // switched off meanwhile: the pacing empties the rings
    if (!m_audio) return KVW_ERR_NO_DECODER;
    return m_audio->DecodeFrame(data, int(len), &fi);
  }
  std::lock_guard<std::mutex> g(m_lock);
  MeasureVideoFrame(data, len);
  if (!m_video) return KVW_ERR_NO_DECODER;
  // A full input would drop its oldest frame while the host hears of success:
  // the host hears that it is full and offers the frame again, or drops it
  // itself; then the frames that need the dropped one are refused too, up to
  // the next key frame. A live view keeps half a second waiting, or the buffer the host set.
  const int rate = PacingFrameRate(m_measuredRate.load(), m_frameRate.load());
  const int64_t buffered = std::min<int64_t>(int64_t{m_high.load()} * rate / 1000, INT_MAX);
  const int backlog = std::max({rate / 2, kLeastLiveBacklog, static_cast<int>(buffered)});
  const int r = m_video->DecodeLiveFrame(data, int(len), &fi, backlog);
  return r == DECODER_ERR_INPUT_REFUSED ? KVW_ERR_RING_FULL : r;
}

int CPlayer::BufferIsFull(int frames) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_video) return KVW_ERR_NO_VIDEO_DECODER;
  CRingBuffer* in = m_video->GetInputRing();
  if (!in || !in->IsFull()) return 0;
  m_pacer.RaiseCatchUp(frames, m_videoPool);  // the host is behind: the next pictures play without waiting
  return 1;
}

int CPlayer::GetBufferCount(long* count) {
  std::lock_guard<std::mutex> g(m_lock);
  CRingBuffer* in = m_video ? m_video->GetInputRing() : nullptr;
  if (count) *count = in ? in->GetCount() : 0;
  return 0;
}

int CPlayer::ClearBuffer() {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_video) return KVW_ERR_NO_VIDEO_DECODER;
  m_video->ClearBuffer();
  return 0;
}

void CPlayer::ClearVideoBuffer() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_video) m_video->ClearBuffer();
}

bool CPlayer::IsKeyPicture(const uint8_t* data, unsigned long len, int isKey) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_video) return isKey != 0;
  return m_video->CarriesKeyPicture(data, len > INT_MAX ? INT_MAX : int(len));
}

int CPlayer::SetPlayMode(int mode) {
  if (mode == m_playMode.exchange(mode)) return 0;
  std::lock_guard<std::mutex> g(m_lock);
  if (m_video) m_video->ClearBuffer();
  return 0;
}

void CPlayer::SetBufferTick(int ms) {
  const PacingBounds b = BoundsFromBufferTick(ms);
  m_low = b.lowMs;
  m_high = b.highMs;
  m_pacer.RequestRecompute();
}

PacingBounds CPlayer::Bounds() { return PacingBounds{m_low.load(), m_high.load()}; }

void CPlayer::SetDecodeDataCallBack(DecCallBack fn, void* user) {
  m_decCallBack = fn;
  m_decUser = user;
  std::lock_guard<std::mutex> g(m_lock);
  if (m_video) m_video->SetDecodeDataCallBack(fn, user, m_port.load());
  m_audio->SetDecodeDataCallBack(fn, user, m_port.load());
}

void CPlayer::SetStatusEventCallBack(StatusEventCallBack fn, void* user) {
  m_status = fn;
  m_statusUser = user;
}

void CPlayer::SetDisplayFinishCallBack(DisplayFinishCallBack fn) {
  m_finish = fn;
  std::lock_guard<std::mutex> g(m_lock);
  if (m_render) m_render->SetDisplayFinishCallBack(fn);
}

void CPlayer::SetSoundOn(bool on) {
  if (!on) {
    m_soundOn = false;
    m_sound.SetSoundOn(false);
    return;
  }
  if (m_volume.load() == 0) m_volume = 80;
  // The output first: the pacing sees the sound on only with its restart pending.
  m_sound.SetSoundOn(true);
  m_soundOn = true;
}

int CPlayer::SetVolume(long volume) {
  if (static_cast<unsigned long>(volume) > 100) {
    PL_LOG("CPlayer::SetVolume", "Sound Volume Must be between 0 to 100");
    return -999967;
  }
  m_volume = volume;
  m_sound.SetSoundVolume(static_cast<int>(volume));
  return 0;
}

void CPlayer::GetWidthHeight(int* width, int* height) {
  int w = 0, h = 0;
  if (m_render && m_render->Window() != 0) m_render->GetVideoSize(&w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

// A new size drops the last picture (SetVideoSize) and the decoder drops its
// decoded pictures of the old size; the frames waiting for the decoder stay:
// they follow the picture of the new size and are decoded from it.
int CPlayer::OnRenderVideoChange(int width, int height) {
  std::lock_guard<std::mutex> g(m_sizeLock);
  m_decodedW = width;  // kept without a window too: a window bound later shows this size at once
  m_decodedH = height;
  if (!m_render) return 0;
  m_render->SetVideoSize(width, height);
  // Without a window no picture is kept for a display (a decode callback still gets every one).
  return zq::IsWindow(m_render->Window()) ? 0 : -1;
}

int CPlayer::OnRenderAudioChange(int sampleRate, int bits, int channels, int isAAC) {
  const bool live = m_render && zq::IsWindow(m_render->Window());
  return m_sound.ResetSound(sampleRate, bits, channels, isAAC, live);
}

int CPlayer::DisplayFrame(void* picture, int size, int, int) {
  if (!m_render || !m_videoOn.load()) return -1;
  const int r = m_render->Show(picture, size);
  if (r == 0) m_lastShownTick = zq::GetTickCount();
  return r;
}

int CPlayer::CallStatus(int event, const char* text) {
  auto fn = m_status.load();
  return fn ? int(fn(m_port.load(), event, const_cast<char*>(text ? text : ""), m_statusUser.load())) : 0;
}

int CPlayer::OnStatusEvent(int event, const char* text) {
  CallStatus(event, text);
  return -1;
}

int CPlayer::InputVideoFrame(const uint8_t* data, int len, int isKey, double timestamp) {
  // Straight to the decoder, not through DecodeFrame: the file thread paces a recording itself, and an arrival
  // rate measured at fast or slow play would mis-pace a live stream played on the port afterwards.
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_video) return KVW_ERR_NULL;
  CRingBuffer* in = m_video->GetInputRing();
  if (in && in->IsFull()) return KVW_ERR_RING_FULL;
  PLAYER_FRAME_INFO fi{isKey ? 1 : 0, 0, timestamp};
  return m_video->DecodeFrame(data, len, &fi);
}

int CPlayer::InputAudioFrame(const uint8_t* data, int len, double timestamp) {
  return DecodeFrame(data, static_cast<unsigned long>(len), 1, static_cast<unsigned long>(timestamp), 1);
}

int CPlayer::GetVideoFrameCount() {
  long count = 0;
  GetBufferCount(&count);
  return static_cast<int>(count);
}

int CPlayer::IsVideoBufferFull() { return BufferIsFull(0) == 1 ? 1 : 0; }

int CPlayer::GetAudioPending() { return std::max(0, m_sound.BufferedBytes()); }

// With a decode callback the host gets each picture as it is decoded (the pacing threads stand).
int CPlayer::PacesPictures() { return HasDecodeCallBack() ? 0 : 1; }

void CPlayer::DrainVideo() {
  const uint32_t start = zq::GetTickCount();
  while (zq::GetTickCount() - start < kDrainMs) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (!m_video || !m_video->IsRunning()) return;
      CRingBuffer* out = m_video->GetOutputRing();
      const bool shows = m_pacing && m_pacing->IsRunning();
      if (m_video->InputDone() && (!shows || !out || out->GetCount() == 0)) return;
    }
    zq::Sleep(10);
  }
}

void CPlayer::DrainSound() {
  const uint32_t start = zq::GetTickCount();
  while (zq::GetTickCount() - start < kDrainMs) {
    if (!m_soundOn.load() || !m_audioPacing->IsRunning() || !m_audio->IsRunning() || m_audio->GetBufferCount() == 0)
      return;
    zq::Sleep(10);
  }
}

int CPlayer::OnFileEvent(int event, const char* text) {
  if (event == 2) {
    // The file's last frames are decoded, shown and written to the sound
    // output before the threads stop; the output then plays its sound out.
    DrainVideo();
    DrainSound();
    StopAll(0);
    m_playBack = 0;
  }
  return CallStatus(event, text);
}

int CPlayer::OpenFile(const char* path) {
  // Whatever this port plays, a file among it, ends here.
  StopAll(0);
  StopAll(-1);
  DropFileThread();
  if (GetFileType(path) < 0) return KVW_ERR_NO_NAME;
  const FileThreadRef file = NewFileThread();
  // The end window the host set for the port serves every file the port
  // plays, also one started by PlayLocFile: a host that set it once hears of
  // each end, and one that sets it again after the start replaces it.
  file->SetFileEndMsgWnd(m_endWindow.load(), m_endMsg.load(), PostFileEnd);
  const int r = file->OpenFile(path);
  FileThreadRef previous = file;  // one another host thread set meanwhile goes once the lock is let go
  std::lock_guard<std::mutex> g(m_fileLock);
  m_file.swap(previous);
  return r;
}

FileThreadRef CPlayer::NewFileThread() {
  return FileThreadRef(new CPlayAviFileThread(this), [owner = weak_from_this()](CPlayAviFileThread* file) {
    if (!CThreadClass::OnAnyBody()) {
      delete file;  // waits for its body
      return;
    }
    // A worker thread (the file's own, inside its end callback, or another
    // player's) never waits for the body: the clean-up thread deletes it, and
    // the player it feeds stays until then.
    file->Kill(0);
    RunLater([file, keep = owner.lock()]() mutable {
      delete file;
      keep.reset();
    });
  });
}

FileThreadRef CPlayer::FileThread() {
  std::lock_guard<std::mutex> g(m_fileLock);
  return m_file;
}

void CPlayer::DropFileThread() {
  FileThreadRef old;
  std::lock_guard<std::mutex> g(m_fileLock);
  old.swap(m_file);
  // Released once the lock is let go (declared first): its deleter may wait for its body.
}

int CPlayer::GetFileType(const char* path) {
  if (!path) return -1;
  const char* dot = std::strrchr(path, '.');
  const char* ext = dot ? dot + 1 : "";
  static const char* const kTypes[][2] = {{"avi", "AVI"}, {"dat", "DAT"}, {"jpg", "JPG"}, {"bmp", "BMP"}};
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(ext, kTypes[i][0]) == 0 || std::strcmp(ext, kTypes[i][1]) == 0) return i;
  return 253;
}

int CPlayer::SetPlayDirection(long direction) {
  PL_LOG("CPlayer::SetPlayDirection", "%s未完成代码,此函数只用于接口定义", "CPlayer::SetPlayDirection");
  if (!FileThread()) return KVW_ERR_NO_FILE_THREAD;
  m_direction = direction;
  return 0;
}

void CPlayer::SetFileEndMsgWnd(long window, long msg) {
  m_endWindow = window;
  m_endMsg = msg;
  if (const FileThreadRef file = FileThread()) file->SetFileEndMsgWnd(window, msg);
}

int CPlayer::StartFile(HWND window, int videoPool, int audioPool) {
  // A recording opens with kind 0 whatever the port's kind: the FFmpeg decoder reopens itself after a decoding
  // error, where the kit's class only drops the frame, so a damaged stretch does not spoil the rest of the file.
  FileThreadRef file = FileThread();
  if (file && file->IsCurrentThread()) {
    // Started again from its own end callback: this body is past its loop
    // and only returns through the callback, so the file plays on a new one.
    const std::string path = file->Path();
    if (const int r = OpenFile(path.c_str()); r != 0) return r;
    file = FileThread();
  }
  if (!file) return KVW_ERR_NO_FILE_THREAD;
  VIDEO_MEDIA_INFO video{};
  AUDIO_MEDIA_INFO audio{};
  file->GetMediaInfo(nullptr, &video, &audio);
  if (video.szCodecName[0] == 0 || video.nWidth <= 0) return KVW_ERR_NO_VIDEO_IN_FILE;
  CloseStream();
  // The decoder refuses a configuration under 18 bytes; the file thread hands it as a frame anyway.
  if (video.nConfigLen < 18) video.nConfigLen = 0;
  int r = OpenStream(0, reinterpret_cast<const unsigned char*>(&video), sizeof video, 0, videoPool);
  if (r != 0) return r;
  if (audio.szCodecName[0] != 0)
    OpenStream(0, reinterpret_cast<const unsigned char*>(&audio), sizeof audio, 1, audioPool);
  SetDisplayHwnd(window);
  Play();
  m_playBack = 1;
  file->Start(0);
  return 0;
}

int CPlayer::StartPlayFile(HWND window) { return StartFile(window, 5, 20); }

int CPlayer::PlayLocFile(HWND window, const char* path) {
  if (!path) return KVW_ERR_NO_NAME;
  const int r = OpenFile(path);
  if (r != 0) return r;
  return StartFile(window, 10, 30);
}

}  // namespace korvane
