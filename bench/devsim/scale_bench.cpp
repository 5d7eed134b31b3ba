// Many devices in one simulator: start-up, one search answered by all, SDK
// logins to all of them and one request to each. Prints each figure with its
// ratio to the reference: Tollan's automatic search runs for about 7 s, and a
// simulator that takes longer than that for a step cannot stand in for a LAN
// of that many devices.
//   tools/in-private-net build/bin/devsim_scale_bench [devices]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "devsim/simulator.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/net.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

constexpr double kSearchWindowMs = 7000;

bool g_incomplete = false;

// "12.3 ms (0.002 x the 7 s search window)"; a step that not every device
// completed fails the benchmark.
void PrintStep(const char* what, int done, int of, double ms) {
  g_incomplete = g_incomplete || done < of;
  std::printf("%-22s %5d of %5d in %8.1f ms (%.3f x the 7 s search window; target: all, at most 1 x)\n", what, done, of,
              ms, ms / kSearchWindowMs);
}

std::atomic<int> g_answers{0};
int OnAux(int, int, const char*, void*) {
  ++g_answers;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int devices = argc > 1 ? std::atoi(argv[1]) : 1000;
  devsim::Options o;
  o.devices = devices;
  o.addresses = {"127.0.0.1"};
  o.rtsp = false;
  o.ptz_port = 20000;
  o.rtsp_port = 30000;
  o.web_port = 40000;
  o.discovery_port = 13001;
  auto t = Clock::now();
  devsim::Simulator sim(o);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "start failed: %s\n", error.c_str());
    return 1;
  }
  PrintStep("start of devices", devices, devices, Ms(t));

  zq::net::Socket udp = zq::net::Socket::Udp();
  udp.SetReceiveBuffer(8 << 20);
  udp.Bind(*zq::net::ParseIp("127.0.0.1"), 0);
  std::string search = devsim::BuildDiscoveryMessage(1, nullptr);
  t = Clock::now();
  udp.SendTo(search.data(), search.size(), {*zq::net::ParseIp("127.0.0.1"), o.discovery_port});
  int replies = 0;
  char buf[5121];
  while (replies < devices && udp.RecvFrom(buf, sizeof buf, nullptr, 2000) > 0) ++replies;
  PrintStep("search replies", replies, devices, Ms(t));

  ZQ_NETSDK_IPC_Init();
  ZQ_NETSDK_IPC_SetAUXResponseCallBack(OnAux, nullptr);
  std::vector<int> handles;
  t = Clock::now();
  for (int i = 0; i < devices; ++i) {
    devsim::DeviceSetup s = sim.Setup(static_cast<size_t>(i));
    int h = ZQ_NETSDK_IPC_Login("127.0.0.1", s.ptz_port, "admin", "870913", 0);
    if (h > 0) handles.push_back(h);
  }
  PrintStep("logins", static_cast<int>(handles.size()), devices, Ms(t));
  t = Clock::now();
  for (int h : handles) ZQ_NETSDK_IPC_GetDVRConfig(h, 504, 0, nullptr, 0, nullptr);
  while (g_answers < static_cast<int>(handles.size()) && Ms(t) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  PrintStep("one request to each", g_answers.load(), static_cast<int>(handles.size()), Ms(t));
  ZQ_NETSDK_IPC_LogoutAll();
  ZQ_NETSDK_IPC_Cleanup();
  sim.Stop();
  if (g_incomplete) std::fprintf(stderr, "devsim_scale_bench: not every device completed every step\n");
  return g_incomplete ? 1 : 0;
}
