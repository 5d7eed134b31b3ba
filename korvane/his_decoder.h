// The player's video decoder for a nonzero decoder kind (and for recordings):
// H.264 and H.265 in the manner of the two hardware-vendor decoder kits, built
// over libavcodec. Unlike CFFmpegDecoderClass it decodes from the first frame
// after a (re)start, a decoding error abandons only that frame, committed
// pictures keep their frame's key flag, and in play mode 0 H.264 pictures are
// presented from the decoder thread at once. An MPEG-4 description ends the
// thread (no picture). Threads as in CDecoderClass.
#pragma once

#include "korvane/av_video_codec.h"
#include "korvane/decoder_class.h"

namespace korvane {

// The player's direct presentation of play mode 0; called on the decoder thread.
class CDirectDisplay {
 public:
  virtual int GetPlayMode() = 0;
  virtual int DisplayFrame(void* picture, int size, int width, int height) = 0;

 protected:
  ~CDirectDisplay() = default;
};

class CHisDecoderClass : public CDecoderClass {
 public:
  CHisDecoderClass(CEventCallBackClass* owner, CDirectDisplay* display = nullptr);
  ~CHisDecoderClass() override;

  // The sizes the kits are created with: H.264 in macroblocks (size / 16 + 10),
  // H.265 in pixels ((size / 16 + 1) x 16).
  static void H264KitMacroblocks(const VIDEO_MEDIA_INFO& info, int* mbWidth, int* mbHeight);
  static void H265KitMaxSize(const VIDEO_MEDIA_INFO& info, int* maxWidth, int* maxHeight);

  // 0; -1 bad configuration length or not running; -3 a codec name outside MPEG-4, H.264 and H.265.
  int InitDecoder() override;
  int Thread() override;

 protected:
  const char* ClassName() const override { return "CHisDecoderClass"; }
  bool PresentDirectly(void* block, int size, int width, int height) override;
  void OnFrameTail(TailCheck check) override;

 private:
  // Makes the kit's decoder anew; false (after a wait) when it cannot be had.
  bool CreateKit();
  void DecodeLoop();

  CDirectDisplay* m_pDisplay;
  CAvVideoCodec m_codec;
  VIDEO_MEDIA_INFO m_cur{};
  int m_lastWidth = 0, m_lastHeight = 0;
};

}  // namespace korvane
