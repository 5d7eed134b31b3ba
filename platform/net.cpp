// Addresses, adapters, routes and DNS.
#include "platform/net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/paths.h"

namespace zq::net {
namespace {

// Gives 0 for a null pointer or another address family, so callers may pass an absent netmask or
// broadcast address.
uint32_t SockaddrIp(const sockaddr* sa) {
  return sa && sa->sa_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr : 0;
}

std::string MacText(const sockaddr* sa) {
  if (!sa || sa->sa_family != AF_PACKET) return {};
  const auto* ll = reinterpret_cast<const sockaddr_ll*>(sa);
  if (ll->sll_halen != 6) return {};
  // Six pairs of hex digits, five colons and the terminator make 18.
  char text[18];
  std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", ll->sll_addr[0], ll->sll_addr[1], ll->sll_addr[2],
                ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
  return text;
}

}  // namespace

std::string IpToString(uint32_t ip_net) {
  in_addr a{};
  a.s_addr = ip_net;
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, text, sizeof(text)) ? std::string(text) : std::string();
}

// Blocks for as long as the system resolver takes. The address is copied out before the list that
// holds it is freed.
std::optional<uint32_t> ResolveHostIpv4(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
  const uint32_t ip = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(list);
  return ip;
}

std::optional<uint32_t> ParseIp(const std::string& text) {
  uint32_t host = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    size_t start = pos;
    unsigned value = 0;
    // Stopping after three digits keeps value at 999 or less, so it cannot overflow. A fourth
    // digit is left unread and fails the next dot check or the final length check.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3)
      value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
    size_t digits = pos - start;
    // "0" passes but "010" does not, since some parsers read a leading zero as octal.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    host = (host << 8) | value;
  }
  if (pos != text.size()) return std::nullopt;
  return htonl(host);
}

std::vector<uint32_t> ParseResolvConf(const std::string& text) {
  std::vector<uint32_t> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    if (!(words >> keyword >> address) || keyword != "nameserver") continue;
    // IPv6 servers fail ParseIp and are passed over. Duplicates stay in the list here; DnsServers
    // removes them.
    if (auto ip = ParseIp(address)) out.push_back(*ip);
  }
  return out;
}

// A row "eth0 00000000 0101A8C0 0003 0 0 100 00000000" yields eth0 with 0x0101A8C0, which
// little-endian memory holds as the bytes 192, 168, 1, 1. Flags 3 is RTF_UP plus RTF_GATEWAY.
std::vector<std::pair<std::string, uint32_t>> ParseDefaultGateways(const std::string& route_text) {
  std::vector<std::pair<std::string, uint32_t>> out;
  std::istringstream in(route_text);
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream cols(line);
    std::string iface;
    unsigned long dest = 0, gateway = 0, flags = 0, mask = 0;
    std::string refcnt, use, metric;
    // The three middle columns are read as text merely to step over them and reach the mask; a row
    // that ends early is skipped.
    if (!(cols >> iface >> std::hex >> dest >> gateway >> flags >> std::dec >> refcnt >> use >> metric >> std::hex >>
          mask))
      continue;
    // Both flags are required, so a default route that goes straight out of a link without a
    // gateway is not listed.
    bool is_default = dest == 0 && mask == 0 && (flags & (RTF_UP | RTF_GATEWAY)) == (RTF_UP | RTF_GATEWAY);
    if (!is_default) continue;
    // The first default route of an interface wins; its metric is not compared.
    bool seen = false;
    for (const auto& e : out) seen = seen || e.first == iface;
    // The table's hex words are the addresses as stored, i.e. already in network order.
    if (!seen) out.emplace_back(iface, static_cast<uint32_t>(gateway));
  }
  return out;
}

// Returns 0 for address 0 without searching. if_nametoindex also gives 0 on failure, in which case
// the loop moves on to the next entry.
unsigned InterfaceIndexOf(uint32_t ip_net) {
  ifaddrs* all = nullptr;
  if (ip_net == 0 || getifaddrs(&all) != 0) return 0;
  unsigned index = 0;
  for (ifaddrs* a = all; a && index == 0; a = a->ifa_next)
    if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && SockaddrIp(a->ifa_addr) == ip_net)
      index = if_nametoindex(a->ifa_name);
  freeifaddrs(all);
  return index;
}

