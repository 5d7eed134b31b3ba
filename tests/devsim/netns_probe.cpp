// Client side of the private-network test: searches the LAN, then drives the
// devices it found through the SDK. Exits 0 when every check holds.
//   netns_probe LOCAL_IP EXPECTED_DEVICES
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/net.h"

namespace {

int g_failures = 0;
// A failed check is counted and the run goes on, so one run can report several failures; main
// turns the count into the exit code.
void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

struct Found {
  std::string ip;
  uint16_t port = 0;
};

// Returns the value of the first name="..." in the text, or an empty string when there is none:
// PTZPort="8091" gives 8091. It is a plain text search, so a name that is the tail of a longer
// one, such as Port, would match inside PTZPort.
std::string AttributeOf(const std::string& text, const std::string& name) {
  size_t at = text.find(name + "=\"");
  if (at == std::string::npos) return {};
  at += name.size() + 2;
  return text.substr(at, text.find('"', at) - at);
}

// Guards g_events and g_answers, which the callbacks fill while main waits on them.
std::mutex g_mu;
std::condition_variable g_cv;
std::vector<std::pair<int, std::string>> g_events;  // (type, data) for every handle
std::map<int, std::string> g_answers;              // code -> text
std::thread::id g_main;
// Atomic because the callbacks set it before they take g_mu.
std::atomic<bool> g_on_main{false};

int OnStatus(int, int type, const char* data, void*) {
  if (std::this_thread::get_id() == g_main) g_on_main = true;
  std::lock_guard<std::mutex> lock(g_mu);
  // For type 23 data is not read as a string, and an empty one is stored.
  g_events.push_back({type, type == 23 ? std::string() : std::string(data)});
  g_cv.notify_all();
  return 0;
}
int OnAux(int, int code, const char* text, void*) {
  if (std::this_thread::get_id() == g_main) g_on_main = true;
  std::lock_guard<std::mutex> lock(g_mu);
  g_answers[code] = text;
  g_cv.notify_all();
  return 0;
}
// The predicate runs with g_mu held, so it may read the shared containers but must not lock the
// mutex again. Returns the predicate's last value, false after a timeout.
template <typename Pred>
bool WaitUntil(Pred pred, int ms) {
  std::unique_lock<std::mutex> lock(g_mu);
  return g_cv.wait_for(lock, std::chrono::milliseconds(ms), pred);
}
// With g_mu held.
size_t CountEvents(int type) {
  size_t n = 0;
  for (auto& e : g_events) n += e.first == type;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // Must be set before the callbacks are registered, since they compare their own thread with it.
  g_main = std::this_thread::get_id();
  auto local = zq::net::ParseIp(argv[1]);
  size_t expected = static_cast<size_t>(std::atoi(argv[2]));
  if (!local) return 2;

  // 1. Broadcast search: one reply per device.
  zq::net::Socket udp = zq::net::Socket::Udp();
  udp.SetBroadcast(true);
  udp.Bind(*local, 0);
  const std::string search =
      "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_MARVEX>\n<MESSAGE_HEADER\n"
      "Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\nMsg_code=\"1\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n</MESSAGE_BODY>\n"
      "</XML_MARVEX>";
  // Keyed by serial number, so a device that answers in several rounds counts once.
  std::map<std::string, Found> found;
  for (int round = 0; round < 5 && found.size() < expected; ++round) {
    udp.SendTo(search.data(), search.size(), {0xFFFFFFFFu, 3001});
    char buf[5121];
    int n;
    // Collects replies until 500 ms pass without one, then the outer loop searches again if
    // devices are still missing.
    while ((n = udp.RecvFrom(buf, sizeof buf - 1, nullptr, 500)) > 0) {
      std::string text(buf, static_cast<size_t>(n));
      if (AttributeOf(text, "Msg_code") != "3") continue;
      found[AttributeOf(text, "SerialNumber")] = {AttributeOf(text, "IPAddress"),
                                                  static_cast<uint16_t>(std::atoi(AttributeOf(text, "PTZPort").c_str()))};
    }
  }
  Check(found.size() == expected, "search found " + std::to_string(found.size()) + " devices");
  if (found.empty()) return 1;
  // The map is sorted, so this is the device with the lowest serial number.
  const Found dev = found.begin()->second;

  // 2. Logins.
  ZQ_NETSDK_IPC_Init();
  // Callbacks are in place before the first login, so its connected event cannot be missed.
  ZQ_NETSDK_IPC_SetStatusEventCallBack(OnStatus, nullptr);
  ZQ_NETSDK_IPC_SetAUXResponseCallBack(OnAux, nullptr);
  ZQ_NETSDK_IPC_SetAutoReconnect(0, 1);
  Check(ZQ_NETSDK_IPC_Login(dev.ip.c_str(), dev.port, "admin", "wrong", 0) < 0, "wrong password refused");
  int h = ZQ_NETSDK_IPC_Login(dev.ip.c_str(), dev.port, "admin", "870913", 0);
  Check(h > 0, "login with the right password");
  if (h <= 0) return 1;
  Check(WaitUntil([] { return CountEvents(ZQ_NETSDK_EVENT_CONNECTED) >= 1; }, 5000), "connected event");

  // 3. Set, then get.
  const std::string xml = "<Overlay Enable=\"1\" Transparency=\"0\" />";
  ZQ_NETSDK_IPC_SetDVRConfig(h, 525, 0, xml.c_str(), static_cast<int>(xml.size()));
  Check(WaitUntil([] { return g_answers.count(525) > 0; }, 5000), "set answered with code 525 (success)");
  ZQ_NETSDK_IPC_GetDVRConfig(h, 505, 0, "", 0, nullptr);
  Check(WaitUntil([&] { return g_answers.count(505) && g_answers[505] == xml; }, 5000), "get returns the same XML");

  // 4. Upgrade: rising progress to 100, then the device restarts and the login comes back.
  const char* fw = "netns_probe_firmware.bin";
  {
    std::ofstream out(fw, std::ios::binary);
    out << std::string(200000, 'F');
  }
  // Counted before the upgrade starts, so that the last wait needs a new connected event and is
  // not satisfied by the first login.
  const size_t connected_before = [] {
    std::lock_guard<std::mutex> lock(g_mu);  // the SDK's threads may still report
    return CountEvents(ZQ_NETSDK_EVENT_CONNECTED);
  }();
  Check(ZQ_NETSDK_IPC_Upgrade(h, fw) == 0, "upgrade started");
  std::vector<int> progress;
  for (int i = 0; i < 300; ++i) {
    int p = ZQ_NETSDK_IPC_GetUpgradeProgress(h);
    // Stores a value only when it differs from the last: polls of 0, 0, 40, 100 leave 0, 40, 100.
    // The check below can then demand a strict rise, and it also wants more than two values, so a
    // jump straight from 0 to 100 fails.
    if (progress.empty() || p != progress.back()) progress.push_back(p);
    if (p >= 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool rising = progress.size() > 2;
  for (size_t i = 1; i < progress.size(); ++i) rising = rising && progress[i] > progress[i - 1];
  Check(rising && progress.back() == 100, "upgrade progress rises to 100 (" + std::to_string(progress.size()) + " steps)");
  Check(WaitUntil([] { return CountEvents(ZQ_NETSDK_EVENT_DISCONNECTED) >= 1; }, 10000), "device restarts");
  Check(WaitUntil([&] { return CountEvents(ZQ_NETSDK_EVENT_CONNECTED) > connected_before; }, 15000),
        "login comes back by itself");
  // Checked last, after the login, answer, upgrade and reconnect callbacks have had their chance
  // to run.
  Check(!g_on_main, "callbacks ran on SDK threads");
  std::remove(fw);
  ZQ_NETSDK_IPC_LogoutAll();
  return g_failures == 0 ? 0 : 1;
}
