/*
 * Plays PCM written into a ring, either through an SDL device or, under SDL's dummy driver,
 * through a thread paced by the steady clock. Open checks the format and picks one of the two;
 * both end in Callback, which takes bytes from the ring with Play and then applies the gain. The
 * ring has its own mutex, and the silent clock holds another around Callback, so that one is taken
 * first.
 */
#include "platform/sound_device.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace zq {

void SoundRing::Start() {
  std::lock_guard<std::mutex> g(m_);
  const int size = static_cast<int>(data_.size());
  // In a ring of 100 with write_ at 10 and 30 bytes unplayed, the cursor comes to 80; adding size
  // keeps the left side of % from going negative.
  play_ = size ? (write_ - unplayed_ + size) % size : 0;
  playing_ = true;
}

bool SoundRing::Playing() {
  std::lock_guard<std::mutex> g(m_);
  return playing_;
}

void SoundRing::SetStartLead(int leadBytes, int bytesPerSecond, int align) {
  std::lock_guard<std::mutex> g(m_);
  align_ = std::max(align, 1);
  lead_ = std::max(leadBytes, 0) / align_ * align_;
  rate_ = std::max(bytesPerSecond, 0);
}

bool SoundRing::Write(const uint8_t* data, int len) {
  std::function<void(SoundRing&)> observer;
  {
    std::lock_guard<std::mutex> g(m_);
    const int size = static_cast<int>(data_.size());
    if (len < 0 || len > size || (len > 0 && !data)) return false;
    // The lead goes only into a dry ring, and only if it fits together with the data, so that the
    // silence does not push out the sound it precedes.
    if (len > 0 && unplayed_ == 0 && lead_ > 0 && rate_ > 0 && lead_ + len <= size) {
      for (int i = 0; i < lead_; ++i) data_[(write_ + i) % size] = silence_;
      write_ = (write_ + lead_) % size;
      unplayed_ = lead_;
      leadLeft_ = lead_;
      leadSince_ = std::chrono::steady_clock::now();
    }
    const int first = std::min(len, size - write_);
    std::memcpy(&data_[write_], data, first);
    if (len > first) std::memcpy(&data_[0], data + first, len - first);
    write_ = size ? (write_ + len) % size : 0;
    unplayed_ += len;
    // In a ring of 100 with the cursor at 70, write_ at 50 and 80 unplayed, 30 more bytes
    // overwrite 70 to 79: the count is capped at 100 and the cursor moves to 80. leadLeft_ is
    // cleared so that Play does not skip sound as if it were lead.
    if (unplayed_ >= size) {
      unplayed_ = size;
      play_ = write_;
      leadLeft_ = 0;
    }
    // Copied here and called after the unlock, because the observer gets the ring, whose methods
    // take this same non-recursive mutex.
    observer = on_write_;
  }
  if (observer) observer(*this);
  return true;
}

void SoundRing::ObserveWritesForTest(std::function<void(SoundRing&)> fn) {
  std::lock_guard<std::mutex> g(m_);
  on_write_ = std::move(fn);
}

int SoundRing::Queued() {
  std::lock_guard<std::mutex> g(m_);
  return unplayed_;
}

void SoundRing::Rewind() {
  std::lock_guard<std::mutex> g(m_);
  write_ = 0;
  play_ = 0;
  unplayed_ = 0;
  leadLeft_ = 0;
}

int SoundRing::WritePosition() {
  std::lock_guard<std::mutex> g(m_);
  return write_;
}

int SoundRing::PlayCursor() {
  std::lock_guard<std::mutex> g(m_);
  return play_;
}

void SoundRing::Play(uint8_t* out, int len) {
  std::lock_guard<std::mutex> g(m_);
  const int size = static_cast<int>(data_.size());
  if (playing_ && size > 0 && leadLeft_ > 0) {
    // The time since the write is part of the lead already.
    const auto since = std::chrono::steady_clock::now() - leadSince_;
    const int64_t passed = std::chrono::duration_cast<std::chrono::microseconds>(since).count() * rate_ / 1000000;
    // At 176400 bytes a second, a take 30 ms after the write drops 5292 of a 15520-byte lead and
    // leaves about 58 ms. Rounding down to whole frames keeps the channels in step.
    const int drop = static_cast<int>(std::min<int64_t>(passed, leadLeft_)) / align_ * align_;
    play_ = (play_ + drop) % size;
    unplayed_ -= drop;
    leadLeft_ = 0;
  }
  if (playing_ && size > 0) {
    while (len > 0 && unplayed_ > 0) {
      const int n = std::min({len, size - play_, unplayed_});
      std::memcpy(out, &data_[play_], n);
      out += n;
      len -= n;
      unplayed_ -= n;
      play_ = (play_ + n) % size;
    }
  }
  if (len > 0) std::memset(out, silence_, len);
}

// Gives -70 at 100, -700 at 50 and -7000 at 0, so even full volume is slightly attenuated.
int VolumeToMillibels(int volume) { return -static_cast<int>(70.0 * std::pow(10.0, (100 - volume) / 50.0)); }

