// CPU time per stream-second of N concurrent streams, Silvang's receiving side
// beside ZqRtspClientLib's, both receiving the same 1920x1080 H.264 25 fps
// clip over UDP from the simulator's servers in a child process:
// - receive: Silvang's receiver and sorter (packets in, assembled frames with
//   trailers out) beside the RTSP client (RTP in, access units out);
// - + decode: the same, each frame then going through the control's video
//   decoder (input ring, decoder thread, output ring) beside a bare
//   libavcodec decode of each access unit in the RTSP client's callback.
// Both sides run at the same time and each is timed by the CPU time of its
// own threads, so a load that comes and goes on the machine meets both alike.
// usage: silvang_bench [--receive | --decode] [seconds per run] [stream counts...]
// (--receive, --decode: that pass only, for profiling)
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "devsim/rtsp/rtsp_server.h"
#include "devsim/stream/stream_server.h"
#include "platform/net.h"
#include "rtspclient/ZqRtspClientLib.h"
#include "silvang/mpeg4_decoder_ctrl.h"
#include "silvang/rtp_recv_thread.h"

namespace {

constexpr long kStreamId = 1024000;

// Threads of each side, by the names they give themselves (at most 15 characters).
const char* const kSilvangThreads[] = {"RTPRecvThread", "SortThread", "CMpeg4DecoderCt"};
const char* const kRtspThreads[] = {"rtsp-session", "rtsp-watchdog"};

struct ThreadCpu {
  std::string name;
  double seconds;
};

// CPU time of every thread of this process, from the scheduler's own count.
std::map<long, ThreadCpu> ThreadTimes() {
  std::map<long, ThreadCpu> out;
  DIR* d = opendir("/proc/self/task");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(base + "/comm"), stat(base + "/schedstat");
    ThreadCpu t;
    unsigned long long ns = 0;
    if (!std::getline(comm, t.name) || !(stat >> ns)) continue;
    t.seconds = ns / 1e9;
    out[std::atol(e->d_name)] = t;
  }
  closedir(d);
  return out;
}

template <size_t N>
bool Named(const std::string& name, const char* const (&names)[N]) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// CPU seconds that the named threads used between two snapshots.
template <size_t N>
double Used(const std::map<long, ThreadCpu>& before, const std::map<long, ThreadCpu>& after,
            const char* const (&names)[N]) {
  double sum = 0;
  for (const auto& [tid, t] : after) {
    if (!Named(t.name, names)) continue;
    const auto b = before.find(tid);
    sum += t.seconds - (b != before.end() && b->second.name == t.name ? b->second.seconds : 0);
  }
  return sum;
}

// One Silvang stream: the receiver, and in decode runs the control's video decoder.
struct SilvangStream : silvang::CStreamReceiverOwner, silvang::CVideoDecoderOwner {
  std::atomic<long>* frames;
  std::unique_ptr<silvang::CMpeg4DecoderCtrl> decoder;
  std::unique_ptr<silvang::RTPRecvThread> receiver;

  SilvangStream(std::atomic<long>* counter, bool decode) : frames(counter) {
    if (!decode) return;
    decoder = std::make_unique<silvang::CMpeg4DecoderCtrl>(this);
    silvang::VIDEO_STREAM_PARAM p{};
    std::strcpy(p.codec, "H264");
    p.width = 1920;
    p.height = 1080;
    p.framerate = 25;
    int ret = 0;
    decoder->SetupDecoder(kStreamId, &p, sizeof p, &ret);
    decoder->RegisterReader(kStreamId, kStreamId, &ret);
  }
  ~SilvangStream() {
    receiver.reset();
    decoder.reset();
  }

