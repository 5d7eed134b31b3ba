/*
 * Generates a moving test picture and a sine tone and encodes them into memory with libavcodec.
 * Both encode functions follow the same path: open an encoder, fill one reusable frame again and
 * again, empty the encoder with Drain after each, then send a null frame to flush it. H.264 and
 * H.265 output goes through SplitAnnexB, which gives it uniform start codes and lets the parameter
 * sets be picked out. A failure gives nullopt, and the small wrapper structs free the libav
 * objects on every return path.
 */
#include "devsim/rtsp/clip_encoder.h"

#include <cmath>
#include <cstring>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace devsim {
namespace {

// Owns the encoder context, so the early returns after allocation need no cleanup of their own.
struct CodecCtx {
  AVCodecContext* ctx = nullptr;
  ~CodecCtx() { avcodec_free_context(&ctx); }
};
struct Frame {
  AVFrame* f = av_frame_alloc();
  ~Frame() { av_frame_free(&f); }
};
struct Packet {
  AVPacket* p = av_packet_alloc();
  ~Packet() { av_packet_free(&p); }
};

// Re-writes every start code as 00 00 00 01.
std::vector<uint8_t> NormaliseAnnexB(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  // The pieces come without their start codes, so 00 00 01 67 turns into 00 00 00 01 67.
  for (auto [p, n] : SplitAnnexB(data, size)) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), p, p + n);
  }
  return out;
}

// In H.264 the unit type is the low five bits (7 SPS, 8 PPS: 0x67 gives 7). Any other codec is
// read as H.265, with the type in the six bits above the lowest (32 VPS, 33 SPS, 34 PPS: 0x40
// gives 32).
bool IsParameterSet(VideoCodecKind codec, uint8_t header) {
  if (codec == VideoCodecKind::kH264) return (header & 0x1F) == 7 || (header & 0x1F) == 8;
  int t = (header >> 1) & 0x3F;
  return t >= 32 && t <= 34;
}

// Adds copies to the clip, so the source buffer may go away. It does not look for duplicates, so
// one source should be collected once.
void CollectParameterSets(VideoClip& clip, const uint8_t* data, size_t size) {
  for (auto [p, n] : SplitAnnexB(data, size))
    if (n && IsParameterSet(clip.options.codec, p[0])) clip.parameter_sets.emplace_back(p, p + n);
}

// Hands over packets until the encoder wants more input (EAGAIN) or has been flushed (EOF); both
// count as success. take must copy what it keeps, because the packet's data is released right
// after it.
bool Drain(AVCodecContext* ctx, AVPacket* pkt, const std::function<void(AVPacket*)>& take) {
  for (;;) {
    int r = avcodec_receive_packet(ctx, pkt);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    take(pkt);
    av_packet_unref(pkt);
  }
}

}  // namespace

// The pointers returned lie inside data, which must outlive them. 00 00 00 01 67 42 00 00 01 68
// gives the units {67 42} and {68}.
std::vector<std::pair<const uint8_t*, size_t>> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<std::pair<const uint8_t*, size_t>> units;
  // SIZE_MAX means that no start code has been seen yet; bytes before the first one are skipped.
  size_t i = 0, start = SIZE_MAX;
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != SIZE_MAX) {
        // Zeros before a start code belong to its four-byte form or are padding, since a NAL unit
        // does not end in a zero byte. Two adjacent start codes give a unit of length 0, so
        // callers check the length.
        size_t end = i;
        while (end > start && data[end - 1] == 0) --end;
        units.emplace_back(data + start, end - start);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != SIZE_MAX && start < size) units.emplace_back(data + start, size - start);
  return units;
}

