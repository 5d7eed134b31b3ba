// Device simulator: plays any number of devices on a (private) network.
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devsim/boot_loader.h"
#include "devsim/options.h"
#include "devsim/rtsp/rtsp_server.h"
#include "devsim/simulator.h"
#include "devsim/stream/recording_server.h"
#include "devsim/stream/stream_server.h"
#include "platform/clock.h"
#include "platform/net.h"

namespace {

const uint64_t g_start_ms = zq::GetTickCount64();

// Each device streams through its own RTSP server, with the device's account,
// and (with --stream-port) through the platform's stream packet server on the
// port as far from the first stream port as its RTSP port is from the first.
class RtspStream : public devsim::StreamService {
 public:
  RtspStream(const devsim::DeviceSetup& s, const devsim::Options& o) : serial_(s.serial), server_(Options(s, o, this)) {
    server_.SetFault(o.rtsp_fault);
    if (o.stream_port) {
      packets_ = std::make_unique<devsim::StreamPacketServer>(devsim::StreamServerOptions{});
      port_offset_ = o.stream_port - o.rtsp_port;
    }
  }
  bool Start(uint32_t ip, uint16_t port) override {
    const std::string address = zq::net::IpToString(ip);
    if (packets_) {
      const auto p = static_cast<uint16_t>(port + port_offset_);
      if (!packets_->Start(address, p, p)) return false;
    }
    return server_.Start(address, port);
  }
  void Stop() override {
    server_.Stop();
    if (packets_) packets_->Stop();
  }
  devsim::StreamPacketServer* packets() { return packets_.get(); }

 private:
  static devsim::RtspServerOptions Options(const devsim::DeviceSetup& s, const devsim::Options& options,
                                           RtspStream* self) {
    devsim::RtspServerOptions o;
    o.user = s.account.user;
    o.password = s.account.password;
    o.sender_clock_offset_ms = options.sender_clock_offset_ms;
    if (options.rtsp_log) o.on_count = [self] { self->PrintCounts(); };
    return o;
  }
  // One line per event, with the seconds since the simulator started: a
  // client's retries can be timed from outside.
  void PrintCounts() {
    std::printf("devsim: %s rtsp connections %d describes %d at %.3f s\n", serial_.c_str(), server_.connections(),
                server_.describe_requests(), static_cast<double>(zq::GetTickCount64() - g_start_ms) / 1000.0);
    std::fflush(stdout);
  }
  std::string serial_;
  devsim::RtspServer server_;
  std::unique_ptr<devsim::StreamPacketServer> packets_;
  int port_offset_ = 0;
};

// Tells whoever started the simulator that every device is up.
void SayReady(const devsim::Options& options) {
  if (options.ready_file.empty()) return;
  if (std::FILE* f = std::fopen(options.ready_file.c_str(), "w")) {
    std::fclose(f);
  } else {
    std::fprintf(stderr, "devsim: cannot make %s\n", options.ready_file.c_str());
  }
}

// Devices in their boot loader, each on its own thread, reporting on stdout; they
// stay until a stop signal comes.
int RunBootLoaders(const devsim::Options& options, sigset_t* stop_signals) {
  std::mutex out_mu;
  auto report = [&out_mu](const std::string& line) {
    std::lock_guard<std::mutex> lock(out_mu);
    std::printf("devsim: boot %s\n", line.c_str());
    std::fflush(stdout);
  };
  std::vector<std::unique_ptr<zq::WorkerThread>> threads;
  for (const devsim::DeviceSetup& s : devsim::MakeSetups(options)) {
    if (s.ip == 0) {
      std::fprintf(stderr, "devsim: no address to send from\n");
      return 1;
    }
    devsim::BootLoaderSetup b;
    b.uuid = s.serial;
    b.dev_type = s.device_type;
    b.ip = s.ip;
    b.server_port = options.boot_port;
    b.source_port = options.boot_source_port;
    b.tftp_port = options.tftp_port;
    b.step_ms = options.boot_step_ms;
    threads.push_back(std::make_unique<zq::WorkerThread>());
    threads.back()->Start("devsim-boot",
                          [b, report](const zq::StopToken& stop) { devsim::RunBootLoader(b, stop, report); });
  }
  SayReady(options);
  int sig = 0;
  sigwait(stop_signals, &sig);
  for (auto& t : threads) t->Stop(5000);
  return 0;
}

// The recording server: its recordings' media come from the stream packet
// server of the first device, whose holes it waits for.
std::unique_ptr<devsim::RecordingServer> StartRecordingServer(const devsim::Options& o, uint32_t ip,
                                                              devsim::StreamPacketServer* packets, std::string* error) {
  if (!packets) return *error = "--recording-port needs --stream-port", nullptr;
  devsim::RecordingServerOptions r;
  for (const auto& h : o.recordings) r.recordings.push_back({h.name, h.path, h.device, h.start});
  r.stream_ip = ip;
  r.stream_port = packets->udp_port();
  r.hole_seen = [packets](uint32_t instance) {
    for (const auto& h : packets->hole_requests())
      if (h.vss && h.instance == instance) return true;
    return false;
  };
  r.stream_stamp = [packets] {
    const int fps = packets->video_clip().options.fps > 0 ? packets->video_clip().options.fps : 25;
    return devsim::StreamServerOptions{}.first_timestamp +
           static_cast<uint32_t>(packets->video_frames_sent() * 1000 / fps);
  };
  auto server = std::make_unique<devsim::RecordingServer>(r);
  if (!server->Start(ip, o.recording_port)) return *error = "recording server did not start", nullptr;
  return server;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(devsim::Usage().c_str(), stdout);
      return 0;
    }
  }
  devsim::Options options;
  std::string error;
  if (!devsim::ParseOptions(args, &options, &error)) {
    std::fprintf(stderr, "devsim: %s\n%s", error.c_str(), devsim::Usage().c_str());
    return 2;
  }
  // Block the stop signals before any thread starts, then wait for one here.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (options.boot_loader) return RunBootLoaders(options, &stop_signals);
  devsim::Simulator sim(options);
  std::vector<RtspStream*> streams;  // in device order; each lives as long as its device
  sim.SetStreamServiceFactory([&options, &streams](const devsim::DeviceSetup& s) {
    auto stream = std::make_unique<RtspStream>(s, options);
    streams.push_back(stream.get());
    return stream;
  });
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "devsim: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<devsim::RecordingServer> recordings;
  if (options.recording_port) {
    recordings =
        StartRecordingServer(options, sim.Setup(0).ip, streams.empty() ? nullptr : streams[0]->packets(), &error);
    if (!recordings) {
      std::fprintf(stderr, "devsim: %s\n", error.c_str());
      sim.Stop();
      return 1;
    }
    std::printf("devsim: recording server %s:%u, %zu recordings\n", zq::net::IpToString(sim.Setup(0).ip).c_str(),
                recordings->port(), options.recordings.size());
  }
  for (size_t i = 0; i < sim.size() && i < 4; ++i) {
    devsim::DeviceSetup s = sim.Setup(i);
    std::printf("devsim: %s %s control %u rtsp %u\n", s.serial.c_str(), zq::net::IpToString(s.ip).c_str(), s.ptz_port,
                s.rtsp_port);
  }
  if (sim.size() > 4) std::printf("devsim: ... %zu devices in all\n", sim.size());
  std::fflush(stdout);
  SayReady(options);
  int sig = 0;
  sigwait(&stop_signals, &sig);
  recordings.reset();
  sim.Stop();
  return 0;
}
