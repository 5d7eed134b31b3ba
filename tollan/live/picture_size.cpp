/*
 * Runs one key frame through a libavcodec parser, without opening a decoder, and reads the picture
 * size from the parser's own fields.
 */
#include "tollan/live/picture_size.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <strings.h>

#include <memory>
#include <vector>

namespace tollan {

std::optional<PictureSize> KeyFramePictureSize(const char* codec_name, const uint8_t* data, size_t size) {
  // The upper bound keeps size plus padding within INT32_MAX, so the cast to int below cannot
  // overflow.
  if (codec_name == nullptr || data == nullptr || size == 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
    return std::nullopt;
  AVCodecID id = AV_CODEC_ID_NONE;
  if (strcasecmp(codec_name, "H264") == 0) id = AV_CODEC_ID_H264;
  if (strcasecmp(codec_name, "H265") == 0 || strcasecmp(codec_name, "HEVC") == 0) id = AV_CODEC_ID_HEVC;
  if (id == AV_CODEC_ID_NONE) return std::nullopt;
  std::unique_ptr<AVCodecParserContext, decltype(&av_parser_close)> parser(av_parser_init(id), av_parser_close);
  AVCodecContext* raw = avcodec_alloc_context3(nullptr);
  // The deleter takes the address of raw, so raw must be declared first to outlive this owner.
  std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> context(&raw, avcodec_free_context);
  if (!parser || raw == nullptr) return std::nullopt;
  // The whole unit is one picture; the parser reads past its end, so it gets padding.
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::copy(data, data + size, padded.begin());
  uint8_t* out = nullptr;
  int out_size = 0;
  // Return value and output pointer are ignored; the parser's width and height stay 0 if no size
  // was found.
  av_parser_parse2(parser.get(), raw, &out, &out_size, padded.data(), static_cast<int>(size), AV_NOPTS_VALUE,
                   AV_NOPTS_VALUE, 0);
  if (parser->width <= 0 || parser->height <= 0) return std::nullopt;
  return PictureSize{parser->width, parser->height};
}

}  // namespace tollan