  int OnGetFrame(const uint8_t* f, int n) override {
    const silvang::STREAM_PACK_HEADER h = silvang::ReadPackHeader(f);
    if (h.media != 0) return 0;
    if (!decoder) {
      ++*frames;
      return 0;
    }
    // As the control's frame path hands it on: the payload with its trailer.
    const silvang::FRAME_EXTRA_INFO info{h.frame_type, 0, static_cast<double>(h.timestamp)};
    int ret = 0;
    decoder->DecodeFrame(kStreamId, f + silvang::kPackHeaderSize, n - silvang::kPackHeaderSize, &info, sizeof info,
                         &ret);
    return 0;
  }
  void SetRecvDataTimeOut() override {}
  void PostPlayerEvent(int, const char*) override {}
  int GetSourceType() override { return 1; }
  void OnStateEvent(int, silvang::VIDEO_DECODER_EVENT*) override {}

  // Takes the decoded pictures out, as the control's video output thread does.
  int TakePictures() {
    int n = 0;
    void* picture = nullptr;
    int length = 0, infoLength = 0, error = 0;
    silvang::FRAME_EXTRA_INFO info{};
    while (decoder->ReadOneFrame(kStreamId, kStreamId, &picture, &length, &info, &infoLength, &error) == 0) ++n;
    return n;
  }
};

// A bare libavcodec H.264 decoder per RTSP session, fed in its callback.
struct BareDecoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  std::vector<uint8_t> padded;

  BareDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx = avcodec_alloc_context3(codec);
    // Opened as the control's video decoder opens its codec.
    ctx->thread_count = 1;
    ctx->error_concealment = 2;
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    avcodec_open2(ctx, codec, nullptr);
  }
  ~BareDecoder() {
    avcodec_free_context(&ctx);
    av_packet_free(&packet);
    av_frame_free(&picture);
  }
  int Decode(const uint8_t* data, int n) {
    padded.assign(data, data + n);
    padded.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = padded.data();
    packet->size = n;
    int pictures = 0;
    if (avcodec_send_packet(ctx, packet) < 0) return 0;
    while (avcodec_receive_frame(ctx, picture) == 0) {
      ++pictures;
      av_frame_unref(picture);
    }
    return pictures;
  }
};

struct RtspUser {
  std::atomic<long>* frames;
  std::unique_ptr<BareDecoder> decoder;
};

int OnRtsp(LONG, int kind, unsigned char* data, int n, RTSP_FRAME_INFO* info) {
  if (kind != RTSP_DATA_VIDEO || !info || !info->pUser) return 0;
  auto* user = static_cast<RtspUser*>(info->pUser);
  *user->frames += user->decoder ? user->decoder->Decode(data, n) : 1;
  return 0;
}

struct Figures {
  double silvangCpu = 0, rtspCpu = 0;
  long silvangFrames = 0, rtspFrames = 0;
};

