// A TCP proxy for the session tests that passes the server's bytes on to the
// client cut at chosen places, with pauses between the pieces, as a network
// that splits segments does. The client's bytes go to the server unchanged.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace rtsp_test {

// One write to the client and the pause before the next one.
struct Piece {
  size_t size;
  int pause_ms;
};
// Splits one read from the server (of the given size, whose first bytes are
// given) into pieces; the sizes add up to the read's size.
using Cutter = std::function<std::vector<Piece>(const uint8_t* data, size_t size)>;
// Changes what the server sends: takes the complete messages out of pending
// (the bytes read so far) and appends what goes to the client to out.
using Rewriter = std::function<void(std::vector<uint8_t>& pending, std::vector<uint8_t>& out)>;

class CuttingProxy {
 public:
  CuttingProxy(uint16_t server_port, Cutter cutter, Rewriter rewriter = {})
      : server_port_(server_port), cutter_(std::move(cutter)), rewriter_(std::move(rewriter)) {}
  ~CuttingProxy() { Stop(); }

  bool Start() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof(a);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        listen(listen_fd_, 4) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return false;
    port_ = ntohs(a.sin_port);
    accept_thread_ = std::thread([this] { AcceptLoop(); });
    return true;
  }
  void Stop() {
    if (stop_.exchange(true) || !accept_thread_.joinable()) return;
    accept_thread_.join();  // no connection is added after this
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    for (auto& t : threads_) t.join();
    for (int fd : fds_) close(fd);
    if (listen_fd_ >= 0) close(listen_fd_);
  }
  uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  void AcceptLoop() {
    pollfd p{listen_fd_, POLLIN, 0};
    while (!stop_.load()) {
      if (poll(&p, 1, 50) <= 0) continue;
      int client = accept(listen_fd_, nullptr, nullptr);
      if (client < 0) continue;
      int server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = Loopback(server_port_);
      if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(client);
        close(server);
        continue;
      }
      int one = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      fds_.push_back(client);
      fds_.push_back(server);
      ++connections_;
      threads_.emplace_back([this, client, server] { Pass(client, server, false); });
      threads_.emplace_back([this, client, server] { Pass(server, client, true); });
    }
  }
  // Copies from one socket to the other until either side ends; the server's
  // bytes through the rewriter and the cutter.
  void Pass(int from, int to, bool from_server) {
    std::vector<uint8_t> buf(65536), pending, out;
    for (;;) {
      long n = read(from, buf.data(), buf.size());
      if (n <= 0 || stop_.load()) break;
      const std::vector<uint8_t>* send = &buf;
      size_t size = static_cast<size_t>(n);
      if (from_server && rewriter_) {
        pending.insert(pending.end(), buf.begin(), buf.begin() + n);
        out.clear();
        rewriter_(pending, out);
        send = &out;
        size = out.size();
      }
      std::vector<Piece> pieces = from_server && cutter_ ? cutter_(send->data(), size) : std::vector<Piece>{{size, 0}};
      size_t at = 0;
      for (const Piece& p : pieces) {
        if (!WriteAll(to, send->data() + at, p.size)) return Close(to);
        at += p.size;
        if (p.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(p.pause_ms));
      }
    }
    Close(to);
  }
  static bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
      long w = send(fd, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  static void Close(int fd) { shutdown(fd, SHUT_RDWR); }

  const uint16_t server_port_;
  Cutter cutter_;
  Rewriter rewriter_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread accept_thread_;
  // Written by the accept thread only, read by Stop after it ended.
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
};

}  // namespace rtsp_test