// fps and gop must be above zero: fps is the denominator of the time base, and gop divides the
// picture number.
std::optional<VideoClip> EncodeVideoClip(const VideoClipOptions& o) {
  // This setting holds for the whole process, not just for this encoder.
  av_log_set_level(AV_LOG_ERROR);
  bool h264 = o.codec == VideoCodecKind::kH264;
  bool mpeg4 = o.codec == VideoCodecKind::kMpeg4;
  const AVCodec* codec = avcodec_find_encoder_by_name(mpeg4 ? "mpeg4" : h264 ? "libx264" : "libx265");
  if (!codec) return std::nullopt;
  CodecCtx c;
  c.ctx = avcodec_alloc_context3(codec);
  c.ctx->width = o.width;
  c.ctx->height = o.height;
  c.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  c.ctx->time_base = AVRational{1, o.fps};
  c.ctx->framerate = AVRational{o.fps, 1};
  c.ctx->gop_size = o.gop;
  // Without B-frames packets come out in display order, so a frame's place in the clip is also its
  // place in time.
  c.ctx->max_b_frames = 0;
  // Two bits per pixel each second: 640x360 gives 460800 bit/s.
  c.ctx->bit_rate = static_cast<int64_t>(o.width) * o.height * 2;
  c.ctx->thread_count = 1;
  // The flag moves the parameter sets from the key frames into extradata. Without it they stay in
  // the stream and are collected from the first key frame below.
  if (o.headers_out_of_band || mpeg4) c.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c.ctx->priv_data, "preset", "ultrafast", 0);
  av_opt_set(c.ctx->priv_data, "tune", "zerolatency", 0);
  // Equal limits and no scene cuts put key frames at fixed places: with 50 frames and a gop of 25,
  // at pictures 0 and 25.
  std::string params = "keyint=" + std::to_string(o.gop) + ":min-keyint=" + std::to_string(o.gop) + ":scenecut=0";
  if (mpeg4) {
    // no encoder options
  } else if (h264) {
    params += ":slices=" + std::to_string(o.slices);
    av_opt_set(c.ctx->priv_data, "x264-params", params.c_str(), 0);
  } else {
    params += ":open-gop=0:log-level=error";
    if (o.slices > 1) params += ":slices=" + std::to_string(o.slices);
    av_opt_set(c.ctx->priv_data, "x265-params", params.c_str(), 0);
  }
  if (avcodec_open2(c.ctx, codec, nullptr) < 0) return std::nullopt;

  VideoClip clip;
  clip.options = o;
  // MPEG-4 extradata has no NAL units to split and is kept as one block.
  if (mpeg4 && c.ctx->extradata_size > 0)
    clip.parameter_sets.emplace_back(c.ctx->extradata, c.ctx->extradata + c.ctx->extradata_size);
  else if (c.ctx->extradata_size > 0)
    CollectParameterSets(clip, c.ctx->extradata, c.ctx->extradata_size);
  Frame frame;
  frame.f->format = AV_PIX_FMT_YUV420P;
  frame.f->width = o.width;
  frame.f->height = o.height;
  if (av_frame_get_buffer(frame.f, 0) < 0) return std::nullopt;
  Packet pkt;
  auto take = [&](AVPacket* p) {
    EncodedFrame ef;
    ef.data = mpeg4 ? std::vector<uint8_t>(p->data, p->data + p->size) : NormaliseAnnexB(p->data, p->size);
    ef.key = p->flags & AV_PKT_FLAG_KEY;
    // Reached when extradata held no parameter sets; the frame keeps its own copy in the stream.
    if (clip.parameter_sets.empty() && ef.key) CollectParameterSets(clip, p->data, p->size);
    clip.frames.push_back(std::move(ef));
  };
  for (int i = 0; i < o.frames; ++i) {
    // The encoder may still hold the previous picture's buffer; this gives the frame a fresh one
    // in that case instead of overwriting it.
    if (av_frame_make_writable(frame.f) < 0) return std::nullopt;
    // A diagonal gradient that moves by 3 per picture, under a checkerboard of 32-pixel squares
    // that swaps every five pictures. Pixel (40,0) of picture 0 is 40 + 60 = 100. Rows are
    // linesize apart, which may be more than the width.
    for (int y = 0; y < o.height; ++y)
      for (int x = 0; x < o.width; ++x)
        frame.f->data[0][y * frame.f->linesize[0] + x] =
            static_cast<uint8_t>(x + y + i * 3 + ((x / 32 + y / 32 + i / 5) % 2) * 60);
    // The colour planes have half the width and height; the remainder keeps their values between
    // 65 and 191.
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < o.height / 2; ++y)
        for (int x = 0; x < o.width / 2; ++x)
          frame.f->data[p][y * frame.f->linesize[p] + x] = static_cast<uint8_t>(128 + (p == 1 ? x - i : y + i) % 64);
    frame.f->pts = i;
    frame.f->pict_type = (i % o.gop == 0) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(c.ctx, frame.f) < 0 || !Drain(c.ctx, pkt.p, take)) return std::nullopt;
  }
  avcodec_send_frame(c.ctx, nullptr);
  if (!Drain(c.ctx, pkt.p, take) || clip.frames.empty() || clip.parameter_sets.empty()) return std::nullopt;
  return clip;
}

