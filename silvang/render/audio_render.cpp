/*
 * Passes the control's sound calls to the single output m_out, which owns the buffer and its
 * state. Allocation gains retries, and a write is checked against the current buffer before it is
 * forwarded. The other calls go straight through with their results unchanged.
 */
#include "silvang/render/audio_render.h"

#include "silvang/debug_log.h"

namespace silvang {

#define AR_LOG(method, ...) DebugLog(method, "audio_render", __LINE__, nullptr, this, __VA_ARGS__)

bool AudioRender::DirectXInitDSound(HWND window) { return m_out.DirectXInitDSound(window); }

SoundBuffer* AudioRender::AllocDSoundBuffer(const WAVEFORMATEX* format, int size) {
  // Three tries, each failure but the last logged with its number.
  SoundBuffer* b = m_out.AllocDSoundBuffer(format, size);
  for (int tried = 1; !b && tried < 3; ++tried) {
    AR_LOG("AudioRender::AllocDSoundBuffer", "AudioRender::AllocDSoundBuffer CreateSoundBuffer %d return NULL\n",
           tried);
    b = m_out.AllocDSoundBuffer(format, size);
  }
  return b;
}

bool AudioRender::WriteSoundBuffer(SoundBuffer* buffer, const void* data, int length) {
  // Only the buffer m_out holds now is accepted, so a pointer kept from an earlier allocation is
  // refused before Ring() is called on it.
  if (!buffer || buffer != m_out.Buffer()) {
    AR_LOG("AudioRender::WriteSoundBuffer", "AudioRender::WriteSoundBuffer lpdsBuffer==NULL!\n");
    return false;
  }
  // A block longer than the whole ring could not fit even when empty; one of exactly the ring's
  // size passes.
  if (length > buffer->Ring().Size()) {
    AR_LOG("AudioRender::WriteSoundBuffer", "AudioRender::WriteSoundBuffer m_AllocBufferSize(%d)<Length(%d) error!\n",
           buffer->Ring().Size(), length);
    return false;
  }
  // Only a result of 1 counts as written.
  return m_out.WriteSoundBuffer(buffer, static_cast<const BYTE*>(data), length) == 1;
}

int AudioRender::GetBufferedBytes() { return m_out.GetQueuedBytes(); }

int AudioRender::CheckBufferedBytes(int n) { return m_out.GetFreeState(n); }

int AudioRender::ResetSoundBuffer() { return m_out.ResetBuffer(); }

void AudioRender::SetVolume(SoundBuffer* buffer, int volume) { m_out.SetVolume(buffer, volume); }

void AudioRender::DirectXCloseDSound() { m_out.DirectXCloseDSound(); }

}  // namespace silvang
