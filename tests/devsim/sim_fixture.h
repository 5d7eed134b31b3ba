// Starts an in-process simulator on loopback with ports nobody else uses.
#pragma once
#include <unistd.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "devsim/simulator.h"
#include "tests/common/listen_ports.h"

namespace devsim_test {

inline devsim::Options LoopbackOptions(int devices) {
  devsim::Options o;
  o.devices = devices;
  o.addresses = {"127.0.0.1"};
  o.reboot_ms = 300;
  o.flash_step_ms = 30;
  o.rtsp = false;
  return o;
}

// The discovery port StartSim gives a simulator whose first device has this control port.
inline uint16_t DiscoveryPortAfter(uint16_t first_ptz_port) {
  return static_cast<uint16_t>(first_ptz_port + 3 * zq_test::kServicePortStride);
}

// Tries random port bases until every listener binds; prepare sets up each
// simulator before it starts.
inline std::unique_ptr<devsim::Simulator> StartSim(devsim::Options o,
                                                   const std::function<void(devsim::Simulator&)>& prepare = {}) {
  static std::mt19937 rng(static_cast<unsigned>(getpid()) * 7919u);
  for (int attempt = 0; attempt < 30; ++attempt) {
    const uint16_t base = zq_test::ListenPortBase(rng), step = zq_test::kServicePortStride;
    o.ptz_port = base;
    o.rtsp_port = static_cast<uint16_t>(base + step);
    o.web_port = static_cast<uint16_t>(base + 2 * step);
    o.discovery_port = DiscoveryPortAfter(base);
    auto sim = std::make_unique<devsim::Simulator>(o);
    if (prepare) prepare(*sim);
    std::string error;
    if (sim->Start(&error)) return sim;
  }
  return nullptr;
}

}  // namespace devsim_test
