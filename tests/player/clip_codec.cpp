/*
 * Turns drawn pictures into H.264 access units and decodes such units back into packed pictures,
 * both through libavcodec. Each direction feeds one item, then drains whatever the codec has
 * ready, and ends by sending null so that held-back output comes out too. Codec rows may be padded
 * while a Picture's are not, so planes are copied row by row. Each call owns its codec context,
 * frame and packet and shares nothing with other calls.
 */
#include "clip_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <stdexcept>

namespace zqplayer_test {

// Both sides must exceed 64, since the square's position is taken modulo the side less 64. In a
// 352 x 288 picture, index 50 puts its corner at x = 300 % 288 = 12, y = 200 % 224 = 200. The
// gradient's luma stays within 40 to 199, so the square at 230 stands out.
void DrawMovingPattern(int index, Picture& p) {
  for (int r = 0; r < p.height; ++r)
    for (int c = 0; c < p.width; ++c) p.y[r * p.width + c] = static_cast<uint8_t>(40 + (c + 3 * index) % 160);
  const int x0 = (index * 6) % (p.width - 64), y0 = (index * 4) % (p.height - 64);
  for (int r = y0; r < y0 + 64; ++r)
    for (int c = x0; c < x0 + 64; ++c) p.y[r * p.width + c] = 230;
  for (int r = 0; r < p.height / 2; ++r)
    for (int c = 0; c < p.width / 2; ++c) {
      p.u[r * (p.width / 2) + c] = static_cast<uint8_t>(100 + r % 40);
      p.v[r * (p.width / 2) + c] = static_cast<uint8_t>(150 - c % 40);
    }
}

std::vector<EncodedFrame> EncodeH264(int width, int height, int frames, int gop,
                                     const std::function<void(int, Picture&)>& draw, const char* preset,
                                     const char* crf) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) throw std::runtime_error("no libx264");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = width;
  ctx->height = height;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->gop_size = gop;
  // Without B-frames, packets leave in display order.
  ctx->max_b_frames = 0;
  av_opt_set(ctx->priv_data, "preset", preset, 0);
  av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
  av_opt_set(ctx->priv_data, "crf", crf, 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) throw std::runtime_error("x264 open");
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  av_frame_get_buffer(frame, 0);
  AVPacket* pkt = av_packet_alloc();
  std::vector<EncodedFrame> out;
  Picture pic{width, height, std::vector<uint8_t>(width * height), std::vector<uint8_t>(width * height / 4),
              std::vector<uint8_t>(width * height / 4)};
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      // The bytes and key flag are copied out before the unref lets the packet's buffer go.
      out.push_back({std::vector<uint8_t>(pkt->data, pkt->data + pkt->size), (pkt->flags & AV_PKT_FLAG_KEY) != 0});
      av_packet_unref(pkt);
    }
  };
  for (int i = 0; i < frames; ++i) {
    draw(i, pic);
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own before it is overwritten.
    av_frame_make_writable(frame);
    for (int r = 0; r < height; ++r) std::memcpy(frame->data[0] + r * frame->linesize[0], &pic.y[r * width], width);
    for (int r = 0; r < height / 2; ++r) {
      std::memcpy(frame->data[1] + r * frame->linesize[1], &pic.u[r * width / 2], width / 2);
      std::memcpy(frame->data[2] + r * frame->linesize[2], &pic.v[r * width / 2], width / 2);
    }
    // Counted in time_base units of 1/25 s, so picture 5 is at 200 ms.
    frame->pts = i;
    avcodec_send_frame(ctx, frame);
    drain();
  }
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

std::vector<Picture> DecodeH264(const std::vector<EncodedFrame>& clip) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_open2(ctx, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  std::vector<Picture> out;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      Picture p{frame->width, frame->height, {}, {}, {}};
      for (int r = 0; r < p.height; ++r)
        p.y.insert(p.y.end(), frame->data[0] + r * frame->linesize[0],
                   frame->data[0] + r * frame->linesize[0] + p.width);
      for (int r = 0; r < p.height / 2; ++r) {
        p.u.insert(p.u.end(), frame->data[1] + r * frame->linesize[1],
                   frame->data[1] + r * frame->linesize[1] + p.width / 2);
        p.v.insert(p.v.end(), frame->data[2] + r * frame->linesize[2],
                   frame->data[2] + r * frame->linesize[2] + p.width / 2);
      }
      out.push_back(std::move(p));
    }
  };
  for (const EncodedFrame& f : clip) {
    std::vector<uint8_t> padded(f.data);
    // The decoder may read past the end of its input, so zeroed padding follows the data;
    // pkt->size leaves it out.
    padded.resize(f.data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt->data = padded.data();
    pkt->size = static_cast<int>(f.data.size());
    avcodec_send_packet(ctx, pkt);
    drain();
  }
  // Null starts the flush: pictures the decoder still holds for reordering or threading come out
  // in the last drain.
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

}  // namespace zqplayer_test
