/*
 * Captures 16-bit microphone sound through one process-wide object and hands each buffer to the
 * caller's function. Start checks the format, stores the function and user pointer, then opens the
 * device; Stop closes it before clearing them. One mutex serializes both, and a nonzero device_
 * means a capture is open.
 */
#include "outside/netsdk/mic_capture.h"

#include <SDL.h>

#include <string>

#include "platform/sound_device.h"

#include "outside/netsdk/log.h"

namespace netsdk {

MicCapture& MicCapture::Instance() {
  static MicCapture* m = new MicCapture();
  return *m;
}

void MicCapture::OnAudio(void* self, unsigned char* stream, int len) {
  auto* m = static_cast<MicCapture*>(self);
  // fn_ and user_ change only while the device is closed.
  if (m->fn_) m->fn_(reinterpret_cast<const char*>(stream), len, m->user_);
}

int MicCapture::Start(int rate, int bits, int channels, AudioCaptureCallBack fn, void* user) {
  if (!fn || bits != 16 || channels < 1 || channels > 2 || rate < 8000 || rate > 48000) return ZQ_NETSDK_ERR_ARGUMENT;
  std::lock_guard<std::mutex> lock(mu_);
  // A second Start is refused until Stop has closed the first capture.
  if (device_) return ZQ_NETSDK_ERR_AUDIO;
  if (!zq::StartSoundSystem()) {
    Log("sound capture unavailable: %s", SDL_GetError());
    return ZQ_NETSDK_ERR_AUDIO;
  }
  fn_ = fn;
  user_ = user;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  // Counted per channel, so stereo needs no doubling: 8000 / 25 = 320, 48000 / 25 = 1920.
  want.samples = static_cast<Uint16>(rate / 25);  // 40 ms
  want.callback = &MicCapture::OnAudio;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
  if (!device_) {
    Log("sound capture unavailable: %s", SDL_GetError());
    // Balances the StartSoundSystem above, as Stop does after a successful start.
    zq::StopSoundSystem();
    fn_ = nullptr;
    return ZQ_NETSDK_ERR_AUDIO;
  }
  // SDL opens devices paused; no callback runs before this.
  SDL_PauseAudioDevice(device_, 0);
  return 0;
}

int MicCapture::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!device_) return ZQ_NETSDK_ERR_AUDIO;
  SDL_CloseAudioDevice(device_);  // waits for the callback to return
  device_ = 0;
  fn_ = nullptr;
  user_ = nullptr;
  zq::StopSoundSystem();
  return 0;
}

}  // namespace netsdk
