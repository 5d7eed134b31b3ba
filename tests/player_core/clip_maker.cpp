/*
 * Makes short video and audio clips in memory with FFmpeg, and brings decoded pictures to one form
 * that can be compared. Video frames are drawn as a moving pattern, encoded by a named encoder and
 * kept as packets in a Clip; a named decoder can then turn that clip into tightly packed 4:2:0
 * pictures. A decoded picture record is cropped by the same routine, so both sides match in
 * layout. Sound is made from sine tones and encoded to raw AAC frames, to which an ADTS header can
 * be added. Each codec is emptied after every input and again after a null input, which releases
 * what it still holds.
 */
#include "clip_maker.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "player/decoded_picture.h"

namespace zqplayer::test {

namespace {

// Throws instead of using a gtest assertion, because the helpers return values and a fatal
// assertion works only in functions returning void.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// A moving pattern in 8-bit 4:2:0, converted to the encoder's format.
void FillPattern(AVFrame* dst, int index, SwsContext** sws) {
  const int w = dst->width, h = dst->height;
  AVFrame* src = av_frame_alloc();
  src->format = AV_PIX_FMT_YUV420P;
  src->width = w;
  src->height = h;
  Check(av_frame_get_buffer(src, 32) == 0, "pattern buffer");
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A checkerboard of 16 x 16 squares that inverts with each index: the pixel at 16,0 gets 60
      // at index 0 and 0 at index 1.
      int block = ((x / 16 + y / 16 + index) & 1) * 60;
      // Unsigned arithmetic wraps, so this hash gives the same grain on every run.
      uint32_t n = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u ^ (x + index) * 83492791u);
      int grain = static_cast<int>((n >> 13) % 24);
      // The sum reaches at most 159 + 60 + 23 = 242, so the cast to a byte never wraps and leaves
      // no false edges.
      src->data[0][y * src->linesize[0] + x] = static_cast<uint8_t>((x + 2 * y + 3 * index) % 160 + block + grain);
    }
  // Chroma sizes round up, so an odd last row or column has its sample too.
  for (int y = 0; y < (h + 1) / 2; ++y)
    for (int x = 0; x < (w + 1) / 2; ++x) {
      src->data[1][y * src->linesize[1] + x] = static_cast<uint8_t>(128 + ((x + index) % 64) - 32);
      src->data[2][y * src->linesize[2] + x] = static_cast<uint8_t>(128 + ((y * 2 + index) % 64) - 32);
    }
  *sws = sws_getCachedContext(*sws, w, h, AV_PIX_FMT_YUV420P, w, h, static_cast<AVPixelFormat>(dst->format),
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
  // Width and height stay the same; only the pixel format may change. The context is kept for the
  // next frame, and the caller frees it.
  sws_scale(*sws, src->data, src->linesize, 0, h, dst->data, dst->linesize);
  av_frame_free(&src);
}

// Any nonzero result ends the loop, whether the encoder wants more input or is finished. The bytes
// are copied because the unref gives up the packet's buffer.
void Drain(AVCodecContext* ctx, AVPacket* pkt, Clip* clip) {
  while (avcodec_receive_packet(ctx, pkt) == 0) {
    EncodedFrame f;
    f.data.assign(pkt->data, pkt->data + pkt->size);
    f.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    clip->frames.push_back(std::move(f));
    av_packet_unref(pkt);
  }
}

// Copies row by row to drop the stride padding, then appends U and V after Y. A 4 x 2 picture
// gives 8 + 2 + 2 = 12 bytes.
Picture Crop420(const uint8_t* const planes[3], const int strides[3], int w, int h) {
  Picture p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y) p.yuv.insert(p.yuv.end(), planes[0] + y * strides[0], planes[0] + y * strides[0] + w);
  for (int c = 1; c <= 2; ++c)
    for (int y = 0; y < h / 2; ++y)
      p.yuv.insert(p.yuv.end(), planes[c] + y * strides[c], planes[c] + y * strides[c] + w / 2);
  return p;
}

}  // namespace

