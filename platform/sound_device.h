// The stand-in for a sound card's looping secondary buffer: a ring of PCM
// bytes whose play cursor an SDL2 audio device advances, with a volume in
// hundredths of a decibel applied as gain. One device per sound output.
//
// Unlike a card's buffer, the cursor never passes the write position: a ring
// that has nothing new plays silence and waits there, so a stream that stops
// or pauses goes quiet instead of looping what was played, and the next write
// is heard at once.
//
// Threads: the owner writes and queries the ring; SDL's audio thread runs the
// device callback, which touches only the ring and the gain.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound_system.h"

namespace zq {

class SoundRing {
 public:
  // bits picks the silence (unsigned 8-bit PCM is silent at 128).
  explicit SoundRing(int size, int bits = 16) : data_(size > 0 ? size : 0), silence_(bits == 8 ? 128 : 0) {}
  int Size() const { return static_cast<int>(data_.size()); }
  // Starts playing from the oldest unplayed byte.
  void Start();
  bool Playing();
  // Copies len bytes at the write position, wrapping at the end; false (nothing
  // written) when len is above the size. Bytes not yet played that a write
  // overtakes are lost; the cursor then stands at the oldest byte left.
  bool Write(const uint8_t* data, int len);
  // Bytes written and not yet played.
  int Queued();
  // Drops what is not yet played and puts the write position and the cursor
  // at 0: what is written next is what plays next.
  void Rewind();
  int WritePosition();
  int PlayCursor();
  // Device side: fills out with the unplayed bytes from the play cursor, up to
  // len, and advances the cursor past them; the rest is silence (all of it
  // while not started).
  void Play(uint8_t* out, int len);
  // Sound written into a ring that has nothing left to play (a start, or a
  // stream that ran dry) is heard leadBytes after it was written, not
  // whenever the card happens to take its next chunk: silence goes before it,
  // and at the card's next take only what is left of the lead stays. Only
  // then is it both soon and sure to be followed: the card takes a chunk at
  // once, and the next must be there by then. bytesPerSecond and align (bytes
  // of a sample frame) measure the time; a lead of 0 writes as it is.
  void SetStartLead(int leadBytes, int bytesPerSecond, int align);
  // Tests stand in for a card that plays while the writer is slow: fn runs
  // after every successful write, with no lock held (null removes it).
  void ObserveWritesForTest(std::function<void(SoundRing&)> fn);

 private:
  std::mutex m_;
  std::function<void(SoundRing&)> on_write_;
  std::vector<uint8_t> data_;
  int write_ = 0;
  int play_ = 0;
  int unplayed_ = 0;
  bool playing_ = false;
  uint8_t silence_;
  int lead_ = 0, rate_ = 0, align_ = 1;
  int leadLeft_ = 0;  // silence before the sound the next take may still drop
  std::chrono::steady_clock::time_point leadSince_;
};

// Volume level 0..100 to hundredths of a decibel: -(70 x 10^((100 - v) / 50)).
int VolumeToMillibels(int volume);
// Linear gain of an attenuation in hundredths of a decibel.
double MillibelsToGain(int millibels);

// Whether an output can play PCM of that rate, bits per sample and channel
// count: 8- or 16-bit samples, 1 to 8 channels, a rate of at least 1 whose
// byte rate fits the format record's 32 bits. Every path that takes a sound
// description judges it here, before anything changes.
bool SoundFormatPlayable(int sampleRate, int bits, int channels);

// One opened audio device playing its ring; paused until StartDevice. Under
// SDL's silent driver (no sound device on the machine), which opens one device
// at a time, each output gets a clock of its own instead: it plays its ring
// into nothing at the device's pace, as an output on a sound card would.
class SoundDevice {
 public:
  // Sample frames the card takes from the ring at a time (and plays from its own buffer).
  static constexpr int kChunkSamples = 512;
  // How long after it was written the sound that starts a ring is heard: the
  // card's chunk at 8 kHz (64 ms) and a margin for a late writer.
  static constexpr int kStartLeadMs = 88;
  // A device for 8- or 16-bit PCM of that rate and channel count with a ring of
  // ringBytes (whole sample frames). Null when SDL refuses. The sound system
  // must be started.
  static std::unique_ptr<SoundDevice> Open(int sampleRate, int bits, int channels, int ringBytes);
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  SoundRing& Ring() { return ring_; }
  void SetMillibels(int mb) { millibels_.store(mb); }
  int Millibels() const { return millibels_.load(); }
  void StartDevice();
  void StopDevice();

 private:
  SoundDevice(int bytes, int bits) : ring_(bytes, bits), bits_(bits) {}
  static void Callback(void* user, uint8_t* stream, int len);
  // The silent clock: one block of `block` bytes every period while started.
  void RunSilent(int block, std::chrono::microseconds period);

  SoundRing ring_;
  int bits_;
  uint32_t device_ = 0;
  std::atomic<int> millibels_{0};
  struct Silent {
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    bool closing = false;
    std::thread thread;
  };
  std::unique_ptr<Silent> silent_;
};

}  // namespace zq
