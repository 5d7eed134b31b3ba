// Process CPU of the live view while N cells play 640x360 25 fps sub streams
// from the device simulator (a separate process, so its work is not counted).
// Prints, per N: CPU in percent of one core, frames presented and painted per
// cell and second, and beside it the reference measured in the same run:
// libavcodec decoding the simulator's clip and libswscale scaling each picture
// to the cell's size, for N streams at 25 frames/s.
// Usage: tollan_live_bench [seconds per run] [N...]
#include <sys/resource.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "bench/common/decode_timing.h"
#include "devsim/rtsp/clip_encoder.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/dialog.h"
#include "platform/ui/video_panel.h"
#include "player/ZqPlayer.h"
#include "rtspclient/ZqRtspClientLib.h"
#include "tollan/base/resource_ids.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/preview_sessions.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/settings/save_param.h"

namespace {

using namespace tollan;

constexpr int kTemplate = 64951;
const zq::ui::ControlSpec kControls[] = {
    {IDC_CHECK_AUDIO, zq::ui::Kind::CheckBox, {4, 4, 60, 20}, zq::ui::WS_VISIBLE | zq::ui::BS_AUTOCHECKBOX, L"sound"},
};
const zq::ui::TemplateRegistrar kRegistrar({kTemplate, L"bench", 100, 40, kControls});

class BenchDialog : public zq::ui::Dialog {
 public:
  BenchDialog() : zq::ui::Dialog(kTemplate) { CreateModeless(); }
};

std::vector<DeviceRowStruct> MakeRows(int devices, uint16_t rtsp_port) {
  std::vector<DeviceRowStruct> rows;
  for (int i = 0; i < devices; ++i) {
    DeviceRowStruct row{};
    std::snprintf(row.Entry.SerialNumber, 32, "SIM%08d", i + 1);
    std::snprintf(row.Entry.DeviceType, 32, "NVS-IPC-S200");
    std::snprintf(row.Entry.LANConfig.IPAddress, 64, "127.0.0.1");
    row.Entry.StreamAccess.VideoPort = rtsp_port + i;
    row.Online = 1;
    std::snprintf(row.DevVersion, 128, "V5");
    rows.push_back(row);
  }
  return rows;
}

class BenchHost : public PreviewHost {
 public:
  BenchHost() : settings(zq::PrivateTempFolder() + "/bench_cfg.xml", L"/tmp", "/nonexistent") {
    settings.m_strDefaultUser = L"admin";
    settings.m_strDefaultPassword = L"870913";
  }
  zq::ui::Dialog& MainDialog() override { return dialog; }
  int RowCount() override { return static_cast<int>(rows.size()); }
  DeviceRowStruct* RowRecord(int row) override {
    return row >= 0 && row < RowCount() ? &rows[static_cast<size_t>(row)] : nullptr;
  }
  int FirstSelectedRow() override { return 0; }
  void SetRowBkColor(int, COLORREF) override {}
  CSaveParam& Settings() override { return settings; }

