// Decode time of a 1080p H.264 clip through CMpeg4DecoderCtrl (ring, decoder
// thread, picture records in the output queue, a reader taking them) against
// bare libavcodec send/receive on the same packets, in the same run.
// Usage: player_core_bench [frames] [rounds]
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "player/mpeg4_decoder_ctrl.h"
#include "tests/common/test_clips.h"

using namespace zqplayer;
using Clock = std::chrono::steady_clock;

namespace {

class NullOwner : public CVideoDecoderOwner {
 public:
  int OnDecoderEvent(int, void*, int) override { return 0; }
  void ClearLastPicture() override {}
  bool GetDisplayedPictureSize(int*, int*) override { return false; }
  void SetStreamPictureSize(int, int) override {}
};

// CPU time of a thread of this process, in ms (the machine may be shared:
// CPU time compares the two paths fairly under load, wall time does not).
double ThreadCpuMs(unsigned tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  double ns = 0;
  f >> ns;
  return ns / 1e6;
}

double CallerCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Timing {
  double wallMs = 0, cpuMs = 0;
  int pictures = 0;
};

// withRecordCopy: the player's codec settings and a copy of each picture into
// a record buffer, the decoder thread's own work without its thread and queues.
Timing BareDecode(const zq_test::Clip& clip, bool withRecordCopy) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (withRecordCopy) {
    ctx->error_concealment = 2;
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ctx->has_b_frames = 1;
  }
  avcodec_open2(ctx, codec, nullptr);
  std::vector<std::vector<uint8_t>> records(withRecordCopy ? 8 : 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::vector<uint8_t>> padded;
  for (const auto& f : clip.frames) {
    padded.push_back(f.data);
    padded.back().resize(f.data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  }
  Timing t;
  auto begin = Clock::now();
  const double cpu0 = CallerCpuMs();
  for (size_t i = 0; i < padded.size(); ++i) {
    pkt->data = padded[i].data();
    pkt->size = static_cast<int>(clip.frames[i].data.size());
    avcodec_send_packet(ctx, pkt);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (withRecordCopy) {
        auto& rec = records[t.pictures % 8];
        const size_t y = size_t(frame->linesize[0]) * frame->height;
        const size_t c = size_t(frame->linesize[1]) * frame->height / 2;
        rec.resize(16 + y + 2 * c);
        std::memcpy(rec.data() + 16, frame->data[0], y);
        std::memcpy(rec.data() + 16 + y, frame->data[2], c);
        std::memcpy(rec.data() + 16 + y + c, frame->data[1], c);
      }
      av_frame_unref(frame);
      ++t.pictures;
    }
  }
  t.cpuMs = CallerCpuMs() - cpu0;
  t.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return t;
}

Timing PlayerDecode(const zq_test::Clip& clip) {
  NullOwner owner;
  CMpeg4DecoderCtrl dec(&owner);
  VIDEO_MEDIA_INFO info{};
  std::snprintf(info.szCodecName, sizeof info.szCodecName, "H264");
  info.nWidth = clip.width;
  info.nHeight = clip.height;
  info.nFrameRate = 25;
  int r = 0;
  dec.SetupDecoder(1, &info, sizeof info, &r);
  dec.RegisterReader(1, 2, &r);
  while (!dec.IsAcceptingFrames()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<int> got{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      void* pic = nullptr;
      int len = 0, rs = 16, res = 0;
      PLAYER_FRAME_INFO rec{};
      dec.LockReadOneFrame(1, 2, &pic, &len, &rec, &rs, &res);
      if (res == 0)
        ++got;
      else
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  // The input ring is kept well filled: the decoder never waits for input.
  const int want = static_cast<int>(clip.frames.size()) - 1;  // one picture stays in the decoder
  const unsigned tid = dec.GetThreadId();
  auto begin = Clock::now();
  const double cpu0 = ThreadCpuMs(tid);
  for (const auto& f : clip.frames) {
    while (dec.GetInputCount() > 60) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dec.DecodeFrame(1, f.data.data(), static_cast<int>(f.data.size()), f.key, 0);
  }
  while (got.load() < want && std::chrono::duration<double>(Clock::now() - begin).count() < 120)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  Timing t;
  t.cpuMs = ThreadCpuMs(tid) - cpu0;
  t.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  stop = true;
  reader.join();
  t.pictures = got.load();
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::printf("encoding %d frames of 1920x1080 H.264...\n", frames);
  // 50 distinct frames (two GOPs, each starting with an IDR), repeated.
  zq_test::VideoClipSpec spec;
  spec.width = 1920;
  spec.height = 1080;
  spec.frames = 50;
  spec.gop = 25;
  spec.bitRate = 6000000;
  zq_test::Clip unit = zq_test::EncodeVideo(spec);
  zq_test::Clip clip = unit;
  clip.frames.clear();
  while (static_cast<int>(clip.frames.size()) < frames)
    for (const auto& f : unit.frames)
      if (static_cast<int>(clip.frames.size()) < frames) clip.frames.push_back(f);
  // Rows: bare decode, bare decode with the record copy, the decoder object.
  const char* names[3] = {"bare libavcodec", "bare + record copy", "CMpeg4DecoderCtrl"};
  std::vector<double> wall[3], cpu[3];
  int pictures[3] = {0, 0, 0};
  for (int i = 0; i < rounds; ++i) {
    Timing t[3] = {BareDecode(clip, false), BareDecode(clip, true), PlayerDecode(clip)};
    for (int k = 0; k < 3; ++k) {
      pictures[k] = t[k].pictures;
      wall[k].push_back(t[k].wallMs / t[k].pictures);
      cpu[k].push_back(t[k].cpuMs / t[k].pictures);
    }
  }
  // The best round is the least disturbed by other load on the machine.
  std::printf("ms per picture, %d rounds           wall min / median    decoding thread CPU min / median\n", rounds);
  for (int k = 0; k < 3; ++k)
    std::printf("%-19s (%3d pictures)  %6.2f / %6.2f        %6.2f / %6.2f\n", names[k], pictures[k], Min(wall[k]),
                Median(wall[k]), Min(cpu[k]), Median(cpu[k]));
  std::printf("ratio to bare                      %6.3f / %6.3f        %6.3f / %6.3f\n", Min(wall[2]) / Min(wall[0]),
              Median(wall[2]) / Median(wall[0]), Min(cpu[2]) / Min(cpu[0]), Median(cpu[2]) / Median(cpu[0]));
  return 0;
}
