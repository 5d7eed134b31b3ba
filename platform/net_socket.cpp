// RAII sockets. Every wait goes through poll with a deadline; sends and receives
// never block on their own (MSG_DONTWAIT), so no call outlives its time limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/net.h"

namespace zq::net {
namespace {

using Clock = std::chrono::steady_clock;

// Deadlines are fixed points on the steady clock, so a wait that is resumed uses up what remains
// instead of starting afresh, and setting the system time does not shift it.
Clock::time_point DeadlineIn(uint32_t ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Time left in the form poll takes. A negative value would make poll wait without limit, so a
// passed deadline gives 0; a huge one is capped at INT_MAX. The cast drops fractions: 0.9 ms left
// also gives 0.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// 1 when ready, 0 on timeout, -1 on error.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // Even with the deadline passed, poll runs once with timeout 0, so a socket that is already
    // ready gives 1 and not a timeout.
    int r = poll(&p, 1, MsLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    return 1;  // errors and hang-ups are picked up by the next call on the socket
  }
}

// The address is copied unchanged and so must already be in network byte order, while the port is
// kept in host order and converted here. FromSockaddr is the exact reverse.
sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = e.ip;
  a.sin_port = htons(e.port);
  return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) { return Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port)}; }

bool SetInt(int fd, int level, int name, int value) { return setsockopt(fd, level, name, &value, sizeof(value)) == 0; }

// Reads the current flags first, so that only O_NONBLOCK changes and the other status flags
// survive.
bool SetNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

// Looks at errno, so it has to be asked right after the failed call, before another call can
// overwrite it.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

Socket::~Socket() { Close(); }

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the descriptor and then lose it.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Socket Socket::Udp() { return Socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }
Socket Socket::Tcp() { return Socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

void Socket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Ends both directions but leaves the descriptor open and fd_ as it is, so its number cannot be
// reused for another file until Close.
void Socket::ShutdownBoth() {
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

bool Socket::SetReuseAddress(bool on) { return SetInt(fd_, SOL_SOCKET, SO_REUSEADDR, on); }
bool Socket::SetBroadcast(bool on) { return SetInt(fd_, SOL_SOCKET, SO_BROADCAST, on); }
bool Socket::SetReceiveBuffer(int bytes) { return SetInt(fd_, SOL_SOCKET, SO_RCVBUF, bytes); }
bool Socket::SetNoDelay(bool on) { return SetInt(fd_, IPPROTO_TCP, TCP_NODELAY, on); }

bool Socket::BindToDevice(const std::string& ifname) {
  // IFNAMSIZ counts the terminating zero, so the name must be shorter than it. The length passed
  // below includes that zero.
  if (ifname.size() >= IFNAMSIZ) return false;
  return setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, ifname.c_str(), static_cast<socklen_t>(ifname.size() + 1)) == 0;
}

bool Socket::SetMulticastInterface(uint32_t ip) {
  in_addr a{};
  a.s_addr = ip;
  return setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof(a)) == 0;
}

bool Socket::JoinMulticast(uint32_t group, uint32_t iface_ip) {
  ip_mreq m{};
  m.imr_multiaddr.s_addr = group;
  m.imr_interface.s_addr = iface_ip;
  return setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof(m)) == 0;
}

// Port 0 lets the kernel pick a free port, which LocalEndpoint then reports.
bool Socket::Bind(uint32_t ip, uint16_t port) {
  sockaddr_in a = ToSockaddr(Endpoint{ip, port});
  return bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
}

std::optional<Endpoint> Socket::LocalEndpoint() const {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return std::nullopt;
  return FromSockaddr(a);
}

// One step as long as the whole timeout, with no callback to ask in between.
bool Socket::Connect(const Endpoint& to, uint32_t timeout_ms) { return Connect(to, timeout_ms, nullptr, timeout_ms); }

