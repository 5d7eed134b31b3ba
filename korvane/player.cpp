#include "korvane/player.h"

#include <cstring>
#include <thread>

#include "korvane/debug_log.h"
#include "korvane/ffmpeg_decoder.h"
#include "korvane/his_decoder.h"
#include "korvane/stream_header.h"
#include "platform/clock.h"

namespace korvane {

#define PL_LOG(fn, ...) DebugLog(fn, "Player", __LINE__, nullptr, this, __VA_ARGS__)

namespace {
constexpr unsigned kIdleMs = 5;
}

CPlayer::CPlayer() = default;

CPlayer::~CPlayer() {
  StopAll(0);
  StopAll(-1);
  m_file.reset();
}

void CPlayer::CreateAllThread() {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_audio) m_audio = std::make_unique<CG711DecoderCtrl>(this);
  if (!m_render) {
    m_render = std::make_unique<CMediaRenderCtrl>(this);
    m_render->SetDisplayFinishCallBack(m_finish.load());
  }
  if (!m_pacing) m_pacing = std::make_unique<PacingThread>(this);
}

int CPlayer::OpenStream(int decoderKind, const unsigned char* header, unsigned long size, int isAudio,
                        unsigned long poolSize) {
  m_playBack = 0;
  if (decoderKind != m_decoderKind) {
    if (m_decoderKind != -1) CloseStream();
    m_decoderKind = decoderKind;
  }
  CreateAllThread();
  return isAudio ? OpenAudio(header, size, poolSize) : OpenVideo(decoderKind, header, size, poolSize);
}

int CPlayer::OpenAudio(const unsigned char* header, unsigned long size, unsigned long poolSize) {
  std::lock_guard<std::mutex> g(m_audioLock);
  AUDIO_MEDIA_INFO info{};
  const int read = ReadAudioDescription(header, size, &info);
  if (read != 0) return read;
  m_audioInfo = info;
  int pool = poolSize == 0 ? 50 : int(poolSize);
  if (pool < 10) {
    PL_LOG("CPlayer::OpenStream", "min audio nBufPoolSize must>=10,set 10 as default!");
    pool = 10;
  }
  m_audio->Kill(0);
  m_audio->Kill(-1);
  const int r = m_audio->SetupDecoder(&m_audioInfo, pool);
  if (r != 0) {
    PL_LOG("CPlayer::OpenStream", "audio setupdecoder return error,code=%d", r);
    return r;
  }
  m_audio->Start(0);
  m_audioReady = 1;
  return 0;
}

int CPlayer::OpenVideo(int decoderKind, const unsigned char* header, unsigned long size, unsigned long poolSize) {
  std::lock_guard<std::mutex> g(m_lock);
  VIDEO_MEDIA_INFO info{};
  const int read = ReadVideoDescription(header, size, &info);
  if (read != 0) return read;
  if (PlayerVideoCodecType(info.szCodecName) < 0) return kVideoHeaderRefused;
  if (m_video && m_videoInfo.nFrameRate != info.nFrameRate) m_video->ClearBuffer();
  m_videoInfo = info;
  m_frameRate = info.nFrameRate;
  OnRenderVideoChange(info.nWidth, info.nHeight);
  if (!m_video) {
    // Files and streams alike: the class follows the codec where the kit cannot decode it.
    const bool mpeg4 = PlayerVideoCodecType(info.szCodecName) == 0;
    if (decoderKind == 0 || mpeg4) {
      PL_LOG("CPlayer::OpenStream", "USED FFmpegDecoder");
      m_video = std::make_unique<CFFmpegDecoderClass>(this);
    } else {
      PL_LOG("CPlayer::OpenStream", "USED HisDecoder");
      m_video = std::make_unique<CHisDecoderClass>(this);
    }
    m_video->SetDecodeDataCallBack(m_decCallBack.load(), m_decUser.load(), m_port.load());
  }
  int pool = poolSize == 0 ? 30 : int(poolSize);
  if (pool < 10) pool = 10;
  m_videoPool = pool;
  const int r = m_video->SetupDecoder(&m_videoInfo, pool);
  if (r != 0) {
    PL_LOG("CPlayer::OpenStream", "video setupdecode retun error,code=%d", r);
    return r;
  }
  m_videoReady = 1;
  if (m_render) m_render->SetFullFillStatus(m_render->GetFullFillStatus());
  return 0;
}