// Covers the sample bytes in order but not width or height, so pictures of different shape with
// the same bytes have the same sum.
uint64_t Picture::Checksum() const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint8_t b : yuv) h = (h ^ b) * 1099511628211ull;
  return h;
}

Clip EncodeVideo(const std::string& encoder, int width, int height, int count, int gop, const std::string& pixFmt,
                 bool globalHeader, int firstPattern, int bitRate) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
  Check(codec != nullptr, "no encoder " + encoder);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = width;
  ctx->height = height;
  ctx->time_base = {1, 25};
  ctx->framerate = {25, 1};
  ctx->pix_fmt = av_get_pix_fmt(pixFmt.c_str());
  ctx->gop_size = gop;
  // Without B-frames, packets come out in the order the pictures went in.
  ctx->max_b_frames = 0;
  ctx->bit_rate = bitRate;
  if (globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // With scene cuts off, key frames fall only at the gop distance: a gop of 10 puts them at 0, 10
  // and 20, whatever the pattern does.
  const std::string keyint = std::to_string(gop);
  if (encoder == "libx264") {
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "x264-params", ("scenecut=0:min-keyint=" + keyint).c_str(), 0);
  } else if (encoder == "libx265") {
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "x265-params",
               ("log-level=error:repeat-headers=1:scenecut=0:min-keyint=" + keyint + ":keyint=" + keyint).c_str(), 0);
  }
  Check(avcodec_open2(ctx, codec, nullptr) == 0, "open " + encoder);
  Clip clip;
  clip.width = width;
  clip.height = height;
  // Extradata can be read only now, as the encoder fills it while opening.
  if (ctx->extradata_size > 0) clip.extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
  AVFrame* frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = width;
  frame->height = height;
  Check(av_frame_get_buffer(frame, 32) == 0, "frame buffer");
  AVPacket* pkt = av_packet_alloc();
  SwsContext* sws = nullptr;
  for (int i = 0; i < count; ++i) {
    // The encoder may still hold a reference to the frame sent before; this gives a fresh buffer
    // in that case, so that drawing doesn't alter a picture still in use.
    Check(av_frame_make_writable(frame) == 0, "writable");
    FillPattern(frame, i + firstPattern, &sws);
    frame->pts = i;
    Check(avcodec_send_frame(ctx, frame) == 0, "encode");
    Drain(ctx, pkt, &clip);
  }
  avcodec_send_frame(ctx, nullptr);
  Drain(ctx, pkt, &clip);
  sws_freeContext(sws);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return clip;
}

std::vector<Picture> DecodeDirect(const std::string& decoder, const Clip& clip) {
  const AVCodec* codec = avcodec_find_decoder_by_name(decoder.c_str());
  Check(codec != nullptr, "no decoder " + decoder);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!clip.extradata.empty()) {
    // Must come from FFmpeg's allocator, since the context takes ownership and frees it. The
    // zeroed padding is there because bitstream readers may read past the end.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(clip.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, clip.extradata.data(), clip.extradata.size());
    ctx->extradata_size = static_cast<int>(clip.extradata.size());
  }
  Check(avcodec_open2(ctx, codec, nullptr) == 0, "open " + decoder);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVFrame* conv = av_frame_alloc();
  SwsContext* sws = nullptr;
  std::vector<Picture> out;
  auto receive = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      const AVFrame* src = frame;
      // Both formats have the same plane layout, so they are cropped directly, with sample values
      // as decoded.
      if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
        // The conversion frame starts at size 0, so the first picture allocates it; later ones
        // reuse it until the size changes.
        if (conv->width != frame->width || conv->height != frame->height) {
          av_frame_unref(conv);
          conv->format = AV_PIX_FMT_YUV420P;
          conv->width = frame->width;
          conv->height = frame->height;
          Check(av_frame_get_buffer(conv, 32) == 0, "conversion buffer");
        }
        sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, conv->data, conv->linesize);
        src = conv;
      }
      out.push_back(Crop420(src->data, src->linesize, frame->width, frame->height));
      av_frame_unref(frame);
    }
  };
  for (const EncodedFrame& f : clip.frames) {
    // The copy adds zeroed padding that the packet size leaves out. The packet has no
    // reference-counted buffer, so the decoder copies what it keeps and this vector may end with
    // the loop pass.
    std::vector<uint8_t> padded(f.data);
    padded.resize(f.data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    pkt->data = padded.data();
    pkt->size = static_cast<int>(f.data.size());
    avcodec_send_packet(ctx, pkt);
    receive();
  }
  // Without this flush, pictures held back by a decoder with delay would be lost.
  avcodec_send_packet(ctx, nullptr);
  receive();
  sws_freeContext(sws);
  av_frame_free(&conv);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return out;
}

