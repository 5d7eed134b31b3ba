// Time from the start of a search to every device listed, logged in and online,
// with one simulator playing many devices on another host of a private network.
// Each figure is printed with its ratio to the reference: the automatic search
// that Tollan runs for about 7 s after its start.
//   tools/in-private-net xvfb-run -a build/bin/tollan_discovery_bench [devices] [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/net.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/main_window/tollan_dlg.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSearchWindow = 7.0;  // the automatic search after the start

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

int LoggedIn(tollan::CTollanDlg& dlg) {
  int n = 0;
  for (int row = 0; row < dlg.RowCount(); ++row) {
    const tollan::DeviceRowStruct* record = dlg.GetRowRecord(row);
    if (record != nullptr && record->LoginHandle > 0) ++n;
  }
  return n;
}

// Waits until the simulator's last device accepts connections.
bool SimulatorReady(const std::string& ip, int devices) {
  auto address = zq::net::ParseIp(ip);
  uint16_t last_port = static_cast<uint16_t>(8091 + devices - 1);
  return e2e::PumpUntil(
      [&] {
        zq::net::Socket s = zq::net::Socket::Tcp();
        return s.Connect({*address, last_port}, 200);
      },
      30000);
}

}  // namespace

int main(int argc, char** argv) {
  int devices = argc > 1 ? std::atoi(argv[1]) : 1000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string why = e2e::WhyUnavailable();
  if (!why.empty()) {
    std::fprintf(stderr, "tollan_discovery_bench: %s\n", why.c_str());
    return 77;
  }
  if (!e2e::StartUi()) return 1;
  e2e::PrivateNet net(2, 78);
  if (!net.ok()) {
    std::fprintf(stderr, "tollan_discovery_bench: cannot make network namespaces\n");
    return 77;
  }
  e2e::Devsim sim(net, 2,
                  {"--devices", std::to_string(devices), "--address", net.HostAddress(2), "--no-rtsp", "--type",
                   "NVS-IPC-S200,DVS-B4,NVR-N8,DEC-D1"});
  if (!net.Enter(1) || !SimulatorReady(net.HostAddress(2), devices)) {
    std::fprintf(stderr, "tollan_discovery_bench: the simulator did not start\n");
    return 1;
  }
  std::printf("devices %d\n", devices);
  int status = 0;
  for (int run = 1; run <= runs; ++run) {
    Clock::time_point start = Clock::now();
    auto dlg = e2e::OpenMainWindow();  // the first search starts during the window's start-up
    Clock::time_point listed{}, logged{}, online{};
    int rows_seen = 0;
    std::string steps;
    bool done = e2e::PumpUntil(
        [&] {
          Clock::time_point now = Clock::now();
          if (dlg->RowCount() != rows_seen) {
            rows_seen = dlg->RowCount();
            steps += " " + std::to_string(rows_seen) + "@" + std::to_string(Seconds(start, now)).substr(0, 5);
          }
          if (listed == Clock::time_point{} && dlg->RowCount() >= devices) listed = now;
          if (logged == Clock::time_point{} && LoggedIn(*dlg) >= devices) logged = now;
          if (online == Clock::time_point{} && e2e::OnlineRows(*dlg) >= devices) online = now;
          return online != Clock::time_point{} && logged != Clock::time_point{};
        },
        60000);
    if (!done) {
      std::printf("run %d: incomplete after 60 s: %d rows, %d logged in, %d online\n", run, dlg->RowCount(),
                  LoggedIn(*dlg), e2e::OnlineRows(*dlg));
      // Listing does not wait for the logins: say when it was whole.
      if (listed != Clock::time_point{})
        std::printf("  %d rows listed %.3f s (%.2f x) the 7 s search\n", devices, Seconds(start, listed),
                    Seconds(start, listed) / kSearchWindow);
      std::printf("  rows over time:%s\n", steps.c_str());
      status = 1;
    } else {
      std::printf(
          "run %d: %d rows listed %.3f s (%.2f x), %d logins done %.3f s (%.2f x), all online %.3f s (%.2f x) "
          "the 7 s search\n",
          run, devices, Seconds(start, listed), Seconds(start, listed) / kSearchWindow, devices, Seconds(start, logged),
          Seconds(start, logged) / kSearchWindow, Seconds(start, online), Seconds(start, online) / kSearchWindow);
      std::printf("  rows over time:%s\n", steps.c_str());
    }
    std::fflush(stdout);
    e2e::CloseMainWindow(std::move(dlg));
  }
  return status;
}