void CPlayer::StopAll(int wait) {
  for (CThreadClass* t :
       std::initializer_list<CThreadClass*>{m_file.get(), m_pacing.get(), m_video.get(), m_audio.get()})
    if (t) t->Kill(wait);
}

void CPlayer::CloseStream() {
  StopAll(0);
  StopAll(-1);
  std::lock_guard<std::mutex> g(m_lock);
  m_videoReady = 0;
  m_audioReady = 0;
  if (m_render) m_render->Reset();
}

int CPlayer::SetDisplayHwnd(HWND window) { return BindWindow(window, nullptr); }

int CPlayer::PlayByArea(HWND window, const RECT& area) { return BindWindow(window, &area); }

int CPlayer::BindWindow(HWND window, const RECT* area) {
  CreateAllThread();
  if (m_render->SetWindow(window, area) != 0 && !HasDecodeCallBack()) return -1;
  std::lock_guard<std::mutex> g(m_lock);
  m_render->SetVideoSize(m_videoInfo.nWidth, m_videoInfo.nHeight);
  return 0;
}

int CPlayer::Play() {
  CreateAllThread();
  if (!m_pacing->IsRunning()) m_pacing->Start(0);
  return 0;
}

bool CPlayer::PacingRunning() { return m_pacing && m_pacing->IsRunning(); }

int CPlayer::PacingLoop(PacingThread* self) {
  uint32_t due = zq::GetTickCount();
  while (self->IsRunning()) {
    CRingBuffer* ring = nullptr;
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_video) ring = m_video->GetOutputRing();
    }
    if (m_render->TakeRedrawRequest()) m_render->Redraw();
    int size = 0, key = 0;
    double ts = 0;
    void* block = ring ? ring->Peek(&size, &key, &ts) : nullptr;
    if (!block) {
      self->SleepWhileRunning(kIdleMs, kIdleMs);
      continue;
    }
    // Mode 1 paces by the frame rate; play mode 0 and play-back show at once.
    if (m_playMode.load() == 1 && !m_playBack.load()) {
      const uint32_t now = zq::GetTickCount();
      if (int32_t(due - now) > 0) {
        self->SleepWhileRunning(std::min<uint32_t>(due - now, 10), 10);
        continue;
      }
      const int rate = PacingFrameRate(0, m_frameRate.load());
      due = (int32_t(now - due) > 1000 ? now : due) + 1000 / rate;
    }
    m_render->Show(block, size);
    m_video->ReleaseFrame(block);
  }
  return 0;
}

int CPlayer::DecodeFrame(const uint8_t* data, unsigned long len, int isKey, unsigned long timestamp, int isAudio) {
  if (!data || len == 0) return KVW_ERR_NULL;
  if (len >= 4 && std::memcmp(data, "axoq", 4) == 0) {
    const int skip = InbandHeaderLength(data, len);
    if (skip < 0) return isAudio ? kAudioHeaderRefused : kVideoHeaderRefused;
    const auto* h = reinterpret_cast<const INBAND_STREAM_HEADER*>(data);
    char name[17] = {};
    std::memcpy(name, h->szCodecName, 16);
    if (!isAudio && PlayerVideoCodecType(name) >= 0 && (!m_video || !m_video->IsRunning())) {
      PL_LOG("CPlayer::DecodeFrame", " CPlayer::DecodeFrame find first video keyframe setupdecode");
      OpenStream(m_decoderKind < 0 ? 0 : m_decoderKind, data, sizeof(INBAND_STREAM_HEADER), 0, 0);
    }
    data += skip;
    len -= unsigned(skip);
  }
  PLAYER_FRAME_INFO fi{isKey ? 1 : 0, 0, double(timestamp)};
  if (isAudio) {
    if (!m_soundOn.load()) return KVW_ERR_SOUND_OFF;
    std::lock_guard<std::mutex> g(m_audioLock);
    if (!m_audio || !m_audioReady.load()) return KVW_ERR_NO_DECODER;
    return m_audio->DecodeFrame(data, int(len), &fi);
  }
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_video) return KVW_ERR_NO_DECODER;
  return m_video->DecodeFrame(data, int(len), &fi);
}