bool Socket::Connect(const Endpoint& to, uint32_t timeout_ms, const std::function<bool()>& keep_waiting,
                     uint32_t step_ms) {
  // The socket is non-blocking only for the duration of this call. That makes connect return at
  // once with EINPROGRESS, so the waiting can be done in poll, in slices of step_ms. With a
  // timeout of 1000 and a step of 300, the slices end at about 300, 600, 900 and 1000 ms, and
  // keep_waiting is asked after the first three.
  if (fd_ < 0 || !SetNonBlocking(fd_, true)) return false;
  sockaddr_in a = ToSockaddr(to);
  bool ok = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  if (!ok && errno == EINPROGRESS) {
    const auto deadline = DeadlineIn(timeout_ms);
    int ready = 0;
    bool cancelled = false;
    for (;;) {
      // A step of 0 is raised to 1 ms, or the loop would spin without sleeping. The min keeps the
      // last slice from running past the deadline.
      ready = WaitFor(fd_, POLLOUT, std::min(deadline, DeadlineIn(step_ms > 0 ? step_ms : 1)));
      if (ready != 0 || MsLeft(deadline) == 0) break;
      if (keep_waiting && !keep_waiting()) {
        cancelled = true;
        break;
      }
    }
    if (ready == 1) {
      // Writable only means that the attempt is over. SO_ERROR holds its outcome, 0 for connected,
      // and a failure is put in errno as a blocking connect would have done.
      int err = 0;
      socklen_t len = sizeof(err);
      ok = getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      if (!ok && err != 0) errno = err;
    } else if (cancelled) {
      errno = ECANCELED;
    } else if (ready == 0) {
      errno = ETIMEDOUT;
    }
  }
  // Going back to blocking mode may change errno, so the reason for a failed connect is kept
  // across it. A connected socket that cannot be switched back counts as a failure.
  const int err = errno;
  const bool blocking = SetNonBlocking(fd_, false);
  errno = err;
  return blocking && ok;
}

bool Socket::Listen(int backlog) {
  // Non-blocking, so that a connection that vanishes after poll cannot hang accept.
  return fd_ >= 0 && SetNonBlocking(fd_, true) && listen(fd_, backlog) == 0;
}

Socket Socket::Accept(uint32_t timeout_ms, Endpoint* from) {
  auto deadline = DeadlineIn(timeout_ms);
  while (fd_ >= 0 && WaitFor(fd_, POLLIN, deadline) == 1) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (fd >= 0) {
      if (from) *from = FromSockaddr(a);
      return Socket(fd);
    }
    // The pending connection was gone or the call was interrupted: wait for the next one under the
    // same deadline. Other errors end the wait with an empty Socket.
    if (!WouldBlock() && errno != EINTR && errno != ECONNABORTED) break;
  }
  return Socket();
}