  BenchDialog dialog;
  CSaveParam settings;
  std::vector<DeviceRowStruct> rows;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of another process (user + system) from /proc.
double ProcessCpuSeconds(pid_t pid) {
  std::string stat;
  if (!zq::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", &stat)) return 0;
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long utime = 0, stime = 0;
  // Fields after the name: state(3) ... utime(14) stime(15).
  std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds per thread name of this process.
std::map<std::string, double> ThreadCpu() {
  std::map<std::string, double> out;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string comm, stat;
    if (!zq::ReadWholeFile(base + "/comm", &comm) || !zq::ReadWholeFile(base + "/stat", &stat)) continue;
    while (!comm.empty() && (comm.back() == '\n' || isdigit(static_cast<unsigned char>(comm.back())))) comm.pop_back();
    size_t close = stat.rfind(')');
    unsigned long utime = 0, stime = 0;
    if (close != std::string::npos)
      std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    out[comm] += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  closedir(dir);
  return out;
}

// The simulator runs as the child of a timeout wrapper: CPU of the wrapper's children.
double ChildCpuSeconds(pid_t wrapper) {
  std::string children;
  zq::ReadWholeFile("/proc/" + std::to_string(wrapper) + "/task/" + std::to_string(wrapper) + "/children", &children);
  double sum = 0;
  for (const char* p = children.c_str(); *p;) {
    char* end = nullptr;
    long pid = std::strtol(p, &end, 10);
    if (end == p) break;
    sum += ProcessCpuSeconds(static_cast<pid_t>(pid));
    p = end;
  }
  return sum;
}

// CPU seconds per picture of FFmpeg's own decode of the simulator's sub-stream
// clip plus one libswscale conversion to a BGRA picture of the cell's size.
double ReferenceSecondsPerPicture(const devsim::VideoClip& clip, wxSize cell) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  std::vector<uint8_t> bgra(static_cast<size_t>(cell.x) * cell.y * 4);
  std::vector<std::vector<uint8_t>> padded;
  for (const auto& f : clip.frames) {
    padded.push_back(f.data);  // key frames carry their parameter sets
    padded.back().resize(padded.back().size() + AV_INPUT_BUFFER_PADDING_SIZE);
  }
  constexpr int kLoops = 20;  // 1000 pictures: 40 s of one stream
  int pictures = 0;
  double cpu0 = 0;
  for (int loop = 0; loop <= kLoops; ++loop) {
    if (loop == 1) {  // the first loop sets up the pools
      cpu0 = zq_bench::CallerCpuMs() / 1000.0;
      pictures = 0;
    }
    for (size_t i = 0; i < padded.size(); ++i) {
      pkt->data = padded[i].data();
      pkt->size = static_cast<int>(padded[i].size() - AV_INPUT_BUFFER_PADDING_SIZE);
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) {
        sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), cell.x, cell.y,
                                   AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {bgra.data()};
        int dst_stride[4] = {cell.x * 4};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
        av_frame_unref(frame);
        ++pictures;
      }
    }
  }
  double seconds = zq_bench::CallerCpuMs() / 1000.0 - cpu0;
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return pictures ? seconds / pictures : 0;
}

// Runs the event loop for ms, blocking between events as the program's own
// loop does (a polling loop here would be counted as the live view's cost).
void Pump(int ms) {
  wxGUIEventLoop loop;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
  timer.StartOnce(ms);
  loop.Run();
}

struct Counts {
  long presents = 0;
  long painted = 0;
};

// One grid for every run, as the program keeps its 64 players for its whole life.
// False, with the reason on stderr and no figures, when the previews did not play.
bool Run(CPreviewSessions& sessions, int n, int seconds, pid_t sim, const devsim::VideoClip& clip) {
  int side = n <= 16 ? 4 : 5;
  sessions.OnWindowSplit(side == 4 ? ID_WINDOW_16 : ID_WINDOW_25);
  sessions.OnPreviewAll();
  Pump(3000);  // connect, first key frames, decoders set up

  auto count = [&] {
    Counts c;
    for (int i = 0; i < n; ++i) {
      CVideoPanel* panel = sessions.Grid()->Cell(i)->VideoChild();
      c.presents += panel->PresentCount();
      c.painted += panel->HasPicture();
    }
    return c;
  };
  Counts start = count();
  double cpu0 = CpuSeconds();
  double sim0 = ChildCpuSeconds(sim);
  std::map<std::string, double> threads0 = ThreadCpu();
  wxLongLong t0 = wxGetLocalTimeMillis();
  Pump(seconds * 1000);
  double wall = (wxGetLocalTimeMillis() - t0).ToDouble() / 1000.0;
  double cpu = CpuSeconds() - cpu0;
  double sim_cpu = ChildCpuSeconds(sim) - sim0;
  Counts end = count();
  if (end.painted < n || end.presents <= start.presents) {
    std::fprintf(stderr,
                 "tollan_live_bench: %d previews did not play (%ld of %d cells painted, %ld pictures presented): "
                 "no figures\n",
                 n, end.painted, n, end.presents - start.presents);
    sessions.StopAllPreview();
    return false;
  }
  wxSize cell = sessions.Grid()->Cell(0)->VideoChild()->GetClientSize();
  std::printf("%2d previews (%dx%d grid, cells %dx%d): live view %.1f%% of one core, %.1f frames/s presented per cell, "
              "%ld/%d cells painted; simulator %.1f%%\n",
              n, side, side, cell.x, cell.y, 100.0 * cpu / wall,
              n ? static_cast<double>(end.presents - start.presents) / wall / n : 0.0, end.painted, n, 100.0 * sim_cpu / wall);
  if (getenv("LIVE_BENCH_THREADS")) {
    std::map<std::string, double> threads1 = ThreadCpu();
    for (auto& [name, sec] : threads1) {
      double used = sec - threads0[name];
      if (used / wall > 0.01) std::printf("    thread %-16s %.1f%%\n", name.c_str(), 100.0 * used / wall);
    }
  }
  if (n > 0) {
    double reference = 100.0 * ReferenceSecondsPerPicture(clip, cell) * 25.0 * n;
    std::printf("    reference: FFmpeg decode + scale to %dx%d of %d streams at 25 frames/s: %.1f%% of one core; "
                "live view / reference %.2f x\n",
                cell.x, cell.y, n, reference, reference > 0 ? 100.0 * cpu / wall / reference : 0.0);
  }
  std::fflush(stdout);
  sessions.StopAllPreview();
  Pump(200);
  return true;
}

bool Answers(uint16_t port) {
  zq::net::Socket s = zq::net::Socket::Tcp();
  return s.valid() && s.Connect({*zq::net::ParseIp("127.0.0.1"), port}, 500);
}

// The simulator with devices RTSP servers from *rtsp_port on, under timeout so
// that it cannot outlive a bench that crashed; its pid once every server
// answers, else -1 with the reason on stderr. Its ports lie below the kernel's
// ephemeral range (32768 up), where an outgoing connection may hold any port.
pid_t StartSimulator(int devices, uint16_t* rtsp_port) {
  const std::string ready = zq::PrivateTempFolder() + "/live_bench_ready";
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto base = static_cast<uint16_t>(20000 + (getpid() + attempt * 97) % 600 * 16);
    *rtsp_port = static_cast<uint16_t>(base + 1000);
    std::remove(ready.c_str());
    pid_t sim = zq::StartProgram({"timeout", "600", zq::ProgramFolder() + "/devsim", "--devices",
                                  std::to_string(devices), "--address", "127.0.0.1", "--no-discovery", "--ptz-port",
                                  std::to_string(base), "--rtsp-port", std::to_string(*rtsp_port), "--web-port",
                                  std::to_string(base + 2000), "--ready-file", ready},
                                 zq::ProgramFolder());
    if (sim <= 0) break;
    for (int i = 0; i < 600 && zq::ProgramRunning(sim) && !zq::PathExists(ready); ++i) wxMilliSleep(50);
    int answering = 0;
    while (answering < devices && zq::ProgramRunning(sim) && Answers(static_cast<uint16_t>(*rtsp_port + answering)))
      ++answering;
    if (answering == devices) return sim;
    std::fprintf(stderr, "tollan_live_bench: the simulator on ports %u+ %s; trying others\n", base,
                 zq::ProgramRunning(sim) ? "serves not every stream" : "did not start");
    zq::EndProgram(sim);
  }
  std::fprintf(stderr, "tollan_live_bench: no simulator to measure with: no figures\n");
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {16, 25};
  // n = 0 measures the idle grid (64 cells, each with its player).
  int most = 0;
  for (int n : counts) most = std::max(most, n);