Figures Run(uint16_t streamPort, uint16_t rtspPort, int n, int seconds, bool decode) {
  std::atomic<long> silvangFrames{0}, rtspFrames{0};
  std::vector<std::unique_ptr<SilvangStream>> streams;
  for (int i = 0; i < n; ++i) {
    auto s = std::make_unique<SilvangStream>(&silvangFrames, decode);
    s->receiver = std::make_unique<silvang::RTPRecvThread>(s.get());
    const int port = s->receiver->GetBindPort();
    s->receiver->SetParams(port, 0, *zq::net::ParseIp("127.0.0.1"), streamPort, static_cast<uint32_t>(i));
    s->receiver->Start(0);
    streams.push_back(std::move(s));
  }
  ZQ_RTSP_CLINET_LIB_InitLib();
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(rtspPort) + "/mpeg4";
  std::vector<std::unique_ptr<RtspUser>> users;
  std::vector<int> handles;
  for (int i = 0; i < n; ++i) {
    users.push_back(std::make_unique<RtspUser>());
    users.back()->frames = &rtspFrames;
    if (decode) users.back()->decoder = std::make_unique<BareDecoder>();
    handles.push_back(
        ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "", "", RTSP_TRANSPORT_UDP, &OnRtsp, users.back().get()));
  }

  // The control's video output thread reads every picture; this reader is not timed.
  std::atomic<bool> reading{decode};
  std::atomic<long> pictures{0};
  std::thread reader([&] {
    while (reading) {
      for (auto& s : streams) pictures += s->TakePictures();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  // Streams settle, and the decoders work off what queued while their codecs opened.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  Figures f;
  const auto t0 = ThreadTimes();
  const long s0 = decode ? pictures.load() : silvangFrames.load(), r0 = rtspFrames;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto t1 = ThreadTimes();
  f.silvangFrames = (decode ? pictures.load() : silvangFrames.load()) - s0;
  f.rtspFrames = rtspFrames - r0;
  f.silvangCpu = Used(t0, t1, kSilvangThreads);
  f.rtspCpu = Used(t0, t1, kRtspThreads);

  reading = false;
  reader.join();
  for (int h : handles) ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
  ZQ_RTSP_CLINET_LIB_ReleaseLib();
  streams.clear();
  return f;
}

// Starts both servers in a child process; answers its pid, or -1.
pid_t StartServers(uint16_t* stream_port, uint16_t rtsp_port) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    devsim::StreamServerOptions so;
    so.video.width = 1920;
    so.video.height = 1080;
    so.video.frames = 50;
    so.video.gop = 25;
    so.audio = devsim::AudioCodecKind::kNone;
    devsim::StreamPacketServer stream(so);
    devsim::RtspServerOptions ro;
    ro.main_width = 1920;
    ro.main_height = 1080;
    ro.clip_frames = 50;
    ro.gop = 25;
    ro.audio = devsim::AudioCodecKind::kNone;
    ro.auth = devsim::RtspAuthMode::kNone;
    devsim::RtspServer rtsp(ro);
    uint16_t port = 0;
    if (stream.Start("127.0.0.1", 0, 0) && rtsp.Start("127.0.0.1", rtsp_port)) port = stream.udp_port();
    if (write(ready[1], &port, sizeof port) != sizeof port) _exit(1);
    pause();
    _exit(0);
  }
  if (read(ready[0], stream_port, sizeof *stream_port) != sizeof *stream_port || *stream_port == 0) return -1;
  return child;
}

double LoadAverage() {
  double l = -1;
  std::ifstream("/proc/loadavg") >> l;
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  const bool receiveOnly = argc > 1 && std::strcmp(argv[1], "--receive") == 0;
  const bool decodeOnly = argc > 1 && std::strcmp(argv[1], "--decode") == 0;
  if (receiveOnly || decodeOnly) --argc, ++argv;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 8};
  const uint16_t rtsp_port = 18654;
  uint16_t stream_port = 0;
  const pid_t child = StartServers(&stream_port, rtsp_port);
  if (child < 0) {
    std::fprintf(stderr, "servers did not start (run inside tools/in-private-net)\n");
    return 1;
  }
  std::printf("stream: 1920x1080 H.264 25 fps over UDP, %d s per run, both sides at once; load average %.1f\n", seconds,
              LoadAverage());
  std::printf("%-9s %7s | %15s %10s | %15s %10s | %6s\n", "path", "streams", "silvang ms/s/s", "fps/stream",
              "rtsp lib ms/s/s", "fps/stream", "ratio");
  int status = 0;
  for (const bool decode : {false, true}) {
    if ((decode && receiveOnly) || (!decode && decodeOnly) || status != 0) continue;
    for (int n : counts) {
      const Figures f = Run(stream_port, rtsp_port, n, seconds, decode);
      if (f.silvangFrames == 0 || f.rtspFrames == 0) {
        std::fprintf(stderr, "silvang_bench: %d streams: no frames reached %s: no figures\n", n,
                     f.silvangFrames == 0 ? "Silvang" : "the RTSP library");
        status = 1;
        break;
      }
      const double sp = f.silvangCpu * 1000 / (n * seconds), rp = f.rtspCpu * 1000 / (n * seconds);
      std::printf("%-9s %7d | %15.3f %10.1f | %15.3f %10.1f | %6.2f\n", decode ? "+ decode" : "receive", n, sp,
                  double(f.silvangFrames) / n / seconds, rp, double(f.rtspFrames) / n / seconds,
                  rp > 0 ? sp / rp : 0.0);
      std::fflush(stdout);
    }
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return status;
}
