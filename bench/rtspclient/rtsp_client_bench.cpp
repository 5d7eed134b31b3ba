// CPU time per stream-second of N concurrent sessions: ZqRtspClientLib beside
// libavformat's RTSP client (what "ffmpeg -rtsp_transport tcp -i URL -c copy
// -f null -" runs, without the null muxer), both pulling the simulator's
// 1280x720 H.264 + G.711 stream over TCP from a server in a child process.
// Target: the library at most 0.5 x libavformat's CPU at every count.
// usage: rtsp_client_bench [seconds per run] [session counts...]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "devsim/rtsp/rtsp_server.h"
#include "rtspclient/ZqRtspClientLib.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

std::atomic<long> g_frames{0};

// Sessions given to the connections to settle before the measured window.
int SettleSeconds(int sessions) { return 1 + sessions / 64; }

// Hundreds of sessions need more descriptors than the usual soft limit of
// 1024 (the server in the child inherits the raised limit).
void RaiseDescriptorLimit() {
  rlimit l{};
  if (getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
    l.rlim_cur = l.rlim_max;
    setrlimit(RLIMIT_NOFILE, &l);
  }
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int OnData(LONG, int kind, unsigned char*, int, RTSP_FRAME_INFO*) {
  if (kind == RTSP_DATA_VIDEO) g_frames.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

struct Result {
  double cpu = 0;
  long frames = 0;
  int sessions_streaming = 0;
};

Result RunLibrary(const std::string& url, int n, int seconds) {
  ZQ_RTSP_CLINET_LIB_InitLib();
  std::vector<int> handles;
  g_frames = 0;
  for (int i = 0; i < n; ++i)
    handles.push_back(ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "", "", 1, &OnData, nullptr));
  std::this_thread::sleep_for(std::chrono::seconds(SettleSeconds(n)));  // connections settle
  long f0 = g_frames;
  double c0 = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Result r{CpuSeconds() - c0, g_frames - f0, 0};
  for (int h : handles) ZQ_RTSP_CLINET_LIB_StopRealPlay(h);
  ZQ_RTSP_CLINET_LIB_ReleaseLib();
  return r;
}

Result RunLibavformat(const std::string& url, int n, int seconds) {
  std::atomic<bool> stop{false};
  std::atomic<bool> measuring{false};
  std::atomic<long> frames{0};
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&] {
      AVFormatContext* fmt = nullptr;
      AVDictionary* opts = nullptr;
      av_dict_set(&opts, "rtsp_transport", "tcp", 0);
      if (avformat_open_input(&fmt, url.c_str(), nullptr, &opts) != 0) {
        av_dict_free(&opts);
        return;
      }
      av_dict_free(&opts);
      ++opened;
      AVPacket* pkt = av_packet_alloc();
      while (!stop && av_read_frame(fmt, pkt) >= 0) {
        if (measuring && fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++frames;
        av_packet_unref(pkt);
      }
      av_packet_free(&pkt);
      avformat_close_input(&fmt);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(SettleSeconds(n)));
  double c0 = CpuSeconds();
  measuring = true;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  measuring = false;
  Result r{CpuSeconds() - c0, frames, opened};
  stop = true;
  for (auto& t : threads) t.join();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 16, 64, 256};
  const uint16_t port = 18554;
  RaiseDescriptorLimit();

  int ready[2];
  if (pipe(ready) != 0) return 1;
  pid_t child = fork();
  if (child == 0) {
    devsim::RtspServerOptions o;
    o.audio = devsim::AudioCodecKind::kPcma;
    devsim::RtspServer server(o);
    char ok = server.Start("127.0.0.1", port) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();  // until the parent ends us
    _exit(0);
  }
  char ok = 0;
  if (read(ready[0], &ok, 1) != 1 || ok != 'y') {
    std::fprintf(stderr, "server did not start (run inside tools/in-private-net)\n");
    return 1;
  }
  av_log_set_level(AV_LOG_QUIET);
  avformat_network_init();
  std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/mpeg4";
  std::printf("stream: 1280x720 H.264 25 fps + PCMA, RTP over RTSP/TCP, %d s per run\n", seconds);
  std::printf("%8s | %14s %12s | %14s %12s %8s | %6s %s\n", "sessions", "lib cpu ms/s/s", "lib fps/sess",
              "lavf cpu ms/s/s", "lavf fps/sess", "lavf ok", "ratio", "(target 0.5 or less)");
  int status = 0;
  for (int n : counts) {
    Result lib = RunLibrary(url, n, seconds);
    Result lavf = RunLibavformat(url, n, seconds);
    if (lib.frames == 0 || lavf.frames == 0) {
      std::fprintf(stderr, "rtsp_client_bench: %d sessions: no frames reached %s: no figures\n", n,
                   lib.frames == 0 ? "the library" : "libavformat");
      status = 1;
      break;
    }
    double lib_per = lib.cpu * 1000 / (n * seconds), lavf_per = lavf.cpu * 1000 / (n * seconds);
    const double ratio = lavf_per > 0 ? lib_per / lavf_per : 0.0;
    std::printf("%8d | %14.3f %12.1f | %14.3f %12.1f %8d | %6.2f %s\n", n, lib_per,
                static_cast<double>(lib.frames) / n / seconds, lavf_per, static_cast<double>(lavf.frames) / n / seconds,
                lavf.sessions_streaming, ratio, ratio > 0 && ratio <= 0.5 ? "holds" : "MISSED");
    std::fflush(stdout);
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return status;
}
