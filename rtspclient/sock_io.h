// The few socket operations the session thread needs beyond the platform
// layer: non-blocking connect and poll over several sockets, RTP port pairs,
// multicast membership and a wake-up handle another thread can signal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rtsp::io {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Dotted quad or host name (first IPv4 address); network byte order.
std::optional<uint32_t> ResolveIpv4(const std::string& host);
std::string IpText(uint32_t ip_net);

// Starts a non-blocking TCP connect; check ConnectResult once writable.
Fd StartTcpConnect(uint32_t ip_net, uint16_t port);
// 0 when connected, else the socket error.
int ConnectResult(int fd);
// Peer address of a connected socket (network order), 0 when unknown.
uint32_t PeerIp(int fd);

// Bytes sent (possibly fewer), 0 when it would block, -1 on error.
long SendSome(int fd, const void* data, size_t size);
// Bytes read, 0 on orderly close, -1 on error, -2 when nothing is waiting.
long RecvSome(int fd, void* data, size_t size);

// An RTP socket on an even port and its RTCP socket on the next one (non-blocking).
bool OpenRtpPair(Fd* rtp, Fd* rtcp, uint16_t* rtp_port);
// A non-blocking UDP socket bound to port on every address (address reused),
// joined to group on the adapter with address iface_net (0: the kernel's choice).
Fd OpenMulticast(uint32_t group_net, uint16_t port, uint32_t iface_net);
// Local address of a connected socket (network order), 0 when unknown.
uint32_t LocalIp(int fd);
// Bytes read, -1 when nothing is waiting; from receives the sender.
long RecvFrom(int fd, uint8_t* data, size_t size, uint32_t* from_ip, uint16_t* from_port);
void SendTo(int fd, const uint8_t* data, size_t size, uint32_t ip_net, uint16_t port);

struct PollItem {
  int fd = -1;
  bool want_write = false;
  bool readable = false, writable = false, failed = false;
};
// Waits up to timeout_ms for any item; the number of items with events, -1 on error.
int Poll(std::vector<PollItem>& items, int timeout_ms);

// An eventfd: Signal from any thread, the session polls it.
class Waker {
 public:
  Waker();
  int fd() const { return fd_.get(); }
  void Signal();
  void Drain();

 private:
  Fd fd_;
};

}  // namespace rtsp::io
