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

}  // namespace

EchoSocket::EchoSocket() {
  fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  raw_ = fd_ >= 0;
  if (fd_ < 0) fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
}

EchoSocket::~EchoSocket() {
  if (fd_ >= 0) close(fd_);
}

bool EchoSocket::Send(uint32_t ip, const uint8_t* request, size_t len) {
  if (fd_ < 0 || len < sizeof(icmphdr)) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  ssize_t sent = sendto(fd_, request, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  return sent == static_cast<ssize_t>(len);
}

EchoSocket::Received EchoSocket::Receive(uint32_t timeout_ms) {
  Received r;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int ready;
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    ready = poll(&p, 1, static_cast<int>(left < 0 ? 0 : left));
    if (ready >= 0 || errno != EINTR) break;
  }
  if (ready < 0) return r.status = Received::kWaitError, r;
  if (ready == 0) return r;
  if ((p.revents & POLLIN) == 0) return r.status = Received::kNotReadable, r;
  uint8_t buf[256];  // an echo reply's IP and ICMP headers fit: the rest is cut off
  sockaddr_in from{};
  socklen_t flen = sizeof(from);
  ssize_t n = recvfrom(fd_, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &flen);
  if (n <= 0) return r.status = Received::kReceiveError, r;
  r.status = Received::kPacket;
  r.from = from.sin_addr.s_addr;
  // Raw sockets hand over the IP header too.
  size_t header = raw_ ? static_cast<size_t>(buf[0] & 0x0F) * 4 : 0;
  if (static_cast<size_t>(n) < header + sizeof(icmphdr)) return r;
  icmphdr icmp;
  std::memcpy(&icmp, buf + header, sizeof(icmp));
  r.complete = true;
  r.type = icmp.type;
  r.id = icmp.un.echo.id;
  r.sequence = icmp.un.echo.sequence;
  return r;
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
  EchoSocket sock;
  auto start = Clock::now();
  if (!sock.Send(ip, packet, sizeof(packet))) return -1;
  for (;;) {
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (spent > static_cast<int64_t>(timeout_ms)) return -1;
    EchoSocket::Received r = sock.Receive(timeout_ms - static_cast<uint32_t>(spent));
    if (r.status != EchoSocket::Received::kPacket) return -1;
    // A ping socket puts in an identifier of its own; a raw one sees every ICMP message.
    if (r.from == ip && r.complete && r.type == ICMP_ECHOREPLY && r.sequence == req->un.echo.sequence)
      return static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  }
}

}  // namespace zq::net
