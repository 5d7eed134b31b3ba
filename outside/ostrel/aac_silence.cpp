/*
 * Runs a throwaway FFmpeg encoder over a few frames of zeros and keeps the last packet that comes
 * out. Nothing survives the call but the returned bytes, so a caller that needs the frame
 * repeatedly should keep it.
 */
#include "outside/ostrel/aac_silence.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>

namespace ostrel {

std::vector<uint8_t> SilentAacFrame(int rate, int channels) {
  std::vector<uint8_t> silent;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr || rate <= 0 || channels <= 0) return silent;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (ctx != nullptr && frame != nullptr && packet != nullptr) {
    ctx->sample_rate = rate;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->bit_rate = 32000;
    ctx->time_base = AVRational{1, rate};
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = rate;
    frame->nb_samples = kAacFrameSamples;
    av_channel_layout_default(&frame->ch_layout, channels);
    // The encoder sets frame_size only when it is opened, so the check has to follow
    // avcodec_open2; a different size would not match the buffer prepared above.
    if (avcodec_open2(ctx, codec, nullptr) >= 0 && ctx->frame_size == kAacFrameSamples &&
        av_frame_get_buffer(frame, 0) >= 0) {
      for (int c = 0; c < channels; ++c) std::memset(frame->data[c], 0, sizeof(float) * kAacFrameSamples);
      // The first frames carry the encoder's start; one made from silence alone follows them.
      for (int i = 0; i < 4; ++i) {
        frame->pts = static_cast<int64_t>(i) * kAacFrameSamples;
        if (avcodec_send_frame(ctx, frame) < 0) break;
        while (avcodec_receive_packet(ctx, packet) >= 0) {
          // Each packet replaces the one before, so the result is the latest one, not a
          // concatenation.
          silent.assign(packet->data, packet->data + packet->size);
          av_packet_unref(packet);
        }
      }
    }
  }
  // Reached on success and failure alike; these calls accept pointers that were never allocated.
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return silent;
}

}  // namespace ostrel
