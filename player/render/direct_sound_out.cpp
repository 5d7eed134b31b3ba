#include "player/render/direct_sound_out.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sound_driver.h"

namespace zqplayer {

CSoundBuffer::~CSoundBuffer() {
  if (device_) SDL_CloseAudioDevice(device_);
}

void CSoundBuffer::SetMillibels(int mb) { millibels_.store(mb); }

void CSoundBuffer::StartDevice() {
  if (device_) SDL_PauseAudioDevice(device_, 0);
}

void CSoundBuffer::StopDevice() {
  if (device_) SDL_PauseAudioDevice(device_, 1);
}

void CSoundBuffer::Callback(void* user, Uint8* stream, int len) {
  auto* self = static_cast<CSoundBuffer*>(user);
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
    for (int i = 0; i < len; ++i) stream[i] = static_cast<Uint8>(128 + (stream[i] - 128) * gain);
  }
}

WAVEFORMATEX SoundFormat(int sample_rate, int bits, int channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = static_cast<WORD>(channels);
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.nBlockAlign = static_cast<WORD>(bits * channels / 8);
  f.nSamplesPerSec = static_cast<DWORD>(sample_rate);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

CDirectSoundOut::~CDirectSoundOut() { DirectXCloseDSound(); }

bool CDirectSoundOut::DirectXInitDSound(HWND) {
  if (sdl_started_) return true;
  const std::string drivers = zq::SoundDriverFor(zq::ProbeSound());
  if (!drivers.empty()) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  sdl_started_ = true;
  return true;
}

void CDirectSoundOut::ReleaseBuffer() {
  if (buffer_) buffer_->StopDevice();
  buffer_.reset();
  playing_ = false;
}

void CDirectSoundOut::DirectXCloseDSound() {
  ReleaseBuffer();
  if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdl_started_ = false;
}

CSoundBuffer* CDirectSoundOut::AllocDSoundBuffer(const WAVEFORMATEX* format, int bytes) {
  if (!format || format->nBlockAlign == 0 || !sdl_started_) return nullptr;
  if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) return nullptr;
  const int size = bytes / format->nBlockAlign * format->nBlockAlign;
  if (size <= 0) return nullptr;
  ReleaseBuffer();
  std::unique_ptr<CSoundBuffer> buf(new CSoundBuffer(size, format->wBitsPerSample));
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format->nSamplesPerSec);
  want.format = format->wBitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
  want.channels = static_cast<Uint8>(format->nChannels);
  want.samples = 512;
  want.callback = &CSoundBuffer::Callback;
  want.userdata = buf.get();
  SDL_AudioSpec have{};
  buf->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (buf->device_ == 0) return nullptr;
  buffer_ = std::move(buf);
  return buffer_.get();
}

int CDirectSoundOut::WriteSoundBuffer(CSoundBuffer* buffer, const BYTE* data, int length) {
  if (!buffer || buffer != buffer_.get()) return 0;
  CSoundRing& ring = buffer->Ring();
  if (length > ring.Size()) return 0;
  const bool first = !playing_;
  if (first) {
    playing_ = true;
    ring.Rewind();
    ring.Start();
  }
  // The block goes in before the device starts, so playing begins with it.
  const int written = length > 0 && data && ring.Write(data, length) ? 1 : 0;
  if (first) buffer->StartDevice();
  return written;
}

int CDirectSoundOut::GetQueuedBytes() { return buffer_ ? buffer_->Ring().Queued() : -1; }

int CDirectSoundOut::GetFreeState(int length) {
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
