// The player's video decoder for decoder kind 0: MPEG-4 Part 2, H.264 and
// H.265 through libavcodec. Decoding starts at a key frame after every
// (re)start, and a decoding error reopens the codec and waits for the next
// key frame. MPEG-4 key frames get the stream's configuration in front when
// they lack it. Threads as in CDecoderClass.
#pragma once

#include "korvane/av_video_codec.h"
#include "korvane/decoder_class.h"

namespace korvane {

class CFFmpegDecoderClass : public CDecoderClass {
 public:
  static constexpr int kReadAhead = 4;  // pictures waiting in the output ring before input is read again

  explicit CFFmpegDecoderClass(CEventCallBackClass* owner);
  ~CFFmpegDecoderClass() override;

  // On the decoder thread: opens the codec for the stored description. 0, or
  // -1 bad configuration length or not running, -1001 lock time-out, -3 no
  // context, -4 open failed, -5 no frame, -6 unknown codec.
  int InitDecoder() override;
  int Thread() override;

 protected:
  const char* ClassName() const override { return "CFFmpegDecoderClass"; }

 private:
  // Feeds one frame and writes its pictures; false on a decoding error.
  bool DecodeOne(const uint8_t* data, int len, int key, double timestamp);
  void DecodeLoop();

  CAvVideoCodec m_codec;
  VIDEO_MEDIA_INFO m_cur{};  // the description the codec was opened for (decoder thread)
};

}  // namespace korvane