int CPlayer::BufferIsFull(int) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_video) return KVW_ERR_NO_VIDEO_DECODER;
  CRingBuffer* in = m_video->GetInputRing();
  return in && in->IsFull() ? 1 : 0;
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
}

PacingBounds CPlayer::Bounds() { return PacingBounds{m_low.load(), m_high.load()}; }

void CPlayer::SetDecodeDataCallBack(DecCallBack fn, void* user) {
  CreateAllThread();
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
  m_soundOn = on;
  if (on && m_volume.load() == 0) m_volume = 80;
}

int CPlayer::SetVolume(long volume) {
  if (static_cast<unsigned long>(volume) > 100) {
    PL_LOG("CPlayer::SetVolume", "Sound Volume Must be between 0 to 100");
    return -999967;
  }
  m_volume = volume;
  return 0;
}

void CPlayer::GetWidthHeight(int* width, int* height) {
  int w = 0, h = 0;
  if (m_render && m_render->Window() != 0) m_render->GetVideoSize(&w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

int CPlayer::OnRenderVideoChange(int width, int height) {
  if (m_render) m_render->SetVideoSize(width, height);
  return 0;
}

int CPlayer::OnStatusEvent(int event, const char* text) {
  if (auto fn = m_status.load()) fn(m_port.load(), event, const_cast<char*>(text ? text : ""), m_statusUser.load());
  return 0;
}

int CPlayer::InputVideoFrame(const uint8_t* data, int len, int isKey, double timestamp) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_video) return KVW_ERR_NULL;
  CRingBuffer* in = m_video->GetInputRing();
  if (in && in->IsFull()) return KVW_ERR_RING_FULL;
  PLAYER_FRAME_INFO fi{isKey ? 1 : 0, 0, timestamp};
  return m_video->DecodeFrame(data, len, &fi);
}

int CPlayer::InputAudioFrame(const uint8_t* data, int len, double timestamp) {
  std::lock_guard<std::mutex> g(m_audioLock);
  if (!m_audio || !m_audioReady.load()) return KVW_ERR_NO_DECODER;
  PLAYER_FRAME_INFO fi{1, 0, timestamp};
  return m_audio->DecodeFrame(data, len, &fi);
}

int CPlayer::IsVideoBufferFull() { return BufferIsFull(0) == 1 ? 1 : 0; }

int CPlayer::GetAudioPending() { return 0; }

int CPlayer::OnFileEvent(int event, const char* text) {
  if (event == 2) {
    StopAll(0);
    m_playBack = 0;
  }
  return OnStatusEvent(event, text);
}

int CPlayer::OpenFile(const char* path) {
  if (!path) return KVW_ERR_NO_NAME;
  if (!m_file) m_file = std::make_unique<CPlayAviFileThread>(this);
  m_file->SetFileEndMsgWnd(m_endWindow.load(), m_endMsg.load());
  return m_file->OpenFile(path);
}

void CPlayer::SetFileEndMsgWnd(long window, long msg) {
  m_endWindow = window;
  m_endMsg = msg;
  if (m_file) m_file->SetFileEndMsgWnd(window, msg);
}

int CPlayer::StartFile(HWND window, int videoPool, int audioPool) {
  if (!m_file) return KVW_ERR_NO_FILE_THREAD;
  VIDEO_MEDIA_INFO video{};
  AUDIO_MEDIA_INFO audio{};
  m_file->GetMediaInfo(nullptr, &video, &audio);
  if (video.szCodecName[0] == 0 || video.nWidth <= 0) return KVW_ERR_NO_VIDEO_IN_FILE;
  video.nConfigLen = 0;  // the file thread hands the configuration as the first frame
  int r = OpenStream(0, reinterpret_cast<const unsigned char*>(&video), sizeof video, 0, videoPool);
  if (r != 0) return r;
  if (audio.szCodecName[0] != 0)
    OpenStream(0, reinterpret_cast<const unsigned char*>(&audio), sizeof audio, 1, audioPool);
  SetDisplayHwnd(window);
  Play();
  m_playBack = 1;
  m_file->Start(0);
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
