/*
 * Plays PCM blocks through one sound device and reports how full its ring is. The order is
 * DirectXInitDSound, AllocDSoundBuffer, then WriteSoundBuffer, whose first accepted call starts
 * the device.
 */
#include "player/render/direct_sound_out.h"

#include <algorithm>
#include <cstring>

namespace zqplayer {

WAVEFORMATEX SoundFormat(int sample_rate, int bits, int channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = static_cast<WORD>(channels);
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.nBlockAlign = static_cast<WORD>(bits * channels / 8);
  f.nSamplesPerSec = static_cast<DWORD>(sample_rate);
  // For 8000 Hz, 16 bits, mono: blocks of 2 bytes, 16000 bytes per second.
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

CDirectSoundOut::~CDirectSoundOut() { DirectXCloseDSound(); }

bool CDirectSoundOut::DirectXInitDSound(HWND) {
  if (sdl_started_) return true;
  sdl_started_ = zq::StartSoundSystem();
  return sdl_started_;
}

void CDirectSoundOut::ReleaseBuffer() {
  if (buffer_) buffer_->StopDevice();
  buffer_.reset();
  // Makes the first write to the next buffer rewind its ring and start its device.
  playing_ = false;
}

void CDirectSoundOut::DirectXCloseDSound() {
  ReleaseBuffer();
  if (sdl_started_) zq::StopSoundSystem();
  sdl_started_ = false;
}

CSoundBuffer* CDirectSoundOut::AllocDSoundBuffer(const WAVEFORMATEX* format, int bytes) {
  if (!format || format->nBlockAlign == 0 || !sdl_started_) return nullptr;
  // The old device closes before the new one opens, so a failed open leaves no buffer at all.
  ReleaseBuffer();
  auto buf = zq::SoundDevice::Open(static_cast<int>(format->nSamplesPerSec), format->wBitsPerSample,
                                   format->nChannels, bytes);
  if (!buf) return nullptr;
  buffer_ = std::move(buf);
  return buffer_.get();
}

int CDirectSoundOut::WriteSoundBuffer(CSoundBuffer* buffer, const BYTE* data, int length) {
  // Rejects a pointer kept from before the buffer was replaced; it is compared, not dereferenced.
  if (!buffer || buffer != buffer_.get()) return 0;
  CSoundRing& ring = buffer->Ring();
  // Tested before playing_ is set, so an oversized block does not start the device.
  if (length > ring.Size()) return 0;
  const bool first = !playing_;
  if (first) {
    playing_ = true;
    ring.Rewind();
    ring.Start();
  }
  // The block goes in before the device starts, so playing begins with it.
  const int written = length > 0 && data && ring.Write(data, length) ? 1 : 0;
  // Runs even when nothing was written, so an empty first block still starts playback while the
  // call returns 0.
  if (first) buffer->StartDevice();
  return written;
}

int CDirectSoundOut::GetQueuedBytes() { return buffer_ ? buffer_->Ring().Queued() : -1; }

int CDirectSoundOut::GetFreeState(int length) {
  // Without a buffer this is -1, so any length from 0 up yields -1. With a ring of 16000 and a
  // length of 1600, 1000 queued gives -1, 8000 gives 1 and 15000 gives 0.
  const int q = GetQueuedBytes();
  if (q < length) return -1;
  if (q + length + 64 < (buffer_ ? buffer_->Ring().Size() : 0)) return 1;
  return 0;
}

int CDirectSoundOut::ResetBuffer() {
  if (!buffer_) return -1;
  buffer_->Ring().Rewind();
  return 0;
}

void CDirectSoundOut::SetVolume(CSoundBuffer* buffer, int volume) {
  if (buffer) buffer->SetMillibels(VolumeToMillibels(volume));
}

}  // namespace zqplayer