// kNone gives an empty clip, not nullopt, so "no audio" can be told from a failure.
std::optional<AudioClip> EncodeAudioClip(AudioCodecKind kind, int sample_rate, int ms) {
  AudioClip clip;
  clip.codec = kind;
  if (kind == AudioCodecKind::kNone) return clip;
  const char* name = kind == AudioCodecKind::kPcma ? "pcm_alaw" : kind == AudioCodecKind::kPcmu ? "pcm_mulaw" : "aac";
  // G.711 is fixed at 8000 Hz here, whatever rate was asked for.
  if (kind != AudioCodecKind::kAac) sample_rate = 8000;
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) return std::nullopt;
  CodecCtx c;
  c.ctx = avcodec_alloc_context3(codec);
  c.ctx->sample_rate = sample_rate;
  c.ctx->sample_fmt = kind == AudioCodecKind::kAac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&c.ctx->ch_layout, 1);
  c.ctx->bit_rate = kind == AudioCodecKind::kAac ? 32000 : 64000;
  c.ctx->time_base = AVRational{1, sample_rate};
  if (kind == AudioCodecKind::kAac) c.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c.ctx, codec, nullptr) < 0) return std::nullopt;
  clip.sample_rate = sample_rate;
  clip.channels = 1;
  // The AAC encoder sets its frame size when opened, so this must follow avcodec_open2. For G.711,
  // 320 samples at 8000 Hz are 40 ms.
  clip.samples_per_frame = kind == AudioCodecKind::kAac ? c.ctx->frame_size : 320;
  if (kind == AudioCodecKind::kAac) clip.config.assign(c.ctx->extradata, c.ctx->extradata + c.ctx->extradata_size);

  Frame frame;
  frame.f->format = c.ctx->sample_fmt;
  frame.f->sample_rate = sample_rate;
  frame.f->nb_samples = clip.samples_per_frame;
  av_channel_layout_copy(&frame.f->ch_layout, &c.ctx->ch_layout);
  if (av_frame_get_buffer(frame.f, 0) < 0) return std::nullopt;
  Packet pkt;
  auto take = [&](AVPacket* p) { clip.frames.emplace_back(p->data, p->data + p->size); };
  // Counted in samples and rounded up to whole frames: 2000 ms at 8000 Hz is 16000 samples, or 50
  // frames of 320.
  int64_t total = static_cast<int64_t>(sample_rate) * ms / 1000, done = 0;
  while (done < total) {
    if (av_frame_make_writable(frame.f) < 0) return std::nullopt;
    for (int i = 0; i < clip.samples_per_frame; ++i) {
      // The phase runs on from done, so there is no jump between frames.
      double v = 0.3 * std::sin(2 * M_PI * 440.0 * static_cast<double>(done + i) / sample_rate);
      if (kind == AudioCodecKind::kAac)
        reinterpret_cast<float*>(frame.f->data[0])[i] = static_cast<float>(v);
      else
        reinterpret_cast<int16_t*>(frame.f->data[0])[i] = static_cast<int16_t>(v * 32767);
    }
    frame.f->pts = done;
    done += clip.samples_per_frame;
    if (avcodec_send_frame(c.ctx, frame.f) < 0 || !Drain(c.ctx, pkt.p, take)) return std::nullopt;
  }
  avcodec_send_frame(c.ctx, nullptr);
  if (!Drain(c.ctx, pkt.p, take) || clip.frames.empty()) return std::nullopt;
  return clip;
}

}  // namespace devsim