// The height goes into the parse, which checks the length against the strides; the width only sets
// the crop.
Picture FromRecord(const uint8_t* record, int length, int width, int height) {
  DecodedPictureView v;
  Check(ParseDecodedPicture(record, length, height, &v), "record too short for its strides");
  const uint8_t* planes[3] = {v.y, v.u, v.v};
  const int strides[3] = {v.strideY, v.strideU, v.strideV};
  return Crop420(planes, strides, width, height);
}

AudioClip EncodeAac(int sampleRate, int channels, int frames) {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  Check(codec != nullptr, "no aac encoder");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = sampleRate;
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->bit_rate = 32000 * channels;
  ctx->time_base = {1, sampleRate};
  Check(avcodec_open2(ctx, codec, nullptr) == 0, "open aac");
  AudioClip clip;
  clip.sampleRate = sampleRate;
  clip.channels = channels;
  // The frame size is known only once the encoder is open.
  clip.frameSamples = ctx->frame_size;
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->nb_samples = ctx->frame_size;
  av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
  frame->sample_rate = sampleRate;
  Check(av_frame_get_buffer(frame, 0) == 0, "audio buffer");
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      clip.frames.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  int64_t t = 0;
  for (int i = 0; i < frames; ++i) {
    av_frame_make_writable(frame);
    for (int c = 0; c < channels; ++c) {
      auto* s = reinterpret_cast<float*>(frame->data[c]);
      // Channel c plays 440 + 220c Hz: 440 for the first, 660 for the second. Counting on from t
      // keeps the wave continuous across frames.
      for (int k = 0; k < frame->nb_samples; ++k)
        s[k] = 0.3f * std::sin(2 * M_PI * (440.0 + 220 * c) * double(t + k) / sampleRate);
    }
    frame->pts = t;
    t += frame->nb_samples;
    Check(avcodec_send_frame(ctx, frame) == 0, "encode aac");
    drain();
  }
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return clip;
}

std::vector<uint8_t> WithAdts(const std::vector<uint8_t>& raw, int sampleRate, int channels) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  // Index 4 (44100) stands in for a rate missing from the table; 16000 gives 8.
  int sfi = 4;
  for (int i = 0; i < 12; ++i)
    if (kRates[i] == sampleRate) sfi = i;
  // The length counts the 7 header bytes and is split over three bytes. For 300 raw bytes it is
  // 307: 0 in the top two bits, 38 in the middle byte, 3 in the last three bits.
  const int len = static_cast<int>(raw.size()) + 7;
  std::vector<uint8_t> out(static_cast<size_t>(len));
  out[0] = 0xFF;
  out[1] = 0xF1;  // MPEG-4, no CRC
  // The channel count is written as the channel configuration, which matches for 1 to 6 channels.
  // At 16000 Hz mono this byte is 0x60 and the next starts as 0x40.
  out[2] = static_cast<uint8_t>((1 << 6) | (sfi << 2) | ((channels >> 2) & 1));
  out[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((len >> 11) & 3));
  out[4] = static_cast<uint8_t>((len >> 3) & 0xFF);
  out[5] = static_cast<uint8_t>(((len & 7) << 5) | 0x1F);
  out[6] = 0xFC;
  if (!raw.empty()) std::memcpy(out.data() + 7, raw.data(), raw.size());
  return out;
}

}  // namespace zqplayer::test
