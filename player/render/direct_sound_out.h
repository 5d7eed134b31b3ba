// Sound output of one player over SDL2 audio: one audio device per output,
// playing a looping ring whose play cursor the device callback advances.
// Called only under the render control's lock; the device callback runs on
// SDL's audio thread and touches only the ring and the gain.
#pragma once
#include <memory>

#include "platform/win32/types.h"
#include "platform/sound_device.h"
#include "player/render/sound_ring.h"

namespace zqplayer {

// PCM format of a stream: the decoders hand over sound at the stream record's
// rate and channel count, so the device runs at that rate.
WAVEFORMATEX SoundFormat(int sample_rate, int bits, int channels);

// One opened audio device with its ring (the secondary buffer).
using CSoundBuffer = zq::SoundDevice;

class CDirectSoundOut {
 public:
  CDirectSoundOut() = default;
  ~CDirectSoundOut();
  CDirectSoundOut(const CDirectSoundOut&) = delete;
  CDirectSoundOut& operator=(const CDirectSoundOut&) = delete;

  // Starts SDL's audio subsystem; a repeated call keeps the started one.
  bool DirectXInitDSound(HWND window);
  void DirectXCloseDSound();
  // Opens a device for the format with a ring of bytes (rounded down to whole
  // blocks); replaces an earlier buffer. Null on failure.
  CSoundBuffer* AllocDSoundBuffer(const WAVEFORMATEX* format, int bytes);
  // Releases the buffer (stops and closes its device).
  void ReleaseBuffer();
  CSoundBuffer* Buffer() { return buffer_.get(); }
  // 1 written, 0 not. The first call starts the looping ring.
  int WriteSoundBuffer(CSoundBuffer* buffer, const BYTE* data, int length);
  int GetQueuedBytes();
  // -1 when fewer than length bytes are queued; 1 when length more bytes (and
  // a margin of 64) fit; else 0.
  int GetFreeState(int length);
  int ResetBuffer();
  void SetVolume(CSoundBuffer* buffer, int volume);

 private:
  bool sdl_started_ = false;
  bool playing_ = false;
  std::unique_ptr<CSoundBuffer> buffer_;
};

}  // namespace zqplayer
