// The sound side of a stream player's display: one sound output opened for
// the stream's PCM format, switched on and off by the host's sound calls. A
// restart (a new output, sound switched on, a stop) drops what the output
// has not played and keeps it silent until the next block, which the pacing
// writes together with the blocks that prime it; the volume alone changes
// nothing else.
//
// Threads: the audio pacing thread plays blocks and reads the levels; the
// decoder thread re-opens the output on a format change; the host's threads
// switch sound and volume. Every operation takes the object's lock (the
// output's own lock is always taken after it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "korvane/render/audio_render.h"

namespace korvane {

class CStreamSound {
 public:
  static constexpr int kAacOutputBytes = 0x10000;
  static constexpr int kOutputBytes = 0x6000;

  // -1 for a format no output can take (zq::SoundFormatPlayable); -2 when the sound
  // system cannot be had; else 0 (the output waits for its first block, at the volume set: 80 at first).
  int InitSound(int sampleRate, int bits, int channels, int bufferBytes);
  // -1 without a live window; 0 when the format is the stored one and sound
  // is up; else the output is opened again for it.
  int ResetSound(int sampleRate, int bits, int channels, int isAAC, bool windowLive);
  void DestroySound();
  // On: volume 80 when it was 0; from off, a restart. Off: silent at once.
  void SetSoundOn(bool on);
  // A restart: what is not yet played is dropped, silent until the next
  // block, which starts the output again (at the volume set meanwhile).
  int PasuStopSound();
  // The volume from now on (at the end of a pending restart); -1 when sound is not up (kept for when it is).
  int SetSoundVolume(int volume);
  // -1 for null or empty; opens the output on demand; nothing is written while sound is off.
  int PlayAudioFrame(const uint8_t* pcm, int bytes);
  // Bytes written and not yet played; -1 without an output.
  int BufferedBytes();
  int BufferSize();
  // Logs the request (the output keeps its sound); -1 without an output.
  int ClearAudioBuffer(int bytes);
  bool Initialised();
  // A restart waits for the next block.
  bool RestorePending();
  int Volume();
  // Tests stand in for a card that plays while the writer is slow (see AudioRender).
  void ObserveWritesForTest(std::function<void(zq::SoundRing&)> fn);

 private:
  int InitLocked(int sampleRate, int bits, int channels, int bufferBytes);
  int PauseLocked();

  std::mutex m_lock;
  std::unique_ptr<AudioRender> m_out;
  bool m_initialised = false;
  bool m_soundOn = false;
  bool m_restore = true;
  int m_volume = 80;
  int m_rate = 0, m_bits = 0, m_channels = 0;
  int m_bufferBytes = kAacOutputBytes;
};

}  // namespace korvane
