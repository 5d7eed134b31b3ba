// An RTSP server for tests that play a peer's part by hand: an SDP of the
// test's choosing, SETUP answered for interleaved TCP or unicast UDP as the
// client asks, then, after PLAY, RTP that the test hands over (interleaved on
// channel 0, or from the server's RTP port to the client's). A thread reads the
// client's requests and reports; a connection that ends makes way for the
// client's next one (media go to the newest), and DESCRIBEs are counted.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtsp_test {

// A UDP socket on a loopback address with a port of its own.
class UdpPeer {
 public:
  explicit UdpPeer(const char* ip = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpPeer() { close(fd_); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;
  uint16_t port() const { return port_; }
  // To a port of 127.0.0.1.
  bool SendTo(uint16_t to_port, const uint8_t* data, size_t n) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    a.sin_port = htons(to_port);
    return sendto(fd_, data, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == static_cast<ssize_t>(n);
  }
  bool SendTo(uint16_t to_port, const std::vector<uint8_t>& data) const {
    return SendTo(to_port, data.data(), data.size());
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class ScriptedServer {
 public:
  static constexpr const char* kPlainH264 = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";

  // setup_status: how SETUP is answered (200, or a refusal such as 461);
  // refused_control: a SETUP of a URL ending in it gets that refusal, others 200.
  explicit ScriptedServer(std::string media = kPlainH264, int setup_status = 200, std::string refused_control = "")
      : media_(std::move(media)), setup_status_(setup_status), refused_control_(std::move(refused_control)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(listen_, 1);
    socklen_t len = sizeof(a);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    reader_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    done_ = true;
    if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
    shutdown(listen_, SHUT_RDWR);
    reader_.join();
    for (int fd : closed_) close(fd);
    if (conn_ >= 0) close(conn_);
    close(listen_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return port_; }
  std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/"; }
  bool WaitPlaying(int ms) {
    for (int i = 0; i < ms / 10 && !playing_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return playing_;
  }
  // UDP sessions: the client's RTP port (its RTCP port follows it).
  uint16_t client_rtp_port() const { return client_rtp_; }
  int describes() const { return describes_; }

  // The next RTP packet of the stream (payload type 96, the next sequence number).
  std::vector<uint8_t> NextPacket(const uint8_t* payload, size_t n, uint32_t ts, bool marker) {
    std::vector<uint8_t> p(12, 0);
    p[0] = 0x80;
    p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | 96);
    p[2] = static_cast<uint8_t>(seq_ >> 8);
    p[3] = static_cast<uint8_t>(seq_++);
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
    p[11] = 7;  // ssrc
    p.insert(p.end(), payload, payload + n);
    return p;
  }
  // Over the session's own path: interleaved, or from the server's RTP port.
  bool SendPacket(const std::vector<uint8_t>& p) {
    if (udp_) return rtp_.SendTo(client_rtp_, p);
    const uint8_t h[4] = {'$', 0, static_cast<uint8_t>(p.size() >> 8), static_cast<uint8_t>(p.size())};
    std::lock_guard<std::mutex> g(write_lock_);
    return WriteAll(h, sizeof(h)) && WriteAll(p.data(), p.size());
  }
  using Nals = std::vector<std::pair<const uint8_t*, size_t>>;
  // The packets of H.264 NAL units of one picture: a unit as it is when it fits
  // a packet, else in FU-A fragments; the marker goes with the last packet.
  std::vector<std::vector<uint8_t>> PicturePackets(const Nals& nals, uint32_t ts) {
    constexpr size_t kMaxPayload = 1400;
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < nals.size(); ++i) {
      const uint8_t* nal = nals[i].first;
      const size_t n = nals[i].second;
      const bool last = i + 1 == nals.size();
      if (n <= kMaxPayload) {
        out.push_back(NextPacket(nal, n, ts, last));
        continue;
      }
      for (size_t at = 1; at < n;) {
        const size_t take = std::min(kMaxPayload - 2, n - at);
        std::vector<uint8_t> fu = {static_cast<uint8_t>((nal[0] & 0xE0) | 28), static_cast<uint8_t>(nal[0] & 0x1F)};
        if (at == 1) fu[1] |= 0x80;
        if (at + take == n) fu[1] |= 0x40;
        fu.insert(fu.end(), nal + at, nal + at + take);
        at += take;
        out.push_back(NextPacket(fu.data(), fu.size(), ts, last && at == n));
      }
    }
    return out;
  }
  bool SendPicture(const Nals& nals, uint32_t ts) {
    for (const auto& p : PicturePackets(nals, ts))
      if (!SendPacket(p)) return false;
    return true;
  }
  // One NAL unit, the marker as given.
  bool SendNal(const uint8_t* nal, size_t n, uint32_t ts, bool marker) {
    for (auto& p : PicturePackets({{nal, n}}, ts)) {
      if (!marker) p[1] &= 0x7F;
      if (!SendPacket(p)) return false;
    }
    return true;
  }

 private:
  bool WriteAll(const uint8_t* p, size_t n) {
    while (n > 0) {
      ssize_t w = send(conn_, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  static std::string Header(const std::string& request, const char* name) {
    size_t at = request.find(name);
    if (at == std::string::npos) return std::string();
    size_t end = request.find("\r\n", at);
    return request.substr(at + std::strlen(name), end - at - std::strlen(name));
  }
  void Answer(const std::string& request) {
    std::string method = request.substr(0, request.find(' '));
    std::string extra, body;
    const std::string target = request.substr(0, request.find(" RTSP/"));
    const bool refused = refused_control_.empty() || (target.size() >= refused_control_.size() &&
                                                      target.compare(target.size() - refused_control_.size(),
                                                                     refused_control_.size(), refused_control_) == 0);
    if (method == "SETUP" && setup_status_ != 200 && refused) {
      const std::string out =
          "RTSP/1.0 " + std::to_string(setup_status_) + " Refused\r\nCSeq: " + Header(request, "CSeq: ") + "\r\n\r\n";
      std::lock_guard<std::mutex> g(write_lock_);
      WriteAll(reinterpret_cast<const uint8_t*>(out.data()), out.size());
      return;
    }
    if (method == "DESCRIBE") {
      ++describes_;
      body = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=scripted\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n" + media_;
      extra = "Content-Type: application/sdp\r\nContent-Base: " + url() + "\r\n";
    } else if (method == "SETUP") {
      const std::string transport = Header(request, "Transport: ");
      const size_t client_port = transport.find("client_port=");
      if (transport.find("RTP/AVP/TCP") == std::string::npos && client_port != std::string::npos) {
        client_rtp_ = static_cast<uint16_t>(std::atoi(transport.c_str() + client_port + 12));
        udp_ = true;
        extra = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(client_rtp_) + "-" +
                std::to_string(client_rtp_ + 1) + ";server_port=" + std::to_string(rtp_.port()) + "-" +
                std::to_string(rtcp_.port()) + "\r\nSession: 4711\r\n";
      } else {
        extra = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4711\r\n";
      }
    } else if (method == "PLAY") {
      extra = "Session: 4711\r\n";
    } else if (method == "OPTIONS") {
      extra = "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n";
    }
    std::string out = "RTSP/1.0 200 OK\r\nCSeq: " + Header(request, "CSeq: ") + "\r\n" + extra;
    if (!body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n" + body;
    std::lock_guard<std::mutex> g(write_lock_);
    WriteAll(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    if (method == "PLAY") playing_ = true;
  }
  void Serve() {
    while (!done_) {
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      {
        std::lock_guard<std::mutex> g(write_lock_);
        if (conn_ >= 0) closed_.push_back(conn_);  // closed at the end: a sender may still hold it
        conn_ = fd;
        playing_ = false;
      }
      ServeConnection();
    }
  }
  void ServeConnection() {
    std::string in;
    char buf[4096];
    while (!done_) {
      ssize_t n = recv(conn_, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<size_t>(n));
      for (;;) {
        if (!in.empty() && in[0] == '$') {  // the client's receiver reports
          if (in.size() < 4) break;
          size_t len = 4 + (static_cast<uint8_t>(in[2]) << 8 | static_cast<uint8_t>(in[3]));
          if (in.size() < len) break;
          in.erase(0, len);
          continue;
        }
        size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos) break;
        if (!playing_) Answer(in.substr(0, end + 4));  // nothing else once the media flows
        in.erase(0, end + 4);
      }
    }
  }

  const std::string media_;
  const int setup_status_;
  const std::string refused_control_;
  int listen_ = -1;
  std::atomic<int> conn_{-1};
  std::vector<int> closed_;
  std::atomic<int> describes_{0};
  uint16_t port_ = 0;
  uint16_t seq_ = 1;
  UdpPeer rtp_, rtcp_;  // the server's ports for a UDP session
  std::atomic<uint16_t> client_rtp_{0};
  std::atomic<bool> udp_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> playing_{false};
  std::mutex write_lock_;
  std::thread reader_;
};

}  // namespace rtsp_test
