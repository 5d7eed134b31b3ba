// The simulator as a program of its own (one device on 127.0.0.1), so that a
// test can kill it without a word to anyone and start it again on the same ports.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/process.h"
#include "tests/common/wait_for.h"

namespace zq_test {

class DevsimProgram {
 public:
  DevsimProgram() = default;
  DevsimProgram(const DevsimProgram&) = delete;
  DevsimProgram& operator=(const DevsimProgram&) = delete;
  ~DevsimProgram() { Kill(); }

  // Starts it at a free port base; false when it does not serve RTSP in time.
  bool Start() {
    static std::mt19937 rng(static_cast<unsigned>(getpid()) * 7901u);
    for (int attempt = 0; attempt < 10; ++attempt) {
      // Every port below the ephemeral range (32768 up), so no outgoing connection takes one
      // between a kill and the restart, and below the other tests' simulators (20000 up).
      auto base = static_cast<uint16_t>(8000 + (rng() % 4000) / 16 * 16);
      rtsp_port_ = static_cast<uint16_t>(base + 4000);
      args_ = {DEVSIM_PATH,   "--devices",
               "1",           "--address",
               "127.0.0.1",   "--no-discovery",
               "--ptz-port",  std::to_string(base),
               "--rtsp-port", std::to_string(rtsp_port_),
               "--web-port",  std::to_string(base + 8000)};
      if (Restart()) return true;
      Kill();
    }
    return false;
  }
  // Starts it again on the same ports; true once its RTSP server accepts connections.
  bool Restart() {
    pid_ = zq::StartProgram(args_, "/");
    if (pid_ <= 0) return false;
    return WaitFor([&] { return Answers() || !zq::ProgramRunning(pid_); }, 20000) && Answers();
  }
  // SIGKILL: no TEARDOWN, no RTCP BYE; the kernel closes its sockets.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    zq::EndProgram(pid_, 0);  // reaps it
    pid_ = -1;
  }
  bool Answers() const {
    zq::net::Socket s = zq::net::Socket::Tcp();
    return s.valid() && s.Connect({*zq::net::ParseIp("127.0.0.1"), rtsp_port_}, 500);
  }
  uint16_t rtsp_port() const { return rtsp_port_; }
  pid_t pid() const { return pid_; }

 private:
  std::vector<std::string> args_;
  uint16_t rtsp_port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zq_test
