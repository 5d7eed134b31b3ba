// Simulated devices on loopback whose RTSP servers run in the test process, so
// tests reach each device's server (its clips, faults, restarts).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devsim/rtsp/rtsp_server.h"
#include "devsim/simulator.h"

namespace tollan::testing {

// One device's stream, served by its own server.
class TestStream : public devsim::StreamService {
 public:
  explicit TestStream(devsim::RtspServerOptions options) : server(std::move(options)) {}
  bool Start(uint32_t ip, uint16_t port) override;
  void Stop() override { server.Stop(); }
  devsim::RtspServer server;
  bool started = false;  // its first Start succeeded
  // Successful starts, and the steady-clock time (ms) of the latest: a reboot starts it again.
  std::atomic<int> starts{0};
  std::atomic<int64_t> last_start_ms{0};
};

struct Devices {
  std::unique_ptr<devsim::Simulator> sim;
  std::vector<TestStream*> streams;  // owned by the simulator, in device order
  uint16_t rtsp_port = 0;            // of the first device; the others follow
};

// count devices on 127.0.0.1 at free ports (every stream server listening), no discovery. Each server gets the
// device's account and whatever tune() changes for its device; sim is null when
// they cannot start.
using StreamTuning = std::function<void(const devsim::DeviceSetup&, devsim::RtspServerOptions*)>;
std::unique_ptr<Devices> StartDevices(int count, const StreamTuning& tune = {});

}  // namespace tollan::testing
