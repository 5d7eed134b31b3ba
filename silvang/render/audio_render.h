// The control's sound output: one looping ring per output, written block by
// block and played by an SDL2 audio device whose callback advances the play
// cursor. The ring and device are the player library's SDL stand-in for a
// DirectSound secondary buffer (player/render/direct_sound_out.h), whose
// model is the same; this class gives it the control's names and checks.
//
// Threads: every call runs under the render control's lock.
#pragma once

#include "platform/win32/types.h"
#include "player/render/direct_sound_out.h"

namespace silvang {

using SoundBuffer = zqplayer::CSoundBuffer;

class AudioRender {
 public:
  bool DirectXInitDSound(HWND window);
  // A buffer of size rounded down to whole blocks, or null.
  SoundBuffer* AllocDSoundBuffer(const WAVEFORMATEX* format, int size);
  // false when longer than the buffer or without one; the first write starts playing.
  bool WriteSoundBuffer(SoundBuffer* buffer, const void* data, int length);
  // Bytes queued, -1 without a buffer.
  int GetBufferedBytes();
  // -1 without a buffer or fewer than n queued; 1 room for n more (and 64); else 0.
  int CheckBufferedBytes(int n);
  int ResetSoundBuffer();
  // 0..100 to -(70 x 10^((100 - volume) / 50)) hundredths of a decibel.
  void SetVolume(SoundBuffer* buffer, int volume);
  void DirectXCloseDSound();
  SoundBuffer* Buffer() { return m_out.Buffer(); }

 private:
  zqplayer::CDirectSoundOut m_out;
};

}  // namespace silvang
