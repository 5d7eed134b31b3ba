/*
 * Makes video and audio clips in memory with FFmpeg and turns decoded video back into plain
 * pictures to compare. For video, the spec's draw function fills a Picture, PutPicture moves it
 * into the encoder's frame and Drain collects the packets into a Clip, which DecodeDirect can
 * decode again. DecodeDirect and PictureFromRecord both end in CropPicture, so their pictures
 * carry no stride padding and can be compared byte for byte. Steps guarded by Check throw
 * std::runtime_error when they fail.
 */
#include "tests/common/test_clips.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "common/decoded_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zq_test {

namespace {

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// One frame sent may give no packet, one or several, so this reads until the encoder has none
// ready. Packets come in decoding order: with B-frames their pts do not simply rise. The bytes are
// copied because the unref releases the packet's own.
void Drain(AVCodecContext* ctx, AVPacket* pkt, Clip* clip) {
  while (avcodec_receive_packet(ctx, pkt) == 0) {
    EncodedFrame f;
    f.data.assign(pkt->data, pkt->data + pkt->size);
    f.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    f.pts = pkt->pts;
    clip->frames.push_back(std::move(f));
    av_packet_unref(pkt);
  }
}

// Sets the x264/x265 private options; other encoders have none here.
void SetEncoderOptions(AVCodecContext* ctx, const VideoClipSpec& s) {
  if (s.encoder != "libx264" && s.encoder != "libx265") return;
  av_opt_set(ctx->priv_data, "preset", s.preset.c_str(), 0);
  // This tune does without B-frames and lookahead so that packets come out without delay; a clip
  // that asks for B-frames must go without it.
  if (s.bframes == 0) av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
  if (!s.crf.empty()) av_opt_set(ctx->priv_data, "crf", s.crf.c_str(), 0);
  const std::string keyint = std::to_string(s.gop);
  // The leading colon lets this follow other options: 2 B-frames give
  // ":bframes=2:b-pyramid=normal" for x264, while x265 takes the pyramid as a 0 or 1 switch.
  const std::string bframes = s.bframes == 0 ? ""
                                             : ":bframes=" + std::to_string(s.bframes) +
                                                   (s.encoder == "libx264" ? ":b-pyramid=normal" : ":b-pyramid=1");
  if (s.encoder == "libx264") {
    // With scene cuts off, key frames fall by count alone: a gop of 10 puts them at frames 0, 10,
    // 20.
    if (s.fixedGop) av_opt_set(ctx->priv_data, "x264-params", ("scenecut=0:min-keyint=" + keyint + bframes).c_str(), 0);
  } else {
    // repeat-headers writes the parameter sets before each key frame, so decoding can start at one
    // without extradata.
    std::string params = "log-level=error:repeat-headers=1" + bframes;
    if (s.fixedGop) params += ":scenecut=0:min-keyint=" + keyint + ":keyint=" + keyint;
    av_opt_set(ctx->priv_data, "x265-params", params.c_str(), 0);
  }
}

// Copies (or converts, for other formats) the 4:2:0 picture into the encoder's frame.
void PutPicture(const Picture& pic, AVFrame* frame, SwsContext** sws) {
  const uint8_t* const planes[3] = {pic.y.data(), pic.u.data(), pic.v.data()};
  const int strides[3] = {pic.width, pic.width / 2, pic.width / 2};
  if (frame->format == AV_PIX_FMT_YUV420P) {
    // Odd sizes: the frame's last chroma row and column repeat the picture's last ones.
    for (int c = 0; c < 3; ++c) {
      // The picture's chroma is rounded down and the frame's rounded up. At 5 x 7 the picture has
      // 2 x 3 chroma samples and the frame 3 x 4: row 3 copies row 2, and column 2 copies column
      // 1.
      const int rows = c ? pic.height / 2 : pic.height;
      const int frameRows = c ? (pic.height + 1) / 2 : pic.height;
      const int frameCols = c ? (pic.width + 1) / 2 : pic.width;
      for (int r = 0; r < frameRows; ++r) {
        uint8_t* dst = frame->data[c] + r * frame->linesize[c];
        std::memcpy(dst, planes[c] + std::min(r, rows - 1) * strides[c], strides[c]);
        if (frameCols > strides[c]) dst[strides[c]] = dst[strides[c] - 1];
      }
    }
    return;
  }
  *sws = sws_getCachedContext(*sws, pic.width, pic.height, AV_PIX_FMT_YUV420P, pic.width, pic.height,
                              static_cast<AVPixelFormat>(frame->format), SWS_BILINEAR, nullptr, nullptr, nullptr);
  // The context is kept through sws from one frame to the next and freed by the caller after the
  // last.
  sws_scale(*sws, planes, strides, 0, pic.height, frame->data, frame->linesize);
}

}  // namespace

