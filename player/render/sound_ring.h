// A looping ring of PCM bytes, as a sound card's secondary buffer: the writer
// puts blocks at the write position, the device callback plays from the play
// cursor and keeps looping over whatever the ring holds.
// Threads: Write/Rewind/Queued from the audio render thread (under the render
// control's lock), Play from the audio device's callback thread.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

namespace zqplayer {

class CSoundRing {
 public:
  explicit CSoundRing(int size) : data_(size > 0 ? size : 0) {}
  int Size() const { return static_cast<int>(data_.size()); }
  // Starts playing from offset 0 (the first write).
  void Start();
  bool Playing();
  // Copies len bytes at the write position, wrapping at the end; false (nothing
  // written) when len is above the size.
  bool Write(const uint8_t* data, int len);
  // Bytes from the play cursor to the write position, with wrap.
  int Queued();
  void Rewind();
  int WritePosition();
  int PlayCursor();
  // Device side: fills out with len bytes from the play cursor (silence while
  // not started) and advances the cursor.
  void Play(uint8_t* out, int len);

 private:
  std::mutex m_;
  std::vector<uint8_t> data_;
  int write_ = 0;
  int play_ = 0;
  bool playing_ = false;
};

// Volume level 0..100 to hundredths of a decibel: -(70 x 10^((100 - v) / 50)).
int VolumeToMillibels(int volume);
// Linear gain of an attenuation in hundredths of a decibel.
double MillibelsToGain(int millibels);

}  // namespace zqplayer
