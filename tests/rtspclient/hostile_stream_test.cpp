// Sessions against a server that floods one picture without end: a picture
// that never ends, or parameter sets that never reach a picture. The client's
// memory stays bounded and the key picture sent after the flood still plays.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "devsim/rtsp/clip_encoder.h"
#include "session_fixture.h"

namespace {

using namespace rtsp_test;

// Resident memory of this process in KiB.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

// One RTSP connection over TCP: canned answers to the client's requests, then,
// after PLAY, RTP interleaved on channel 0 as the test hands it over. A thread
// reads the client's requests and reports until the connection ends.
class FloodServer {
 public:
  FloodServer() {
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
  ~FloodServer() {
    done_ = true;
    if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
    shutdown(listen_, SHUT_RDWR);
    reader_.join();
    if (conn_ >= 0) close(conn_);
    close(listen_);
  }
  uint16_t port() const { return port_; }
  bool WaitPlaying(int ms) {
    for (int i = 0; i < ms / 10 && !playing_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return playing_;
  }
  // One NAL unit as one RTP packet.
  bool SendNal(const uint8_t* nal, size_t n, uint32_t ts, bool marker) {
    uint8_t h[16] = {'$', 0, static_cast<uint8_t>((n + 12) >> 8), static_cast<uint8_t>(n + 12), 0x80,
                     static_cast<uint8_t>((marker ? 0x80 : 0) | 96)};
    h[6] = static_cast<uint8_t>(seq_ >> 8);
    h[7] = static_cast<uint8_t>(seq_++);
    for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
    h[15] = 7;  // ssrc
    return WriteAll(h, sizeof(h)) && WriteAll(nal, n);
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
  void Answer(const std::string& request) {
    auto header = [&](const char* name) {
      size_t at = request.find(name);
      if (at == std::string::npos) return std::string();
      size_t end = request.find("\r\n", at);
      return request.substr(at + std::strlen(name), end - at - std::strlen(name));
    };
    std::string method = request.substr(0, request.find(' '));
    std::string extra, body;
    if (method == "DESCRIBE") {
      body =
          "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=flood\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
          "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
      extra = "Content-Type: application/sdp\r\nContent-Base: rtsp://127.0.0.1:" + std::to_string(port_) + "/\r\n";
    } else if (method == "SETUP") {
      extra = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4711\r\n";
    } else if (method == "PLAY") {
      extra = "Session: 4711\r\n";
    } else if (method == "OPTIONS") {
      extra = "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n";
    }
    std::string out = "RTSP/1.0 200 OK\r\nCSeq: " + header("CSeq: ") + "\r\n" + extra;
    if (!body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n" + body;
    std::lock_guard<std::mutex> g(write_lock_);
    WriteAll(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    if (method == "PLAY") playing_ = true;
  }
  void Serve() {
    conn_ = accept(listen_, nullptr, nullptr);
    if (conn_ < 0) return;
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

  int listen_ = -1;
  int conn_ = -1;
  uint16_t port_ = 0;
  uint16_t seq_ = 1;
  std::atomic<bool> done_{false};
  std::atomic<bool> playing_{false};
  std::mutex write_lock_;
  std::thread reader_;
};

TEST(RtspHostileServer, EndlessPictureStaysBoundedAndTheNextKeyPicturePlays) {
  devsim::VideoClipOptions o;
  o.width = 640;
  o.height = 360;
  o.frames = 2;
  auto clip = devsim::EncodeVideoClip(o);
  ASSERT_TRUE(clip);
  const std::vector<Bytes> units = ExpectedAccessUnits(*clip);
  std::vector<uint8_t> slice(1400, 0x9a), pps(1400, 0x3c);
  slice[0] = 0x41;  // a P slice that begins its picture
  pps[0] = 0x68;
  const std::vector<uint8_t>& sps = clip->parameter_sets[0];
  struct Case {
    const char* name;
    std::vector<uint8_t> head;  // sent once before the flood (none when empty)
    const std::vector<uint8_t>& flood;
  } cases[] = {
      {"slices of one picture, never ended", {}, slice},
      {"parameter sets that never reach a picture", sps, pps},
  };
  ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FloodServer server;
    Capture capture;
    std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/";
    int h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(server.WaitPlaying(10000));
    const long before = ResidentKib();
    uint32_t ts = 90000;
    if (!c.head.empty()) {
      ASSERT_TRUE(server.SendNal(c.head.data(), c.head.size(), ts, false));
    }
    constexpr size_t kFloodBytes = 48u << 20;  // more than ten times the largest picture a client takes
    for (size_t sent = 0; sent < kFloodBytes; sent += c.flood.size())
      ASSERT_TRUE(server.SendNal(c.flood.data(), c.flood.size(), ts, false));
    // The clip's key picture, then its next picture, each with a time stamp of its own.
    for (size_t f = 0; f < 2; ++f) {
      ts += 3600;
      auto nals = devsim::SplitAnnexB(clip->frames[f].data.data(), clip->frames[f].data.size());
      for (size_t i = 0; i < nals.size(); ++i)
        ASSERT_TRUE(server.SendNal(nals[i].first, nals[i].second, ts, i + 1 == nals.size()));
    }
    ASSERT_TRUE(capture.WaitFor([&] { return capture.Count(RTSP_DATA_VIDEO) >= 2; }, 20000));
    const long after = ResidentKib();
    auto all = capture.Snapshot();
    auto pictures = Pictures(all);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].data, units[0]);
    EXPECT_EQ(pictures[0].key, 1);
    EXPECT_EQ(pictures[1].data, units[1]);
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine keeps freed memory resident
    EXPECT_LT(after - before, 24 * 1024) << "resident memory grew from " << before << " to " << after << " KiB";
#else
    (void)before;
    (void)after;
#endif
    capture.Stop(h);
  }
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
}

}  // namespace
