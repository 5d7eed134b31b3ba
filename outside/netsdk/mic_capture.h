// The PC microphone through SDL audio capture; the callback runs on SDL's
// audio thread.
#pragma once
#include <mutex>

#include "outside/netsdk/ZqNetSdkDll.h"

namespace netsdk {

class MicCapture {
 public:
  static MicCapture& Instance();
  int Start(int rate, int bits, int channels, AudioCaptureCallBack fn, void* user);
  int Stop();

 private:
  static void OnAudio(void* self, unsigned char* stream, int len);

  std::mutex mu_;
  uint32_t device_ = 0;
  AudioCaptureCallBack fn_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace netsdk
