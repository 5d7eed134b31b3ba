// Decode time of a 1080p H.264 clip through Korvane's CFFmpegDecoderClass
// (input ring, decoder thread, picture blocks written in place into the output
// ring, a reader peeking and releasing them as the pacing thread does) against
// bare libavcodec send/receive on the same packets, in the same run.
// Target: the class at most 1.05 x bare libavcodec.
// Usage: korvane_bench [frames] [rounds]
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/common/decode_timing.h"
#include "common/av_picture.h"
#include "korvane/ffmpeg_decoder.h"

using namespace korvane;
using zq_bench::Timing;

namespace {

class Owner : public CEventCallBackClass {
 public:
  int OnRenderVideoChange(int, int) override { return 0; }
  int OnRenderAudioChange(int, int, int, int) override { return 0; }
  int OnNotify(int, int, int, int) override { return 0; }
  int OnStatusEvent(int, const char*) override { return -1; }
  int OnInputEmpty(int) override { return 0; }
};

// The class's codec settings and the copy of each picture into a block, the
// blocks taken in turn as from its 6-item output ring: its own work without its
// thread and rings.
Timing BareWithBlockCopy(const zq_test::Clip& clip) {
  std::vector<std::vector<uint8_t>> blocks(6);
  return zq_bench::BareDecode(
      clip,
      [](AVCodecContext* ctx) {
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        ctx->error_concealment = FF_EC_DEBLOCK;
      },
      [&](const AVFrame* frame, int index) {
        auto& block = blocks[size_t(index) % blocks.size()];
        block.resize(size_t(DecodedPictureLengthOf(frame)));
        WriteDecodedPicture(block.data(), frame, 0);
      });
}

Timing KorvaneDecode(const zq_test::Clip& clip) {
  Owner owner;
  CFFmpegDecoderClass dec(&owner);
  VIDEO_MEDIA_INFO info{};
  std::snprintf(info.szCodecName, sizeof info.szCodecName, "H264");
  info.nWidth = clip.width;
  info.nHeight = clip.height;
  info.nFrameRate = 25;
  dec.SetupDecoder(&info, 100);
  while (!dec.IsAcceptingFrames()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return zq_bench::TimeThreadedDecode(
      clip, dec.GetThreadId(), static_cast<int>(clip.frames.size()), [&] { return dec.GetInputRing()->GetCount(); },
      [&](const zq_test::EncodedFrame& f, size_t i) {
        PLAYER_FRAME_INFO fi{f.key ? 1 : 0, 0, double(i) * 40};
        dec.DecodeFrame(f.data.data(), static_cast<int>(f.data.size()), &fi);
      },
      [&] {
        void* block = dec.GetOutputRing()->Peek(nullptr, nullptr, nullptr);
        return block && dec.ReleaseFrame(block) == 0;
      });
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  // Nine rounds: a picture costs up to half more from one second to the next.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  std::printf("encoding %d frames of 1920x1080 H.264...\n", frames);
  const zq_test::Clip clip = zq_bench::Make1080pClip(frames);
  return zq_bench::RunAndReport({{"bare libavcodec", [&] { return zq_bench::BareDecode(clip, nullptr, nullptr); }},
                                 {"bare + block copy", [&] { return BareWithBlockCopy(clip); }},
                                 {"CFFmpegDecoderClass", [&] { return KorvaneDecode(clip); }}},
                                rounds)
             ? 0
             : 1;
}