double MillibelsToGain(int millibels) { return std::pow(10.0, millibels / 2000.0); }

bool SoundFormatPlayable(int sampleRate, int bits, int channels) {
  if ((bits != 8 && bits != 16) || channels < 1 || channels > 8 || sampleRate < 1) return false;
  return int64_t{sampleRate} * (bits / 8) * channels <= int64_t{0xFFFFFFFF};
}

std::unique_ptr<SoundDevice> SoundDevice::Open(int sampleRate, int bits, int channels, int ringBytes) {
  if (!SoundFormatPlayable(sampleRate, bits, channels)) return nullptr;
  const int align = bits / 8 * channels;
  const int size = ringBytes / align * align;
  if (size <= 0) return nullptr;
  std::unique_ptr<SoundDevice> dev(new SoundDevice(size, bits));
  // The format check admits byte rates up to 32 unsigned bits, but the ring keeps its rate in an
  // int, hence the cap. For 16-bit stereo at 44100 Hz the rate is 176400 and the lead 15523 bytes,
  // which SetStartLead rounds down to 15520.
  const int rate = static_cast<int>(std::min<int64_t>(int64_t{sampleRate} * align, INT32_MAX));
  dev->ring_.SetStartLead(static_cast<int>(int64_t{rate} * kStartLeadMs / 1000), rate, align);
  SDL_AudioSpec want{};
  want.freq = sampleRate;
  want.format = bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
  want.channels = static_cast<Uint8>(channels);
  want.samples = kChunkSamples;
  want.callback = &SoundDevice::Callback;
  want.userdata = dev.get();
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver && std::strcmp(driver, "dummy") == 0) {
    const int block = want.samples * align;
    const auto period = std::chrono::microseconds(int64_t{want.samples} * 1000000 / sampleRate);
    dev->silent_ = std::make_unique<Silent>();
    SoundDevice* self = dev.get();
    try {
      dev->silent_->thread = std::thread([self, block, period] { self->RunSilent(block, period); });
    } catch (const std::system_error&) {
      return nullptr;
    }
    return dev;
  }
  SDL_AudioSpec have{};
  dev->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev->device_ == 0) return nullptr;
  return dev;
}

SoundDevice::~SoundDevice() {
  // Both players reach ring_ through a raw pointer to this object, so they must end before the
  // members are destroyed: closing the SDL device waits for its callback, join for the silent
  // thread.
  if (device_) SDL_CloseAudioDevice(device_);
  if (silent_) {
    {
      std::lock_guard<std::mutex> g(silent_->m);
      silent_->closing = true;
    }
    silent_->cv.notify_all();
    silent_->thread.join();
  }
}

void SoundDevice::StartDevice() {
  if (device_) SDL_PauseAudioDevice(device_, 0);
  if (silent_) {
    std::lock_guard<std::mutex> g(silent_->m);
    silent_->started = true;
    silent_->cv.notify_all();
  }
}

void SoundDevice::StopDevice() {
  if (device_) SDL_PauseAudioDevice(device_, 1);
  if (silent_) {
    std::lock_guard<std::mutex> g(silent_->m);
    silent_->started = false;
  }
}

void SoundDevice::RunSilent(int block, std::chrono::microseconds period) {
  std::vector<uint8_t> out(static_cast<size_t>(block));
  std::unique_lock<std::mutex> g(silent_->m);
  auto due = std::chrono::steady_clock::now();
  while (!silent_->closing) {
    if (!silent_->started) {
      silent_->cv.wait(g, [&] { return silent_->started || silent_->closing; });
      due = std::chrono::steady_clock::now();
      continue;
    }
    // due advances by whole periods rather than from the wake-up time, so a late thread plays the
    // missed blocks back to back and lateness does not add up.
    due += period;
    // A late wake-up plays what the time owes, as a card would, but never more than a ring's worth.
    const auto now = std::chrono::steady_clock::now();
    if (now - due > period * 64) due = now;
    if (silent_->cv.wait_until(g, due, [&] { return silent_->closing || !silent_->started; })) continue;
    // Under the lock: once StopDevice returns, no block is being played.
    Callback(this, out.data(), block);
  }
}

void SoundDevice::Callback(void* user, uint8_t* stream, int len) {
  auto* self = static_cast<SoundDevice*>(user);
  self->ring_.Play(stream, len);
  const int mb = self->millibels_.load();
  if (mb >= 0) return;
  const double gain = MillibelsToGain(mb);
  if (self->bits_ == 16) {
    const int n = len / 2;
    for (int i = 0; i < n; ++i) {
      int16_t s;
      std::memcpy(&s, stream + 2 * i, 2);
      s = static_cast<int16_t>(s * gain);
      std::memcpy(stream + 2 * i, &s, 2);
    }
  } else {
    // Unsigned samples swing around 128, so the distance from it is scaled: at gain 0.1, 228
    // becomes 138.
    for (int i = 0; i < len; ++i) stream[i] = static_cast<uint8_t>(128 + (stream[i] - 128) * gain);
  }
}

}  // namespace zq
