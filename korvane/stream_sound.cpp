#include "korvane/stream_sound.h"

#include <utility>

#include "korvane/debug_log.h"
#include "platform/clock.h"
#include "platform/sound_device.h"

namespace korvane {

#define SS_LOG(fn, ...) DebugLog(fn, "Render", __LINE__, nullptr, this, __VA_ARGS__)

int CStreamSound::InitSound(int sampleRate, int bits, int channels, int bufferBytes) {
  std::lock_guard<std::mutex> g(m_lock);
  return InitLocked(sampleRate, bits, channels, bufferBytes);
}

int CStreamSound::InitLocked(int sampleRate, int bits, int channels, int bufferBytes) {
  if (!zq::SoundFormatPlayable(sampleRate, bits, channels)) return -1;
  m_rate = sampleRate;
  m_bits = bits;
  m_channels = channels;
  m_bufferBytes = bufferBytes;
  if (m_out)
    m_out->DirectXCloseDSound();
  else
    m_out = std::make_unique<AudioRender>();
  m_initialised = false;
  if (!m_out->DirectXInitDSound(0)) {
    SS_LOG("CMediaRenderCtrl::InitSound", "DirectXInitDSound failed, err=%d ", -2);
    return -2;
  }
  // The decoders hand interleaved PCM at the stream's own rate: a device opened at rate x channels below
  // 32000 Hz would play stereo sound at twice its speed, so the rate is taken as it is.
  WAVEFORMATEX format{};
  format.wFormatTag = 1;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
  format.wBitsPerSample = static_cast<WORD>(bits);
  format.nBlockAlign = static_cast<WORD>(bits * channels / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  const int r = m_out->AllocDSoundBuffer(&format, bufferBytes);
  SS_LOG("CMediaRenderCtrl::InitSound", "CMediaRenderCtrl::InitSound() ok, lpdsBuffer=%x, tick=%d", unsigned(r),
         int(zq::GetTickCount()));
  m_initialised = true;
  // The volume set stays: a stream opened again (a camera that reconnects)
  // is heard at the volume the host set, which is also the one it reads back.
  PauseLocked();
  return 0;
}

int CStreamSound::ResetSound(int sampleRate, int bits, int channels, int isAAC, bool windowLive) {
  if (!windowLive) return -1;
  std::lock_guard<std::mutex> g(m_lock);
  if (m_initialised && sampleRate == m_rate && bits == m_bits && channels == m_channels) return 0;
  return InitLocked(sampleRate, bits, channels, isAAC ? kAacOutputBytes : kOutputBytes);
}

void CStreamSound::DestroySound() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_out) m_out->DirectXCloseDSound();
  m_out.reset();
  m_initialised = false;
}

void CStreamSound::SetSoundOn(bool on) {
  std::lock_guard<std::mutex> g(m_lock);
  if (on && m_volume == 0) m_volume = 80;
  if (on && m_soundOn) {
    // Already sounding: the sound goes on as it is, at the volume.
    if (m_initialised && m_out && !m_restore) m_out->SetVolume(static_cast<unsigned>(m_volume));
    return;
  }
  m_soundOn = on;
  // Off goes silent at once; on starts again from the newest sound.
  PauseLocked();
}

int CStreamSound::PasuStopSound() {
  std::lock_guard<std::mutex> g(m_lock);
  return PauseLocked();
}

// Silent by what the output lacks, not by its volume: a volume lowered while
// the card takes its next part would sound that part muted, where it should
// be either heard or gone.
int CStreamSound::PauseLocked() {
  if (!m_initialised || !m_out) return 0;
  m_out->RestartPlayback();
  m_restore = true;
  return 0;
}

// Only the volume changes: a restart would drop the sound on its way, and the
// next block would start the output again unprimed.
int CStreamSound::SetSoundVolume(int volume) {
  std::lock_guard<std::mutex> g(m_lock);
  // Kept before sound is up too: the output opened later plays at it.
  m_volume = volume;
  if (!m_initialised || !m_out) return -1;
  if (m_soundOn && !m_restore) m_out->SetVolume(static_cast<unsigned>(volume));
  return 0;
}

int CStreamSound::PlayAudioFrame(const uint8_t* pcm, int bytes) {
  if (!pcm || bytes <= 0) {
    SS_LOG("CMediaRenderCtrl::PlayAudioFrame", "CMediaRenderCtrl::PlayAudioFrame input dispBuffer==NULL");
    return -1;
  }
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_initialised) {
    const int r = InitLocked(m_rate, m_bits, m_channels, m_bufferBytes);
    if (r != 0) return r;
  }
  if (!m_soundOn) return 0;
  if (m_restore) {
    m_out->SetVolume(static_cast<unsigned>(m_volume));
    m_restore = false;
    m_out->RestartPlayback();
  }
  m_out->WriteSoundBuffer(pcm, static_cast<unsigned>(bytes));
  return 0;
}

int CStreamSound::BufferedBytes() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_out ? m_out->GetBufferedBytes() : -1;
}

int CStreamSound::BufferSize() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_out ? m_out->BufferSize() : 0;
}

int CStreamSound::ClearAudioBuffer(int bytes) {
  std::lock_guard<std::mutex> g(m_lock);
  return m_out ? m_out->ClearAudioBuffer(bytes) : -1;
}

bool CStreamSound::Initialised() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_initialised;
}

bool CStreamSound::RestorePending() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_restore;
}

void CStreamSound::ObserveWritesForTest(std::function<void(zq::SoundRing&)> fn) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_out) m_out->ObserveWritesForTest(std::move(fn));
}

int CStreamSound::Volume() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_volume;
}

}  // namespace korvane
