// Decode time of a 1080p H.264 clip through CMpeg4DecoderCtrl (ring, decoder
// thread, picture records in the output queue, a reader taking them) against
// bare libavcodec send/receive on the same packets, in the same run.
// Usage: player_core_bench [frames] [rounds]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench/common/decode_timing.h"
#include "player/mpeg4_decoder_ctrl.h"

using namespace zqplayer;
using zq_bench::Timing;

namespace {

class NullOwner : public CVideoDecoderOwner {
 public:
  int OnDecoderEvent(int, void*, int) override { return 0; }
  void ClearLastPicture() override {}
  bool GetDisplayedPictureSize(int*, int*) override { return false; }
  void SetStreamPictureSize(int, int) override {}
};

// The player's codec settings and a copy of each picture into a record buffer:
// the decoder thread's own work without its thread and queues.
Timing BareWithRecordCopy(const zq_test::Clip& clip) {
  std::vector<std::vector<uint8_t>> records(8);
  return zq_bench::BareDecode(
      clip,
      [](AVCodecContext* ctx) {
        ctx->error_concealment = 2;
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ctx->has_b_frames = 1;
      },
      [&](const AVFrame* frame, int index) {
        auto& rec = records[size_t(index) % 8];
        const size_t y = size_t(frame->linesize[0]) * frame->height;
        const size_t c = size_t(frame->linesize[1]) * frame->height / 2;
        rec.resize(16 + y + 2 * c);
        std::memcpy(rec.data() + 16, frame->data[0], y);
        std::memcpy(rec.data() + 16 + y, frame->data[2], c);
        std::memcpy(rec.data() + 16 + y + c, frame->data[1], c);
      });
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
  // One picture stays in the decoder.
  return zq_bench::TimeThreadedDecode(
      clip, dec.GetThreadId(), static_cast<int>(clip.frames.size()) - 1, [&] { return dec.GetInputCount(); },
      [&](const zq_test::EncodedFrame& f, size_t) {
        dec.DecodeFrame(1, f.data.data(), static_cast<int>(f.data.size()), f.key, 0);
      },
      [&] {
        void* pic = nullptr;
        int len = 0, rs = 16, res = 0;
        PLAYER_FRAME_INFO rec{};
        dec.LockReadOneFrame(1, 2, &pic, &len, &rec, &rs, &res);
        return res == 0;
      },
      [&] { return static_cast<int>(dec.PictureSeq()); });
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  // Nine rounds: a picture costs up to half more from one second to the next.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  std::printf("encoding %d frames of 1920x1080 H.264...\n", frames);
  const zq_test::Clip clip = zq_bench::Make1080pClip(frames);
  return zq_bench::RunAndReport({{"bare libavcodec", [&] { return zq_bench::BareDecode(clip, nullptr, nullptr); }},
                                 {"bare + record copy", [&] { return BareWithRecordCopy(clip); }},
                                 {"CMpeg4DecoderCtrl", [&] { return PlayerDecode(clip); }}},
                                rounds)
             ? 0
             : 1;
}