// getifaddrs returns one entry per address, so an interface shows up several times: its MAC in an
// AF_PACKET entry, its IPv4 addresses in others. MACs are collected aside and joined by name
// afterwards, so the result does not depend on the order of the entries. Interfaces without IPv4
// are left out.
std::vector<Adapter> ListAdapters() {
  std::vector<Adapter> list;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return list;
  std::vector<std::pair<std::string, std::string>> macs;
  for (ifaddrs* a = all; a; a = a->ifa_next) {
    if (a->ifa_addr && a->ifa_addr->sa_family == AF_PACKET) macs.emplace_back(a->ifa_name, MacText(a->ifa_addr));
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t ip = SockaddrIp(a->ifa_addr), mask = SockaddrIp(a->ifa_netmask);
    auto known = std::find_if(list.begin(), list.end(), [&](const Adapter& ad) { return ad.name == a->ifa_name; });
    if (known != list.end()) {  // the first IPv4 address of an adapter is its address
      known->addresses.emplace_back(ip, mask);
      continue;
    }
    Adapter ad;
    ad.name = ad.description = a->ifa_name;
    ad.ip = ip;
    ad.netmask = mask;
    ad.addresses.emplace_back(ip, mask);
    // The flag has to be tested first: ifa_broadaddr shares its storage with the peer address of a
    // point-to-point link.
    if (a->ifa_flags & IFF_BROADCAST) {
      // An address added without "brd" has none; getifaddrs then repeats the address.
      ad.broadcast = SockaddrIp(a->ifa_broadaddr);
      if (ad.broadcast == 0 || ad.broadcast == ad.ip) ad.broadcast = ad.ip | ~ad.netmask;
    }
    ad.up = (a->ifa_flags & IFF_UP) != 0;
    ad.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    list.push_back(ad);
  }
  freeifaddrs(all);

  std::string routes;
  // The result is not checked: without route text the adapters are still returned, with gateway 0.
  ReadWholeFile("/proc/net/route", &routes);
  auto gateways = ParseDefaultGateways(routes);
  for (Adapter& ad : list) {
    for (const auto& [name, mac] : macs)
      if (name == ad.name && ad.mac.empty()) ad.mac = mac;
    for (const auto& [name, gw] : gateways)
      if (name == ad.name) ad.gateway = gw;
  }
  // Stable, so the order from getifaddrs holds within both groups.
  std::stable_partition(list.begin(), list.end(), [](const Adapter& a) { return !a.loopback; });
  return list;
}

bool IsLoopback(uint32_t ip_net) { return (ntohl(ip_net) >> 24) == 127; }

std::optional<std::vector<uint32_t>> DnsServers(const DnsSources& sources) {
  std::string text;
  if (!ReadWholeFile(sources.resolv_conf, &text)) return std::nullopt;
  std::vector<uint32_t> out;
  // Stub files pass through this same filter, so a loopback address listed there is dropped as
  // well.
  auto add = [&out](uint32_t ip) {
    if (!IsLoopback(ip) && std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
  };
  bool stub_taken = false;
  for (uint32_t ip : ParseResolvConf(text)) {
    if (!IsLoopback(ip)) {
      add(ip);
      continue;
    }
    // A loopback server is a stub on this host: no other host can ask it.
    if (stub_taken) continue;
    // Set before the files are read, so further loopback entries do not search again. The upstream
    // servers take the place of the first stub: a stub followed by server B, with upstream A,
    // gives A then B.
    stub_taken = true;
    for (const std::string& path : sources.stub_upstreams) {
      std::string upstream;
      if (!ReadWholeFile(path, &upstream)) continue;
      const size_t before = out.size();
      for (uint32_t server : ParseResolvConf(upstream)) add(server);
      // A file counts only if it added something new; one that is unreadable, or names only
      // loopback or already listed servers, lets the next be tried.
      if (out.size() > before) break;
    }
  }
  return out;
}

// Lets the kernel choose a source address for dest_ip, then looks up the interface that holds that
// address.
std::optional<std::string> BestInterfaceFor(uint32_t dest_ip) {
  // Connecting a UDP socket only asks the kernel for a route; nothing is sent.
  Socket s = Socket::Udp();
  // Without SO_BROADCAST, Linux refuses to connect a UDP socket to a broadcast address.
  if (!s.valid() || !s.SetBroadcast(true)) return std::nullopt;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = dest_ip;
  to.sin_port = htons(9);
  // Fails when the kernel has no route to the destination.
  if (connect(s.fd(), reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return std::nullopt;
  auto local = s.LocalEndpoint();
  if (!local) return std::nullopt;
  std::optional<std::string> name;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return std::nullopt;
  for (ifaddrs* a = all; a && !name; a = a->ifa_next)
    if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && SockaddrIp(a->ifa_addr) == local->ip) name = a->ifa_name;
  freeifaddrs(all);
  return name;
}

}  // namespace zq::net
