// A tiny network probe for the private-network tests.
//
//   net_probe send BIND_IP DEVICE DEST_IP PORT TEXT   broadcast-capable send from BIND_IP on DEVICE
//   net_probe recv PORT TIMEOUT_MS READY_FILE          bind 0.0.0.0:PORT, write READY_FILE once bound,
//                                                      print "<sender ip> <text>" of the first datagram
//   net_probe adapters                                 "name ip broadcast gateway [loopback]" per adapter
//   net_probe best DEST_IP                             the adapter the kernel would route DEST_IP through
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/net.h"
#include "platform/paths.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: net_probe send BIND_IP DEVICE DEST_IP PORT TEXT\n"
               "       net_probe recv PORT TIMEOUT_MS READY_FILE\n"
               "       net_probe adapters\n"
               "       net_probe best DEST_IP\n");
  return 2;
}

bool ParsePort(const char* text, uint16_t* port) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < 1 || v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

int Send(char** argv) {
  auto bind_ip = zq::net::ParseIp(argv[2]);
  auto dest = zq::net::ParseIp(argv[4]);
  uint16_t port = 0;
  if (!bind_ip || !dest || !ParsePort(argv[5], &port)) return Usage();
  zq::net::Socket s = zq::net::Socket::Udp();
  if (!s.SetBroadcast(true) || !s.BindToDevice(argv[3]) || !s.Bind(*bind_ip, 0)) {
    std::perror("net_probe: socket setup");
    return 1;
  }
  std::string text = argv[6];
  if (s.SendTo(text.data(), text.size(), zq::net::Endpoint{*dest, port}) != static_cast<int>(text.size())) {
    std::perror("net_probe: send");
    return 1;
  }
  return 0;
}

int Recv(char** argv) {
  uint16_t port = 0;
  long timeout = std::strtol(argv[3], nullptr, 10);
  if (!ParsePort(argv[2], &port) || timeout <= 0) return Usage();
  zq::net::Socket s = zq::net::Socket::Udp();
  if (!s.SetReuseAddress(true) || !s.Bind(0, port)) {
    std::perror("net_probe: bind");
    return 1;
  }
  if (!zq::WriteFileAtomically(argv[4], "ready\n")) return 1;
  char buf[1500];
  zq::net::Endpoint from;
  int n = s.RecvFrom(buf, sizeof(buf), &from, static_cast<uint32_t>(timeout));
  if (n < 0) {
    std::fprintf(stderr, "net_probe: %s\n", n == -2 ? "nothing received in time" : "receive failed");
    return 1;
  }
  std::printf("%s %.*s\n", zq::net::IpToString(from.ip).c_str(), n, buf);
  return 0;
}

int Adapters() {
  for (const zq::net::Adapter& a : zq::net::ListAdapters()) {
    std::printf("%s %s %s %s%s\n", a.name.c_str(), zq::net::IpToString(a.ip).c_str(),
                zq::net::IpToString(a.broadcast).c_str(), zq::net::IpToString(a.gateway).c_str(),
                a.loopback ? " loopback" : "");
  }
  return 0;
}

int Best(const char* dest_text) {
  auto dest = zq::net::ParseIp(dest_text);
  if (!dest) return Usage();
  auto name = zq::net::BestInterfaceFor(*dest);
  if (!name) return 1;
  std::printf("%s\n", name->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "send" && argc == 7) return Send(argv);
  if (cmd == "recv" && argc == 5) return Recv(argv);
  if (cmd == "adapters" && argc == 2) return Adapters();
  if (cmd == "best" && argc == 3) return Best(argv[2]);
  return Usage();
}
