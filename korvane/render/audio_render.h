// A player's sound output: one looping buffer into which PCM is written behind
// the play cursor, with volume control (the platform's SDL2 sound device in
// place of a DirectSound secondary buffer).
//
// Threads: every operation takes the object's lock; the device's callback
// runs on SDL's audio thread and touches only the ring.
#pragma once

#include <functional>
#include <memory>

#include "platform/sound_device.h"
#include "platform/sync.h"
#include "platform/win32/types.h"

namespace korvane {

class AudioRender {
 public:
  AudioRender() = default;
  ~AudioRender();
  AudioRender(const AudioRender&) = delete;
  AudioRender& operator=(const AudioRender&) = delete;

  // Starts the sound system; false when it cannot be had.
  bool DirectXInitDSound(HWND window);
  // Drops the buffer and stops the sound system.
  void DirectXCloseDSound();
  // A buffer of bytes rounded down to whole sample frames: 0; -1 without the
  // sound system; -2 when no device opens for the format.
  int AllocDSoundBuffer(const WAVEFORMATEX* format, int bytes);
  // Bytes written and not yet played; -1 without a buffer.
  int GetBufferedBytes();
  // Logs the request and keeps the sound; 0, or -1 without a buffer.
  int ClearAudioBuffer(int pos);
  // Drops what is not yet played; the next write starts the buffer from its
  // beginning again. -1 without a buffer.
  int RestartPlayback();
  // Writes len bytes behind the play cursor; false (nothing written) when len
  // is above the buffer size or there is no buffer.
  bool WriteSoundBuffer(const unsigned char* pcm, unsigned len);
  // 0..100 (higher values come closer to no attenuation).
  void SetVolume(unsigned volume);
  int BufferSize();
  // The attenuation set, in hundredths of a decibel.
  int Millibels();
  // Tests stand in for a card that plays while the writer is slow: fn runs
  // after every write into the present buffer (null removes it).
  void ObserveWritesForTest(std::function<void(zq::SoundRing&)> fn);

 private:
  zq::CriticalSection m_lock;
  bool m_soundSystem = false;
  bool m_started = false;
  std::unique_ptr<zq::SoundDevice> m_buffer;
};

}  // namespace korvane
