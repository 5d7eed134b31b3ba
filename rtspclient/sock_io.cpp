/*
 * Thin wrappers over Linux sockets for a loop that waits in one poll call. Addresses are passed in
 * network byte order and ports in host order, and descriptors are owned by a move-only handle that
 * closes them. An outgoing connection is started first, polled for writability, then asked for its
 * result before data is sent or read. The wake-up handle is a descriptor too, so it can sit in the
 * same poll list and be drained after it fires.
 */
#include "rtspclient/sock_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace rtsp::io {

Fd& Fd::operator=(Fd&& o) noexcept {
  // Without this test a self-move would close the descriptor and lose it.
  if (this != &o) {
    Reset(o.fd_);
    o.fd_ = -1;
  }
  return *this;
}

// Takes ownership of fd after closing the old one, so fd must not be the descriptor already held.
// The default of -1 leaves the handle empty.
void Fd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

sockaddr_in Addr(uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = ip;
  a.sin_port = htons(port);
  return a;
}

Fd UdpSocket(uint16_t port, bool reuse) {
  Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  int on = 1;
  // Has to precede bind to have an effect. Without it a port in use makes bind fail, which is how
  // OpenRtpPair finds out that a port is taken.
  if (reuse) ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  int buf = 2 * 1024 * 1024;
  ::setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &buf, sizeof(buf));
  sockaddr_in a = Addr(INADDR_ANY, port);
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) s.Reset();
  return s;
}

}  // namespace

std::optional<uint32_t> ResolveIpv4(const std::string& host) {
  in_addr a{};
  // A dotted address is answered here without a lookup; the getaddrinfo call below can block on
  // the resolver.
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return a.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  uint32_t ip = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(res);
  return ip;
}

std::string IpText(uint32_t ip_net) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = ip_net;
  ::inet_ntop(AF_INET, &a, buf, sizeof(buf));
  return buf;
}

Fd StartTcpConnect(uint32_t ip_net, uint16_t port) {
  Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  int on = 1;
  ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  // Set before connect, because the TCP window scale is settled during the handshake. The kernel
  // may grant less than the 2 MiB asked for.
  int buf = 2 * 1024 * 1024;
  ::setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &buf, sizeof(buf));
  sockaddr_in a = Addr(ip_net, port);
  // EINPROGRESS is the normal answer of a non-blocking connect. Other errors return an empty
  // handle.
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && errno != EINPROGRESS) s.Reset();
  return s;
}

// Reading SO_ERROR also clears it, so the result should be fetched once. Before the socket is
// writable, 0 may just mean that the connect is still under way.
int ConnectResult(int fd) {
  int err = 0;
  socklen_t len = sizeof(err);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

uint32_t PeerIp(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return a.sin_addr.s_addr;
}

long SendSome(int fd, const void* data, size_t size) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
  // that would end the process.
  ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return n;
  return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

long RecvSome(int fd, void* data, size_t size) {
  ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
  if (n >= 0) return n;
  return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -2 : -1;
}

bool OpenRtpPair(Fd* rtp, Fd* rtcp, uint16_t* rtp_port) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 64; ++attempt) {
    // Gives even ports from 20000 to 59998, which leaves room for the odd neighbour: a draw of 7
    // yields 20014 for RTP and 20015 for RTCP.
    uint16_t port = static_cast<uint16_t>(20000 + 2 * (rng() % 20000));
    Fd a = UdpSocket(port, false);
    if (!a.valid()) continue;
    Fd b = UdpSocket(static_cast<uint16_t>(port + 1), false);
    // Trying again destroys the first socket and frees its port. The outputs are written only once
    // both are bound.
    if (!b.valid()) continue;
    *rtp = std::move(a);
    *rtcp = std::move(b);
    *rtp_port = port;
    return true;
  }
  return false;
}

uint32_t LocalIp(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return a.sin_addr.s_addr;
}

Fd OpenMulticast(uint32_t group_net, uint16_t port, uint32_t iface_net) {
  Fd s = UdpSocket(port, true);
  if (!s.valid()) return s;
  ip_mreq mreq{};
  mreq.imr_multiaddr.s_addr = group_net;
  mreq.imr_interface.s_addr = iface_net;
  // The membership belongs to the socket, so closing the handle also leaves the group.
  if (::setsockopt(s.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof(mreq)) != 0) s.Reset();
  return s;
}

long RecvFrom(int fd, uint8_t* data, size_t size, uint32_t* from_ip, uint16_t* from_port) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  // A return of 0 is an empty datagram, not a close as on TCP. On -1 the sender outputs are left
  // unset.
  ssize_t n = ::recvfrom(fd, data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &len);
  if (n < 0) return -1;
  *from_ip = a.sin_addr.s_addr;
  *from_port = ntohs(a.sin_port);
  return n;
}

void SendTo(int fd, const uint8_t* data, size_t size, uint32_t ip_net, uint16_t port) {
  sockaddr_in a = Addr(ip_net, port);
  ::sendto(fd, data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof(a));
}

int Poll(std::vector<PollItem>& items, int timeout_ms) {
  std::vector<pollfd> fds(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    fds[i].fd = items[i].fd;
    fds[i].events = static_cast<short>(POLLIN | (items[i].want_write ? POLLOUT : 0));
  }
  int n = ::poll(fds.data(), fds.size(), timeout_ms);
  for (size_t i = 0; i < items.size(); ++i) {
    // A hang-up counts as readable so that the next read meets the end of the stream. If poll
    // itself fails, the zeroed revents leave the flags false.
    items[i].readable = fds[i].revents & (POLLIN | POLLHUP);
    items[i].writable = fds[i].revents & POLLOUT;
    items[i].failed = fds[i].revents & (POLLERR | POLLNVAL);
  }
  return n;
}

Waker::Waker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// Signals add up in the eventfd counter, so several before a drain cause one wake-up.
void Waker::Signal() {
  uint64_t one = 1;
  if (fd_.valid()) [[maybe_unused]]
    auto r = ::write(fd_.get(), &one, sizeof(one));
}

// One read resets the counter to zero. The descriptor is non-blocking, so draining without a
// signal returns at once.
void Waker::Drain() {
  uint64_t v;
  if (fd_.valid()) [[maybe_unused]]
    auto r = ::read(fd_.get(), &v, sizeof(v));
}

}  // namespace rtsp::io