// Covers the bytes of Y, then U, then V, but neither the size nor the interlaced flag; compare
// those separately where they matter.
uint64_t Picture::Checksum() const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const std::vector<uint8_t>* plane : {&y, &u, &v})
    for (uint8_t b : *plane) h = (h ^ b) * 1099511628211ull;
  return h;
}

// A luma ramp of 40 to 199 shifts by 3 per index, under a 64 x 64 square of 230 that moves 6 right
// and 4 down. The square wraps: at width 320, index 50 puts it at 300 % 256 = 44. Width and height
// must both exceed 64 for the remainders to work. The chroma is the same for every index.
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

// Luma is a ramp, a checkerboard of 16-pixel blocks that swaps with each index, and a grain hashed
// from position and index, so the same index always draws the same picture. The sum peaks at 159 +
// 60 + 23 = 242 and fits a byte; chroma stays within 96 to 159.
void DrawTexturedPattern(int index, Picture& p) {
  const int w = p.width, h = p.height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int block = ((x / 16 + y / 16 + index) & 1) * 60;
      uint32_t n = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u ^ (x + index) * 83492791u);
      int grain = static_cast<int>((n >> 13) % 24);
      p.y[y * w + x] = static_cast<uint8_t>((x + 2 * y + 3 * index) % 160 + block + grain);
    }
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      p.u[y * (w / 2) + x] = static_cast<uint8_t>(128 + ((x + index) % 64) - 32);
      p.v[y * (w / 2) + x] = static_cast<uint8_t>(128 + ((y * 2 + index) % 64) - 32);
    }
}

Clip EncodeVideo(const VideoClipSpec& s) {
  const AVCodec* codec = avcodec_find_encoder_by_name(s.encoder.c_str());
  Check(codec != nullptr, "no encoder " + s.encoder);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = s.width;
  ctx->height = s.height;
  ctx->time_base = {1, 25};
  ctx->framerate = {25, 1};
  ctx->pix_fmt = av_get_pix_fmt(s.pixFmt.c_str());
  ctx->gop_size = s.gop;
  ctx->max_b_frames = s.bframes;
  // A crf asks for constant quality, so no bit rate is set beside it.
  if (s.crf.empty()) ctx->bit_rate = s.bitRate;
  if (s.globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (s.interlaced) ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  SetEncoderOptions(ctx, s);
  Check(avcodec_open2(ctx, codec, nullptr) == 0, "open " + s.encoder);
  Clip clip;
  clip.width = s.width;
  clip.height = s.height;
  // The encoder fills extradata while opening, so this has to follow avcodec_open2. With
  // globalHeader the parameter sets are found here.
  if (ctx->extradata_size > 0) clip.extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
  AVFrame* frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = s.width;
  frame->height = s.height;
  Check(av_frame_get_buffer(frame, 32) == 0, "frame buffer");
  AVPacket* pkt = av_packet_alloc();
  SwsContext* sws = nullptr;
  const size_t luma = static_cast<size_t>(s.width) * s.height;
  Picture pic{s.width, s.height, std::vector<uint8_t>(luma), std::vector<uint8_t>(luma / 4),
              std::vector<uint8_t>(luma / 4)};
  // The same Picture goes to every draw call, so whatever draw leaves alone still holds the frame
  // before.
  for (int i = 0; i < s.frames; ++i) {
    s.draw(i, pic);
    // The encoder may still hold a reference to the last frame's buffer; this gives the frame a
    // fresh one then, so that drawing does not alter a picture waiting to be encoded.
    Check(av_frame_make_writable(frame) == 0, "writable");
    PutPicture(pic, frame, &sws);
    frame->pts = i;
    Check(avcodec_send_frame(ctx, frame) == 0, "encode");
    Drain(ctx, pkt, &clip);
  }
  // A null frame ends the stream and releases the packets held back for lookahead or B-frames;
  // without it the clip would lack its tail.
  avcodec_send_frame(ctx, nullptr);
  Drain(ctx, pkt, &clip);
  sws_freeContext(sws);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return clip;
}

Clip EncodeVideo(const std::string& encoder, int width, int height, int count, int gop, const std::string& pixFmt,
                 bool globalHeader) {
  // Fields not passed in keep the defaults of VideoClipSpec.
  VideoClipSpec s;
  s.encoder = encoder;
  s.width = width;
  s.height = height;
  s.frames = count;
  s.gop = gop;
  s.pixFmt = pixFmt;
  s.globalHeader = globalHeader;
  return EncodeVideo(s);
}

// Takes w bytes of each row and leaves the stride's padding behind. Chroma is rounded down as in
// Picture: 5 x 7 gives 35 luma bytes and 2 x 3 = 6 in each chroma plane. The planes must come as
// Y, U, V.
Picture CropPicture(const uint8_t* const planes[3], const int strides[3], int w, int h) {
  Picture p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y) p.y.insert(p.y.end(), planes[0] + y * strides[0], planes[0] + y * strides[0] + w);
  for (int y = 0; y < h / 2; ++y) {
    p.u.insert(p.u.end(), planes[1] + y * strides[1], planes[1] + y * strides[1] + w / 2);
    p.v.insert(p.v.end(), planes[2] + y * strides[2], planes[2] + y * strides[2] + w / 2);
  }
  return p;
}

