#include "tollan/discovery/host_network.h"

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "tollan/base/debug_log.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/discovery/ipv4.h"

namespace tollan {
namespace {

// Public addresses: the route towards the first picks the host's adapter (no packet
// is sent); the others stand in for DNS servers the system does not name.
constexpr uint32_t kRouteProbeHost = 0x08080808;  // 8.8.8.8, network order either way
constexpr char kPublicDns2[] = "8.8.4.4";
constexpr uint32_t kEchoWaitMs = 100;

bool Usable(uint32_t ip) { return ip != 0 && ip != 0xFFFFFFFFu; }

void SetText(HostNetTexts texts, int index, const std::string& value) {
  CopyText(texts[index], kHostNetTextSize, value.c_str());
}

// The adapter the system would send public traffic through; on a LAN without a
// default route, the first adapter with an address.
std::optional<zq::net::Adapter> HostAdapter() {
  std::vector<zq::net::Adapter> adapters = zq::net::ListAdapters();
  if (std::optional<std::string> name = zq::net::BestInterfaceFor(kRouteProbeHost)) {
    for (const zq::net::Adapter& a : adapters)
      if (a.name == *name && !a.loopback) return a;
  }
  for (const zq::net::Adapter& a : adapters)
    if (!a.loopback && Usable(a.ip)) return a;
  return std::nullopt;
}

}  // namespace

void InitDefaultLanValues(HostNetTexts texts) {
  SetText(texts, kHostIp, "192.168.1.253");
  SetText(texts, kHostMask, "255.255.255.0");
  SetText(texts, kHostGateway, "192.168.1.1");
  SetText(texts, kHostDns1, "192.168.1.1");
  SetText(texts, kHostDns2, kPublicDns2);
}

int GetHostNetwork(HostNetTexts texts, const zq::net::DnsSources& dns_sources) {
  std::optional<std::vector<uint32_t>> dns = zq::net::DnsServers(dns_sources);
  SetText(texts, kHostDns1, dns && !dns->empty() ? zq::net::IpToString((*dns)[0]) : "");
  SetText(texts, kHostDns2, dns && dns->size() >= 2 ? zq::net::IpToString((*dns)[1]) : "");
  if (!dns) {
    // Unlike GetNetworkParams, an unreadable resolv.conf says nothing about the
    // adapters: the host's address and gateway are still read, with no DNS to give.
    DebugLog("GetNetworkParams failed.\n");
  } else {
    DebugLog("GetNetworkParams OK.\n");
    DebugLog("DNS1: %s\n", texts[kHostDns1]);
    DebugLog("DNS2: %s\n", texts[kHostDns2]);
  }
  std::optional<zq::net::Adapter> adapter = HostAdapter();
  if (!adapter) {
    DebugLog("GetAdaptersInfo failed!\n");
    InitDefaultLanValues(texts);
    return -1;
  }
  SetText(texts, kHostGateway, zq::net::IpToString(adapter->gateway));
  DebugLog("Gateway: %s\n", texts[kHostGateway]);
  const auto [ip, mask] = HostAddressOf(*adapter);
  SetText(texts, kHostIp, zq::net::IpToString(ip));
  SetText(texts, kHostMask, zq::net::IpToString(mask));
  DebugLog("IPAddress: %s\n", texts[kHostIp]);
  DebugLog("NetMask: %s\n", texts[kHostMask]);
  return 1;
}

std::pair<uint32_t, uint32_t> HostAddressOf(const zq::net::Adapter& adapter) {
  for (const auto& [ip, mask] : adapter.addresses)
    if ((ip & mask) == (adapter.gateway & mask)) return {ip, mask};
  return {adapter.ip, adapter.netmask};
}

HostSide HostSideFor(uint32_t heard, const HostSide& main, const std::vector<zq::net::Adapter>& adapters) {
  if (!Usable(heard)) return main;
  for (const zq::net::Adapter& a : adapters) {
    if (a.loopback) continue;
    for (const auto& [ip, mask] : a.addresses) {
      if (ip != heard) continue;
      if ((main.ip & mask) == (ip & mask)) return main;
      const uint32_t network = ToHostOrder(ip) & ToHostOrder(mask);
      const bool own_gateway = a.gateway != 0 && (a.gateway & mask) == (ip & mask);
      return HostSide{ip, mask, own_gateway ? a.gateway : ToNetOrder(network + 1)};
    }
  }
  return main;
}

uint32_t GetFirstAdapterAddress(uint32_t* ip, uint32_t* mask, uint32_t* gateway) {
  for (const zq::net::Adapter& a : zq::net::ListAdapters()) {
    if (a.loopback || !Usable(a.ip)) continue;
    *ip = a.ip;
    *mask = a.netmask;
    *gateway = a.gateway;
    return a.ip;
  }
  return 0;
}

uint16_t IcmpChecksum(const void* data, int length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  int i = 0;
  for (; i + 1 < length; i += 2) {
    uint16_t word;
    std::memcpy(&word, bytes + i, 2);
    sum += word;
  }
  if (i < length) sum += bytes[i];
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint8_t out[12], uint16_t attempt, uint32_t tick) {
  std::memset(out, 0, 12);
  out[0] = 8;  // echo request, code 0
  std::memcpy(out + 4, &attempt, 2);
  std::memcpy(out + 6, &attempt, 2);
  std::memcpy(out + 8, &tick, 4);
  uint16_t sum = IcmpChecksum(out, 12);
  std::memcpy(out + 2, &sum, 2);
}

namespace {

// -1 with errno the cause (EIO when the call that failed named none).
int ProbeNotMade(int error, const char* line) {
  DebugLog("%s", line);
  errno = error != 0 ? error : EIO;
  return -1;
}

}  // namespace

int PintTest(uint32_t ip) {
  errno = 0;
  zq::net::EchoSocket sock;
  if (!sock.valid()) return ProbeNotMade(errno, "PintTest(): no ICMP socket.\n");
  std::string text = zq::net::IpToString(ip);
  using Received = zq::net::EchoSocket::Received;
  for (uint16_t attempt = 0; attempt < 2; ++attempt) {
    uint8_t request[12];
    BuildEchoRequest(request, attempt, zq::GetTickCount());
    errno = 0;
    if (!sock.Send(ip, request, sizeof(request))) return ProbeNotMade(errno, "PintTest(): sendto failed.\n");
    // A message that is not the reply is logged and the wait goes on for the rest
    // of the try: a raw socket sees every ICMP message of the host (the request
    // itself on loopback, other programs' pings), and giving up the try on one
    // would call an address that answers free.
    const uint64_t deadline = zq::GetTickCount64() + kEchoWaitMs;
    for (uint64_t now = zq::GetTickCount64(); now < deadline; now = zq::GetTickCount64()) {
      errno = 0;
      const Received r = sock.Receive(static_cast<uint32_t>(deadline - now));
      if (r.status == Received::kTimeout) break;
      if (r.status != Received::kPacket) {
        return ProbeNotMade(r.status == Received::kNotReadable ? 0 : errno,
                            r.status == Received::kWaitError     ? "PintTest(): select failed.\n"
                            : r.status == Received::kNotReadable ? "PintTest(): socket not readable.\n"
                                                                 : "PintTest(): recvfrom failed.\n");
      }
      if (r.from != ip) {
        DebugLog("PintTest(): recv packet not from dest ip, but from: %s\n", zq::net::IpToString(r.from).c_str());
      } else if (!r.complete) {
        DebugLog("PintTest(): recv bad length.\n");
      } else if (r.type != 0) {
        DebugLog("recv not icmp packet.\n");
      } else {
        DebugLog("got replay from ip: %s\n", text.c_str());
        return 1;
      }
    }
  }
  DebugLog("PintTest(): no replay recv, ip %s is usable.\n", text.c_str());
  return 0;
}

FreeAddressSearch FindFreeHostAddress(uint32_t host, uint32_t gateway, const std::function<bool(uint32_t)>& taken,
                                      const AddressProbe& probe) {
  const uint32_t prefix = host & ToNetOrder(0xFFFFFF00u);
  for (uint32_t last = 2; last <= 254; ++last) {
    uint32_t candidate = prefix | ToNetOrder(last);
    if (candidate == host || candidate == gateway || taken(candidate)) continue;
    errno = 0;
    const int answer = probe(candidate);
    if (answer < 0) return {std::nullopt, true, errno != 0 ? errno : EIO};
    if (answer == 0) return {candidate, false};
  }
  return {};
}

}  // namespace tollan
