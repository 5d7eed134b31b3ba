// What the decoders report to the player that owns them. The calls come from
// the decoder threads.
#pragma once

namespace korvane {

class CEventCallBackClass {
 public:
  // A new picture size; a negative answer drops the picture.
  virtual int OnRenderVideoChange(int width, int height) = 0;
  // The sound format of the next block; nonzero drops the block.
  virtual int OnRenderAudioChange(int sampleRate, int bits, int channels, int isAAC) = 0;
  virtual int OnNotify(int a, int b, int c, int d) = 0;
  virtual int OnStatusEvent(int event, const char* text) = 0;
  // The input ring ran empty after data.
  virtual int OnInputEmpty(int flag) = 0;
  virtual ~CEventCallBackClass() = default;
};

}  // namespace korvane
