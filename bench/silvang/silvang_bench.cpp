// CPU time per stream-second of N concurrent streams: Silvang's receiver
// (UDP packets in, sorted and assembled frames with trailers out) beside
// ZqRtspClientLib (RTP over UDP in, access units out), both receiving the
// same 1920x1080 H.264 25 fps clip from the simulator's servers in a child
// process, so only the receiving side is measured.
// usage: silvang_bench [seconds per run] [stream counts...]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim/rtsp/rtsp_server.h"
#include "devsim/stream/stream_server.h"
#include "platform/net.h"
#include "rtspclient/ZqRtspClientLib.h"
#include "silvang/rtp_recv_thread.h"

namespace {

std::atomic<long> g_frames{0};
std::atomic<long> g_bytes{0};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
  double cpu = 0;
  long frames = 0;
};

Result Measure(int seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(2));  // streams settle
  const long f0 = g_frames;
  const double c0 = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return {CpuSeconds() - c0, g_frames - f0};
}

struct Owner : silvang::CStreamReceiverOwner {
  int OnGetFrame(const uint8_t* f, int n) override {
    if (silvang::ReadPackHeader(f).media == 0) ++g_frames;
    g_bytes += n;
    return 0;
  }
  void SetRecvDataTimeOut() override {}
  void PostPlayerEvent(int, const char*) override {}
  int GetSourceType() override { return 1; }
};

Result RunSilvang(uint16_t server_port, int n, int seconds) {
  Owner owner;
  std::vector<std::unique_ptr<silvang::RTPRecvThread>> receivers;
  for (int i = 0; i < n; ++i) {
    auto r = std::make_unique<silvang::RTPRecvThread>(&owner);
    const int port = r->GetBindPort();
    r->SetParams(port, 0, *zq::net::ParseIp("127.0.0.1"), server_port, static_cast<uint32_t>(i));
    r->Start(0);
    receivers.push_back(std::move(r));
  }
  Result res = Measure(seconds);
  for (auto& r : receivers) r->Kill(-1);
  return res;
}

int OnRtsp(LONG, int kind, unsigned char*, int, RTSP_FRAME_INFO*) {
  if (kind == RTSP_DATA_VIDEO) ++g_frames;
  return 0;
}

Result RunRtsp(uint16_t port, int n, int seconds) {
  ZQ_RTSP_CLINET_LIB_InitLib();
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/mpeg4";
  std::vector<int> handles;
  for (int i = 0; i < n; ++i)
    handles.push_back(ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "", "", RTSP_TRANSPORT_UDP, &OnRtsp, nullptr));
  Result res = Measure(seconds);
  for (int h : handles) ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
  ZQ_RTSP_CLINET_LIB_ReleaseLib();
  return res;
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

}  // namespace

int main(int argc, char** argv) {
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
  std::printf("stream: 1920x1080 H.264 25 fps over UDP, %d s per run\n", seconds);
  std::printf("%8s | %16s %12s | %16s %12s | %6s\n", "streams", "silvang ms/s/s", "fps/stream", "rtsp lib ms/s/s",
              "fps/stream", "ratio");
  for (int n : counts) {
    g_frames = 0;
    const Result s = RunSilvang(stream_port, n, seconds);
    const Result r = RunRtsp(rtsp_port, n, seconds);
    const double sp = s.cpu * 1000 / (n * seconds), rp = r.cpu * 1000 / (n * seconds);
    std::printf("%8d | %16.3f %12.1f | %16.3f %12.1f | %6.2f\n", n, sp, double(s.frames) / n / seconds, rp,
                double(r.frames) / n / seconds, rp > 0 ? sp / rp : 0.0);
    std::fflush(stdout);
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return 0;
}
