// Port numbers for the simulators that tests start on loopback at chosen
// ports: from 20000 up (the fault tests' simulators, restarted on their ports,
// keep below) and below the kernel's ephemeral range (32768 up), where an
// outgoing connection may already hold any port.
#pragma once
#include <cstdint>
#include <random>

namespace zq_test {

// A simulator's services (control, RTSP, web, discovery) lie this far apart.
constexpr uint16_t kServicePortStride = 1000;

// A first port for up to four services of up to 64 devices each.
inline uint16_t ListenPortBase(std::mt19937& rng) {
  return static_cast<uint16_t>(20000 + (rng() % 9600) / 16 * 16);
}

}  // namespace zq_test
