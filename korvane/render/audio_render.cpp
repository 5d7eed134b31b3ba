#include "korvane/render/audio_render.h"

#include <utility>

#include "korvane/debug_log.h"

namespace korvane {

#define AR_LOG(fn, ...) DebugLog(fn, "Render\\AudioRender", __LINE__, nullptr, this, __VA_ARGS__)

AudioRender::~AudioRender() { DirectXCloseDSound(); }

bool AudioRender::DirectXInitDSound(HWND) {
  zq::AutoLock g(m_lock);
  if (!m_soundSystem) m_soundSystem = zq::StartSoundSystem();
  return m_soundSystem;
}

void AudioRender::DirectXCloseDSound() {
  zq::AutoLock g(m_lock);
  if (m_buffer) m_buffer->StopDevice();
  m_buffer.reset();
  m_started = false;
  if (m_soundSystem) zq::StopSoundSystem();
  m_soundSystem = false;
}

int AudioRender::AllocDSoundBuffer(const WAVEFORMATEX* format, int bytes) {
  zq::AutoLock g(m_lock);
  if (!m_soundSystem) return -1;
  if (!format || format->wFormatTag != 1) return -2;
  m_buffer.reset();  // one device per output: the old one closes first
  m_buffer =
      zq::SoundDevice::Open(static_cast<int>(format->nSamplesPerSec), format->wBitsPerSample, format->nChannels, bytes);
  m_started = false;
  if (!m_buffer) {
    // One try: further ones would differ only in DirectSound buffer flags, which the sound device has no
    // counterpart for.
    AR_LOG("AudioRender::AllocDSoundBuffer", "AudioRender::AllocDSoundBuffer CreateSoundBuffer 2 return NULL");
    return -2;
  }
  return 0;
}

int AudioRender::GetBufferedBytes() {
  zq::AutoLock g(m_lock);
  return m_buffer ? m_buffer->Ring().Queued() : -1;
}

int AudioRender::ClearAudioBuffer(int pos) {
  zq::AutoLock g(m_lock);
  if (!m_buffer) return -1;
  AR_LOG("AudioRender::ClearAudioBuffer", "move audio play pos=%d,audio skip buffer,now buffer size=%d", pos,
         m_buffer->Ring().Queued());
  return 0;
}

int AudioRender::RestartPlayback() {
  zq::AutoLock g(m_lock);
  if (!m_buffer) return -1;
  // What was written before is not heard after the restart, not even while
  // the next write is awaited: a restart plays the newest sound.
  m_buffer->Ring().Rewind();
  m_started = false;
  return 0;
}

bool AudioRender::WriteSoundBuffer(const unsigned char* pcm, unsigned len) {
  zq::AutoLock g(m_lock);
  if (m_buffer && len > static_cast<unsigned>(m_buffer->Ring().Size())) {
    AR_LOG("AudioRender::WriteSoundBuffer", "AudioRender::WriteSoundBuffer m_AllocBufferSize(%d)<Length(%u) error!",
           m_buffer->Ring().Size(), len);
    return false;
  }
  if (!m_buffer) {
    AR_LOG("AudioRender::WriteSoundBuffer", "AudioRender::WriteSoundBuffer lpdsBuffer==NULL!");
    return false;
  }
  zq::SoundRing& ring = m_buffer->Ring();
  const bool first = !m_started;
  // A block longer than the room behind the play cursor would write over
  // sound not yet played (and the ring would then count it as nearly empty):
  // it is dropped, and said so.
  if (!first && static_cast<int>(len) >= ring.Size() - ring.Queued()) {
    AR_LOG("AudioRender::WriteSoundBuffer",
           "AudioRender::WriteSoundBuffer no room for Length(%u), %d of %d buffered: dropped", len, ring.Queued(),
           ring.Size());
    return false;
  }
  if (first) {
    m_started = true;
    ring.Rewind();
    ring.Start();
  }
  const bool written = ring.Write(pcm, static_cast<int>(len));
  if (!written) AR_LOG("AudioRender::WriteSoundBuffer", "AudioRender::WriteSoundBuffer Length(%u) not written", len);
  // The block goes in before the device runs, so playing begins with it.
  if (first) m_buffer->StartDevice();
  return written;
}

void AudioRender::SetVolume(unsigned volume) {
  zq::AutoLock g(m_lock);
  // Above 100 the attenuation only shrinks; past 1000 it is 0 whatever the value.
  if (m_buffer) m_buffer->SetMillibels(zq::VolumeToMillibels(static_cast<int>(volume > 1000 ? 1000 : volume)));
}

int AudioRender::BufferSize() {
  zq::AutoLock g(m_lock);
  return m_buffer ? m_buffer->Ring().Size() : 0;
}

void AudioRender::ObserveWritesForTest(std::function<void(zq::SoundRing&)> fn) {
  zq::AutoLock g(m_lock);
  if (m_buffer) m_buffer->Ring().ObserveWritesForTest(std::move(fn));
}

int AudioRender::Millibels() {
  zq::AutoLock g(m_lock);
  return m_buffer ? m_buffer->Millibels() : 0;
}

}  // namespace korvane
