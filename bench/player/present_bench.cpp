// Decode + present of a 1080p H.264 clip into a 960x540 window surface,
// against bare libavcodec decode of the same clip in the same run.
// Prints the time per frame of both and their ratio.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "common/decoded_picture.h"
#include "platform/surface.h"
#include "player/render/media_render_ctrl.h"
#include "tests/common/quiet_presenter_owner.h"
#include "tests/common/test_clips.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of this thread: steadier than wall time on a shared machine.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct Times {
  double wall_ms;
  double cpu_ms;
};
double g_present_ms = 0;
int g_presents = 0;
// Pictures before the timing starts, so that the first touches of the frame
// pools, the record and the surface (a set-up cost) stay out of the figures.
constexpr int kWarm = 20;

// Decodes the clip once; present (if set) gets each picture as a decoded-picture record.
// present: our render control; reference: libswscale alone, straight to a 960x540 BGRA frame.
Times Decode(const std::vector<zq_test::EncodedFrame>& clip, zqplayer::CMediaRenderCtrl* present, LONG id,
             SwsContext* reference = nullptr) {
  std::vector<uint8_t> bgra(960 * 540 * 4);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  std::vector<uint8_t> record;
  std::vector<std::vector<uint8_t>> packets;
  for (const auto& f : clip) {
    packets.push_back(f.data);
    packets.back().resize(f.data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  }
  auto t0 = Clock::now();
  double c0 = ThreadCpuMs();
  int pictures = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (pictures++ == kWarm) {
        t0 = Clock::now();
        c0 = ThreadCpuMs();
      }
      if (reference) {
        uint8_t* dst[1] = {bgra.data()};
        const int dst_stride[1] = {960 * 4};
        sws_scale(reference, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
      }
      if (!present) continue;
      const int h = frame->height;
      const int sy = frame->linesize[0], su = frame->linesize[1], sv = frame->linesize[2];
      record.resize(DecodedPictureLength(sy, su, sv, h));
      const DECODED_PICTURE_HEADER hdr{sy, su, sv, 0};
      std::memcpy(record.data(), &hdr, sizeof hdr);
      uint8_t* d = record.data() + 16;
      std::memcpy(d, frame->data[0], static_cast<size_t>(sy) * h);
      std::memcpy(d + static_cast<size_t>(sy) * h, frame->data[2], static_cast<size_t>(sv) * h / 2);
      std::memcpy(d + static_cast<size_t>(sy) * h + static_cast<size_t>(sv) * h / 2, frame->data[1],
                  static_cast<size_t>(su) * h / 2);
      PLAYER_FRAME_INFO info{0, 0, 0.0};
      int r = 0;
      const auto p0 = Clock::now();
      present->DisplayFrame(id, record.data(), static_cast<int>(record.size()), &info, 16, &r);
      if (pictures > kWarm) {
        g_present_ms += std::chrono::duration<double, std::milli>(Clock::now() - p0).count();
        ++g_presents;
      }
    }
  };
  for (auto& p : packets) {
    pkt->data = p.data();
    pkt->size = static_cast<int>(p.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    avcodec_send_packet(ctx, pkt);
    drain();
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  const Times t{std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), ThreadCpuMs() - c0};
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return t;
}

// Camera-like content: a textured field that pans, so decoding costs what it
// costs on real pictures.
void DrawPanningTexture(int index, zq_test::Picture& p) {
  static std::vector<uint8_t> texture;
  const int tw = p.width + 256, th = p.height + 256;
  if (texture.empty()) {
    texture.resize(static_cast<size_t>(tw) * th);
    uint32_t seed = 12345;
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int smooth = 128 + 60 * ((x / 37 + y / 23) % 3 - 1);
        texture[static_cast<size_t>(y) * tw + x] = static_cast<uint8_t>(smooth + (seed >> 27));
      }
  }
  const int ox = (index * 3) % 256, oy = (index * 2) % 256;
  for (int y = 0; y < p.height; ++y)
    std::memcpy(&p.y[static_cast<size_t>(y) * p.width], &texture[static_cast<size_t>(y + oy) * tw + ox], p.width);
  std::fill(p.u.begin(), p.u.end(), 120);
  std::fill(p.v.begin(), p.v.end(), 136);
}

}  // namespace

int main() {
  constexpr int kFrames = 60;
  std::printf("encoding a %d-frame 1920x1080 clip...\n", kFrames);
  zq_test::VideoClipSpec spec;
  spec.width = 1920;
  spec.height = 1080;
  spec.frames = kFrames;
  spec.gop = 30;
  spec.preset = "veryfast";
  spec.crf = "23";
  spec.fixedGop = false;
  spec.draw = DrawPanningTexture;
  const auto clip = zq_test::EncodeVideo(spec).frames;

  auto surface = std::make_shared<zq::MemorySurface>(960, 540);
  const HWND hwnd = zq::RegisterSurface(surface);
  zq_test::QuietPresenterOwner owner;
  zqplayer::CMediaRenderCtrl ctrl;
  ctrl.SetOwner(&owner);
  ctrl.SetWindow(hwnd);
  LONG id = 0;
  ctrl.Add(L"bench", &id);
  VIDEO_MEDIA_INFO info{};
  std::strcpy(info.szCodecName, "H264");
  info.nWidth = 1920;
  info.nHeight = 1080;
  info.nColorFormat = zqplayer::kDisplayDepth;
  info.nFrameRate = 25;
  int r = 0;
  ctrl.SetVideoParam(id, &info, sizeof info, &r);

  // Alternate the two so both see the same machine state; keep the best of each.
  SwsContext* reference = sws_getContext(1920, 1080, AV_PIX_FMT_YUV420P, 960, 540, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR,
                                         nullptr, nullptr, nullptr);
  Times bare{1e300, 1e300}, ours{1e300, 1e300}, plain{1e300, 1e300};
  auto keep_best = [](Times& best, Times t) {
    best.wall_ms = std::min(best.wall_ms, t.wall_ms);
    best.cpu_ms = std::min(best.cpu_ms, t.cpu_ms);
  };
  for (int round = 0; round < 5; ++round) {
    keep_best(bare, Decode(clip, nullptr, id));
    keep_best(ours, Decode(clip, &ctrl, id));
    keep_best(plain, Decode(clip, nullptr, id, reference));
  }
  sws_freeContext(reference);
  if (g_presents == 0) {
    std::fprintf(stderr, "player_present_bench: no picture was presented: no figures\n");
    return 1;
  }
  auto row = [&](const char* what, const Times& t) {
    std::printf("%-34s wall %6.2f ms/frame (%.3f x)   cpu %6.2f ms/frame (%.3f x)\n", what,
                t.wall_ms / (kFrames - kWarm), t.wall_ms / bare.wall_ms, t.cpu_ms / (kFrames - kWarm),
                t.cpu_ms / bare.cpu_ms);
  };
  row("bare libavcodec decode", bare);
  row("decode + present (ours)", ours);
  row("decode + libswscale to BGRA alone", plain);
  std::printf("present step: %.2f ms/frame over %d timed presents\n", g_present_ms / std::max(g_presents, 1),
              g_presents);
  zq::UnregisterSurface(hwnd);
  return 0;
}