// The deadline covers the whole buffer but is consulted only when the send buffer is full. After
// false, part of the data may already have gone out, so the stream cannot simply be resumed. A
// length of 0 succeeds without touching the socket.
bool Socket::SendAll(const void* data, size_t len, uint32_t timeout_ms) {
  auto deadline = DeadlineIn(timeout_ms);
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE could end the
    // process.
    ssize_t n = send(fd_, p, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      len -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && WouldBlock()) {
      if (WaitFor(fd_, POLLOUT, deadline) != 1) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Gives the byte count, 0 when a stream's peer has closed, -2 on timeout and -1 on error. Reading
// comes before waiting, so a timeout of 0 still fetches data that has already arrived.
int Socket::Recv(void* data, size_t len, uint32_t timeout_ms) {
  if (len > INT_MAX) len = INT_MAX;
  auto deadline = DeadlineIn(timeout_ms);
  for (;;) {
    ssize_t n = recv(fd_, data, len, MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (!WouldBlock()) return -1;
    int w = WaitFor(fd_, POLLIN, deadline);
    if (w <= 0) return w == 0 ? -2 : -1;
  }
}

bool Socket::RecvAll(void* data, size_t len, uint32_t timeout_ms) {
  auto deadline = DeadlineIn(timeout_ms);
  char* p = static_cast<char*>(data);
  while (len > 0) {
    // Each round gets only the time still left. For 10 bytes, a first read of 4 leaves 6 to be
    // read at p + 4. A close, error or timeout midway gives false, and the bytes read so far are
    // gone from the socket.
    int n = Recv(p, len, static_cast<uint32_t>(MsLeft(deadline)));
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

int Socket::SendTo(const void* data, size_t len, const Endpoint& to) {
  sockaddr_in a = ToSockaddr(to);
  auto deadline = DeadlineIn(1000);  // a full send buffer drains quickly or not at all
  for (;;) {
    ssize_t n = sendto(fd_, data, len, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (!WouldBlock() || WaitFor(fd_, POLLOUT, deadline) != 1) return -1;
  }
}

// Chooses the outgoing interface and source address for this one datagram through an IP_PKTINFO
// control message, leaving the socket's own settings alone.
int Socket::SendToVia(const void* data, size_t len, const Endpoint& to, unsigned ifindex, uint32_t source_ip) {
  sockaddr_in a = ToSockaddr(to);
  iovec iov{const_cast<void*>(data), len};
  // Aligned because the CMSG macros treat the start of this buffer as a cmsghdr.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
  msg.msg_name = &a;
  msg.msg_namelen = sizeof(a);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  // Must be set before CMSG_FIRSTHDR, which gives null when the control length is too small for a
  // header.
  msg.msg_controllen = sizeof(control);
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_ifindex = static_cast<int>(ifindex);
  info.ipi_spec_dst.s_addr = source_ip;
  std::memcpy(CMSG_DATA(c), &info, sizeof(info));
  auto deadline = DeadlineIn(1000);
  for (;;) {
    ssize_t n = sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (!WouldBlock() || WaitFor(fd_, POLLOUT, deadline) != 1) return -1;
  }
}

// Returns as Recv does, except that 0 is an empty datagram here. A datagram longer than len is cut
// and its rest is lost.
int Socket::RecvFrom(void* data, size_t len, Endpoint* from, uint32_t timeout_ms) {
  if (len > INT_MAX) len = INT_MAX;
  auto deadline = DeadlineIn(timeout_ms);
  for (;;) {
    sockaddr_in a{};
    socklen_t alen = sizeof(a);
    ssize_t n = recvfrom(fd_, data, len, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &alen);
    if (n >= 0) {
      if (from) *from = FromSockaddr(a);
      return static_cast<int>(n);
    }
    if (errno == EINTR) continue;
    if (!WouldBlock()) return -1;
    if (timeout_ms == 0) return -2;  // draining: no poll behind an empty read
    int w = WaitFor(fd_, POLLIN, deadline);
    if (w <= 0) return w == 0 ? -2 : -1;
  }
}

// Fetches what is already queued with one system call and does not wait; 0 means nothing was
// there. The caller sets data and size in each entry, and only the first n entries get len and
// from. A count of 100 is cut to 64, the size of the stack arrays.
int Socket::RecvMany(Datagram* batch, int count) {
  constexpr int kMax = 64;
  if (count > kMax) count = kMax;
  if (count <= 0) return 0;
  mmsghdr msgs[kMax];
  iovec iov[kMax];
  sockaddr_in from[kMax];
  for (int i = 0; i < count; ++i) {
    iov[i] = iovec{batch[i].data, batch[i].size};
    msgs[i] = mmsghdr{};
    msgs[i].msg_hdr.msg_name = &from[i];
    msgs[i].msg_hdr.msg_namelen = sizeof(from[i]);
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  int n;
  do {
    n = recvmmsg(fd_, msgs, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return WouldBlock() ? 0 : -1;
  for (int i = 0; i < n; ++i) {
    batch[i].len = static_cast<int>(msgs[i].msg_len);
    batch[i].from = FromSockaddr(from[i]);
  }
  return n;
}

// Also true after a hang-up or socket error, as WaitFor counts those as ready; the read that
// follows reports them.
bool Socket::WaitReadable(uint32_t timeout_ms) { return fd_ >= 0 && WaitFor(fd_, POLLIN, DeadlineIn(timeout_ms)) == 1; }

bool Socket::WaitWritable(uint32_t timeout_ms) {
  return fd_ >= 0 && WaitFor(fd_, POLLOUT, DeadlineIn(timeout_ms)) == 1;
}

}  // namespace zq::net
