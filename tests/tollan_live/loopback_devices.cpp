/*
 * Starts simulated devices on loopback, moving to new ports until every device's stream listens.
 * The simulator owns the streams its factory makes; Devices keeps plain pointers to them, so tests
 * can reach each server while the simulator lives.
 */
#include "loopback_devices.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

#include "platform/net.h"
#include "tests/common/listen_ports.h"

namespace tollan::testing {

bool TestStream::Start(uint32_t ip, uint16_t port) {
  bool ok = server.Start(zq::net::IpToString(ip), port);
  // Stays true once a start has succeeded, even if a later restart fails.
  started = started || ok;
  if (ok) {
    last_start_ms.store(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    ++starts;
  }
  return ok;
}

// Never returns null: after 30 failed attempts sim is still empty, which callers must check.
std::unique_ptr<Devices> StartDevices(int count, const StreamTuning& tune) {
  auto d = std::make_unique<Devices>();
  // Seeded by process id, so test processes running side by side draw different ports.
  static std::mt19937 rng(static_cast<unsigned>(getpid()) * 104729u);
  Devices* devices = d.get();
  for (int attempt = 0; attempt < 30 && !d->sim; ++attempt) {
    devsim::Options o;
    o.devices = count;
    o.addresses = {"127.0.0.1"};
    o.discovery = false;
    const uint16_t base = zq_test::ListenPortBase(rng), step = zq_test::kServicePortStride;
    o.ptz_port = base;
    o.rtsp_port = static_cast<uint16_t>(base + step);
    o.web_port = static_cast<uint16_t>(base + 2 * step);
    // Drops pointers to streams that died with the previous attempt's simulator.
    d->streams.clear();
    auto sim = std::make_unique<devsim::Simulator>(o);
    sim->SetStreamServiceFactory([devices, tune](const devsim::DeviceSetup& s) {
      devsim::RtspServerOptions options;
      options.user = s.account.user;
      options.password = s.account.password;
      // Runs after the account is filled in, so a test's tuning can override it.
      if (tune) tune(s, &options);
      auto stream = std::make_unique<TestStream>(options);
      devices->streams.push_back(stream.get());
      return stream;
    });
    std::string error;
    // The simulator carries on without a stream whose port is taken: try other ports then.
    if (sim->Start(&error) && d->streams.size() == static_cast<size_t>(count) &&
        std::all_of(d->streams.begin(), d->streams.end(), [](const TestStream* t) { return t->started; })) {
      d->sim = std::move(sim);
      d->rtsp_port = o.rtsp_port;
    }
  }
  return d;
}

}  // namespace tollan::testing
