/*
 * Holds pictures to a limit on each side and one on the total samples. CPictureSizeGuard runs an
 * access unit through a libavcodec parser to learn its declared size before decoding, while
 * LimitPictureSize gives the decoder the sample limit itself.
 */
#include "common/picture_size_guard.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zqcommon {

bool PictureSizeAllowed(int width, int height) {
  // Both tests matter: 16888 x 16888 passes on its sides but has far too many samples.
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         static_cast<int64_t>(width) * height <= kMaxPictureSamples;
}

void LimitPictureSize(AVCodecContext* context) {
  if (context) context->max_pixels = kMaxPictureSamples;
}

CPictureSizeGuard::CPictureSizeGuard(int codecId) {
  // For other codecs both pointers stay null, and Allowed then accepts every unit.
  if (codecId != AV_CODEC_ID_H264 && codecId != AV_CODEC_ID_HEVC) return;
  parser_ = av_parser_init(codecId);
  context_ = avcodec_alloc_context3(nullptr);
  // Each call brings a whole unit, so the parser needn't wait for the next one to find its end.
  if (parser_) parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

CPictureSizeGuard::~CPictureSizeGuard() {
  if (parser_) av_parser_close(parser_);
  avcodec_free_context(&context_);
}

bool CPictureSizeGuard::Allowed(const uint8_t* data, int size, int* width, int* height) {
  *width = *height = 0;
  if (!parser_ || !context_ || size < 1) return true;
  uint8_t* out = nullptr;
  int out_size = 0;
  av_parser_parse2(parser_, context_, &out, &out_size, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  // The parser reports the size of the last slice it read; none read: nothing declared.
  if (parser_->coded_width <= 0 || parser_->coded_height <= 0) return true;
  *width = parser_->coded_width;
  *height = parser_->coded_height;
  return PictureSizeAllowed(*width, *height);
}

}  // namespace zqcommon
