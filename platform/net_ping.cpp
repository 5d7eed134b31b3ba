// ICMP echo: a raw socket when the process may open one, else the kernel's
// unprivileged ping socket (net.ipv4.ping_group_range).
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/net.h"

namespace zq::net {
namespace {

using Clock = std::chrono::steady_clock;

uint16_t Checksum(const uint8_t* data, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < len; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (len & 1) sum += static_cast<uint32_t>(data[len - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::atomic<uint16_t> g_sequence{0};

// Finds the ICMP message in a datagram: raw sockets hand over the IP header too.
const uint8_t* IcmpPart(const uint8_t* buf, size_t len, bool raw, size_t* icmp_len) {
  if (!raw) {
    *icmp_len = len;
    return buf;
  }
  if (len < sizeof(iphdr)) return nullptr;
  size_t header = static_cast<size_t>(buf[0] & 0x0F) * 4;
  if (header < sizeof(iphdr) || header > len) return nullptr;
  *icmp_len = len - header;
  return buf + header;
}

}  // namespace

EchoResult SendEcho(uint32_t ip, const uint8_t* request, size_t len, uint32_t timeout_ms) {
  if (len < sizeof(icmphdr)) return EchoResult::kSendError;
  bool raw = true;
  int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    raw = false;
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return EchoResult::kSocketError;
  }
  // Closes the descriptor on every path.
  struct Holder {
    int fd;
    ~Holder() { close(fd); }
  } holder{fd};

  icmphdr req;
  std::memcpy(&req, request, sizeof(req));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  ssize_t sent = sendto(fd, request, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  if (sent != static_cast<ssize_t>(len)) return EchoResult::kSendError;

  uint8_t buf[1500];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return EchoResult::kNoReply;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return EchoResult::kSocketError;
    if (r == 0) return EchoResult::kNoReply;
    sockaddr_in from{};
    socklen_t flen = sizeof(from);
    ssize_t n = recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &flen);
    if (n < 0) continue;
    size_t icmp_len = 0;
    const uint8_t* icmp = IcmpPart(buf, static_cast<size_t>(n), raw, &icmp_len);
    if (!icmp || icmp_len < sizeof(icmphdr) || from.sin_addr.s_addr != ip) continue;
    icmphdr reply;
    std::memcpy(&reply, icmp, sizeof(reply));
    if (reply.type != ICMP_ECHOREPLY || reply.un.echo.sequence != req.un.echo.sequence) continue;
    if (raw && reply.un.echo.id != req.un.echo.id) continue;
    return EchoResult::kReply;
  }
}

int PingOnce(uint32_t ip, uint32_t timeout_ms) {
  // A ping socket replaces the identifier with its own port and filters replies by it.
  uint16_t id = static_cast<uint16_t>(getpid());
  uint16_t seq = ++g_sequence;
  uint8_t packet[sizeof(icmphdr) + 32] = {};
  auto* req = reinterpret_cast<icmphdr*>(packet);
  req->type = ICMP_ECHO;
  req->un.echo.id = htons(id);
  req->un.echo.sequence = htons(seq);
  for (size_t i = sizeof(icmphdr); i < sizeof(packet); ++i) packet[i] = static_cast<uint8_t>(i);
  req->checksum = htons(Checksum(packet, sizeof(packet)));
  auto start = Clock::now();
  if (SendEcho(ip, packet, sizeof(packet), timeout_ms) != EchoResult::kReply) return -1;
  auto rtt = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return static_cast<int>(rtt);
}

}  // namespace zq::net