std::vector<Picture> DecodeDirect(const std::string& decoder, const Clip& clip) {
  const AVCodec* codec = avcodec_find_decoder_by_name(decoder.c_str());
  Check(codec != nullptr, "no decoder " + decoder);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!clip.extradata.empty()) {
    // The codec context frees this buffer itself, so it must come from FFmpeg's allocator. The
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
      // YUVJ420P has the same plane layout and differs in its value range, so its samples are
      // taken unconverted.
      if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
        // conv starts with no size, so the first frame to convert allocates it; it is then reused
        // until the size changes.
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
      out.push_back(CropPicture(src->data, src->linesize, frame->width, frame->height));
      out.back().interlaced = frame->interlaced_frame != 0;
      av_frame_unref(frame);
    }
  };
  for (const EncodedFrame& f : clip.frames) {
    std::vector<uint8_t> padded(f.data);
    // The resize appends zeroed padding, which pkt->size leaves out. The packet has no buffer
    // reference, so FFmpeg copies the bytes and padded may go at the end of the pass.
    padded.resize(f.data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    pkt->data = padded.data();
    pkt->size = static_cast<int>(f.data.size());
    avcodec_send_packet(ctx, pkt);
    receive();
  }
  // A null packet makes the decoder give out the pictures it still holds for reordering.
  avcodec_send_packet(ctx, nullptr);
  receive();
  sws_freeContext(sws);
  av_frame_free(&conv);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return out;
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
  // The encoder sets its frame size on opening, so this and the frame's buffer must come after
  // avcodec_open2.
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
  // Counts samples across frames, matching the 1 / sampleRate time base. With 1024 samples a frame
  // the third starts at 2048, and the sine runs on without a jump at the joins.
  int64_t t = 0;
  for (int i = 0; i < frames; ++i) {
    av_frame_make_writable(frame);
    // Each channel has its own tone, 440 Hz in the first and 660 Hz in the second, so swapped or
    // mixed channels can be told apart.
    for (int c = 0; c < channels; ++c) {
      auto* s = reinterpret_cast<float*>(frame->data[c]);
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

// Puts a 7-byte ADTS header before one raw AAC frame. The length field counts the header too and
// has 13 bits, so raw may be at most 8184 bytes. For 200 bytes at 16000 Hz mono, len is 207 and
// sfi 8, and bytes 2 to 5 become 0x60, 0x40, 0x19, 0xFF.
std::vector<uint8_t> WithAdts(const std::vector<uint8_t>& raw, int sampleRate, int channels) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  // Index 4 is 44100 Hz, which also stands for a rate missing from the table.
  int sfi = 4;
  for (int i = 0; i < 12; ++i)
    if (kRates[i] == sampleRate) sfi = i;
  const int len = static_cast<int>(raw.size()) + 7;
  std::vector<uint8_t> out(static_cast<size_t>(len));
  out[0] = 0xFF;
  out[1] = 0xF1;  // MPEG-4, no CRC
  // The channel count takes three bits: the top one ends this byte, the other two start the next.
  out[2] = static_cast<uint8_t>((1 << 6) | (sfi << 2) | ((channels >> 2) & 1));
  out[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((len >> 11) & 3));
  out[4] = static_cast<uint8_t>((len >> 3) & 0xFF);
  out[5] = static_cast<uint8_t>(((len & 7) << 5) | 0x1F);
  out[6] = 0xFC;
  if (!raw.empty()) std::memcpy(out.data() + 7, raw.data(), raw.size());
  return out;
}

Picture PictureFromRecord(const uint8_t* record, int64_t length, int w, int h) {
  DecodedPictureView v;
  if (!ParseDecodedPicture(record, length, h, &v)) throw std::runtime_error("record too short for its strides");
  // Ordered Y, U, V as CropPicture wants them, whatever the order within the record. The width is
  // not part of the parse, so w must fit the record's strides.
  const uint8_t* planes[3] = {v.y, v.u, v.v};
  const int strides[3] = {v.strideY, v.strideU, v.strideV};
  return CropPicture(planes, strides, w, h);
}

}  // namespace zq_test
