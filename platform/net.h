// Networking: adapters, routes and DNS, RAII sockets with bounded waits, ICMP echo.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zq::net {

// IPv4 addresses are kept in network byte order, as in_addr holds them.
std::string IpToString(uint32_t ip_net);
// Strict dotted quad; nullopt otherwise.
std::optional<uint32_t> ParseIp(const std::string& text);
// The first IPv4 address of a host name (hosts file or DNS), network order; nullopt when it does not resolve.
std::optional<uint32_t> ResolveHostIpv4(const std::string& name);

struct Adapter {
  std::string name;         // interface name ("eth0")
  std::string description;  // shown to the user
  uint32_t ip = 0;          // first IPv4 address, network order
  uint32_t netmask = 0;
  // Every IPv4 address of the adapter with its mask, the first one first.
  std::vector<std::pair<uint32_t, uint32_t>> addresses;
  uint32_t broadcast = 0;
  uint32_t gateway = 0;  // default gateway through this adapter, 0 when none
  std::string mac;       // "aa:bb:cc:dd:ee:ff"
  bool up = false;
  bool loopback = false;
};

// Every adapter with an IPv4 address (the first one as its address), loopback last.
std::vector<Adapter> ListAdapters();
// Where the host's DNS servers are read: resolv.conf and, for a local stub
// resolver it names (systemd-resolved's 127.0.0.53, dnsmasq's 127.0.1.1), the
// files that list the servers such a stub asks, tried in order.
struct DnsSources {
  std::string resolv_conf = "/etc/resolv.conf";
  std::vector<std::string> stub_upstreams = {"/run/systemd/resolve/resolv.conf",
                                             "/run/NetworkManager/no-stub-resolv.conf"};
};
// The DNS servers other hosts can use: a loopback server stands for the servers
// of the first stub file that names any; loopback addresses are never given.
// nullopt when resolv.conf cannot be read.
std::optional<std::vector<uint32_t>> DnsServers(const DnsSources& sources = {});
// The parsers behind them: "nameserver" lines of resolv.conf (IPv4 only), and the
// default gateway of each interface in /proc/net/route text (name -> gateway).
std::vector<uint32_t> ParseResolvConf(const std::string& text);
bool IsLoopback(uint32_t ip_net);
std::vector<std::pair<std::string, uint32_t>> ParseDefaultGateways(const std::string& route_text);
// Index of the interface that holds the IPv4 address (network order); 0 when none does.
unsigned InterfaceIndexOf(uint32_t ip_net);
// Name of the adapter the kernel would route dest through (no packet is sent).
std::optional<std::string> BestInterfaceFor(uint32_t dest_ip);

struct Endpoint {
  uint32_t ip = 0;  // network order
  uint16_t port = 0;
};

class Socket {
 public:
  Socket() = default;
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  static Socket Udp();
  static Socket Tcp();

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close();
  void ShutdownBoth();

  bool SetReuseAddress(bool on);
  bool SetBroadcast(bool on);
  bool BindToDevice(const std::string& ifname);
  bool SetReceiveBuffer(int bytes);
  bool SetNoDelay(bool on);
  bool SetMulticastInterface(uint32_t ip);
  bool JoinMulticast(uint32_t group, uint32_t iface_ip);
  bool Bind(uint32_t ip, uint16_t port);
  std::optional<Endpoint> LocalEndpoint() const;

  // TCP
  bool Connect(const Endpoint& to, uint32_t timeout_ms);
  // The same, looking at keep_waiting every step_ms (and at once when the
  // time-out is shorter): an owner that is told to stop gives up the attempt
  // without waiting out the time-out. False with errno ECANCELED then.
  bool Connect(const Endpoint& to, uint32_t timeout_ms, const std::function<bool()>& keep_waiting, uint32_t step_ms);
  bool Listen(int backlog = 16);
  // Waits up to timeout_ms for a connection.
  Socket Accept(uint32_t timeout_ms, Endpoint* from = nullptr);
  // Sends everything (or fails); bounded by timeout_ms in all.
  bool SendAll(const void* data, size_t len, uint32_t timeout_ms = 5000);
  // Reads up to len bytes; 0 on orderly close, -1 on error, -2 on timeout.
  int Recv(void* data, size_t len, uint32_t timeout_ms);
  // Reads exactly len bytes or fails.
  bool RecvAll(void* data, size_t len, uint32_t timeout_ms);

  // UDP; bytes sent or -1.
  int SendTo(const void* data, size_t len, const Endpoint& to);
  // The same out of one interface (its index) from one of its addresses, whatever
  // the routes say (IP_PKTINFO): a broadcast, or a reply to a host off every
  // routed network, leaves by that interface; no privilege needed.
  int SendToVia(const void* data, size_t len, const Endpoint& to, unsigned ifindex, uint32_t source_ip);
  // Bytes received, -1 on error, -2 on timeout (at once with timeout 0 and nothing queued).
  int RecvFrom(void* data, size_t len, Endpoint* from, uint32_t timeout_ms);

  // One datagram of a batch read: data and size are the caller's buffer,
  // len and from are filled in (len cut to size).
  struct Datagram {
    void* data;
    size_t size;
    int len;
    Endpoint from;
  };
  // Reads the datagrams queued now, at most count, in one system call: how
  // many were read, 0 when none is queued, -1 on error. No wait.
  int RecvMany(Datagram* batch, int count);

  // True when data can be read within the time.
  bool WaitReadable(uint32_t timeout_ms);
  // True when data can be sent within the time (an error shows at the next send).
  bool WaitWritable(uint32_t timeout_ms);

 private:
  explicit Socket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// One ICMP echo request and its reply within timeout_ms; round trip in ms, or -1.
// Uses a raw socket when allowed, else an unprivileged ping socket.
int PingOnce(uint32_t ip, uint32_t timeout_ms);

// An ICMP socket for echo probes: raw when the process may open one (it then
// sees every ICMP message the host receives, IP header first), else the kernel's
// unprivileged ping socket (net.ipv4.ping_group_range), which sees only replies
// to its own requests. Closed by the destructor.
class EchoSocket {
 public:
  EchoSocket();
  ~EchoSocket();
  EchoSocket(const EchoSocket&) = delete;
  EchoSocket& operator=(const EchoSocket&) = delete;

  bool valid() const { return fd_ >= 0; }
  // True when the whole request went out.
  bool Send(uint32_t ip, const uint8_t* request, size_t len);

  struct Received {
    enum Status { kTimeout, kWaitError, kNotReadable, kReceiveError, kPacket } status = kTimeout;
    uint32_t from = 0;      // network order
    bool complete = false;  // an ICMP header follows the IP header
    uint8_t type = 0;
    uint16_t id = 0, sequence = 0;  // as sent (network order)
  };
  // Waits up to timeout_ms for one message and reads it.
  Received Receive(uint32_t timeout_ms);

 private:
  int fd_ = -1;
  bool raw_ = false;
};

}  // namespace zq::net