  wxApp::SetInstance(new wxApp);
  int wx_argc = 1;  // the numbers are ours, not wx's options
  if (!wxEntryStart(wx_argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  uint16_t rtsp_port = 0;
  pid_t sim = StartSimulator(std::max(most, 1), &rtsp_port);
  if (sim <= 0) return 1;
  // The clip the simulator serves on its sub streams (its defaults).
  std::optional<devsim::VideoClip> clip = devsim::EncodeVideoClip(devsim::VideoClipOptions{});
  if (!clip) {
    std::fprintf(stderr, "cannot encode the reference clip\n");
    return 1;
  }
  ZQ_PLAYER_Init();
  ZQ_RTSP_CLINET_LIB_InitLib();
  int status = 0;
  std::printf("live view CPU, %d s per run, %ld cores on this machine\n", seconds, sysconf(_SC_NPROCESSORS_ONLN));
  {
    BenchHost host;
    CPreviewSessions sessions(host);
    sessions.Create();
    sessions.VideoWindow()->SetClientSize(1280, 720);
    for (int n : counts) {
      host.rows = MakeRows(n, rtsp_port);  // only n devices are listed
      if (!Run(sessions, n, seconds, sim, *clip)) {
        status = 1;
        break;
      }
    }
    sessions.VideoWindow()->Hide();
  }
  Pump(200);  // windows closed by the sessions go before the main dialog
  ZQ_RTSP_CLINET_LIB_ReleaseLib();
  ZQ_PLAYER_ReleaseAll();
  zq::EndProgram(sim);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}
