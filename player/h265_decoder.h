// The player's video decoder for H.265 streams: CMpeg4DecoderCtrl with its own
// decode loop over libavcodec's HEVC decoder. Frames must begin with a
// 00 00 00 01 start code; no configuration prefix and no descrambling. The
// loop takes at most 20 pictures from one access unit. Pictures keep their
// frames' key flags and time stamps, which the sound is kept in step with.
// Threads as in CMpeg4DecoderCtrl.
#pragma once

#include "player/mpeg4_decoder_ctrl.h"

namespace zqplayer {

// The player makes a CH265DecoderClass for these names ("h265", "H265", "H.265";
// case ignored, as SDP encoding names are case-insensitive).
bool IsH265CodecName(const char* name);

class CH265DecoderClass : public CMpeg4DecoderCtrl {
 public:
  static constexpr int kMaxPicturesPerUnit = 20;

  explicit CH265DecoderClass(CVideoDecoderOwner* owner);
  ~CH265DecoderClass() override;
  int Thread() override;

  // The largest picture the decoder is made for: the record's size rounded up to 32.
  static void MaxPictureSize(const VIDEO_MEDIA_INFO& info, int* width, int* height);

 private:
  bool CreateDecoder();
};

}  // namespace zqplayer
