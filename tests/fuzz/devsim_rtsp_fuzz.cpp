// The simulator's RTSP server as its clients reach it: the input is sent on a
// fresh connection as request text (request line, headers, Digest or Basic
// Authorization, Transport), then a marker request whose answer shows that the
// server has read everything before it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "devsim/rtsp/rtsp_server.h"
#include "tests/fuzz/fuzz_socket.h"

namespace {

constexpr char kMarker[] = "\r\n\r\nOPTIONS * RTSP/1.0\r\nCSeq: 7654321\r\n\r\n";

devsim::RtspServer& Server() {
  static devsim::RtspServer* server = [] {
    devsim::RtspServerOptions o;
    o.user = "admin";
    o.password = "secret";
    o.main_width = o.sub_width = 160;
    o.main_height = o.sub_height = 96;
    o.clip_frames = 4;
    o.gop = 2;
    auto* s = new devsim::RtspServer(o);  // lives as long as its thread
    if (!s->Start("127.0.0.1", 0)) std::abort();
    return s;
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  devsim::RtspServer& server = Server();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(server.port());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) std::abort();
  fuzz_io::SendAll(fd, std::string(reinterpret_cast<const char*>(data), size));
  fuzz_io::SendAll(fd, kMarker);
  // Until the marker's answer, the server closing, or a request left waiting for its body.
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 300) <= 0) break;
    char buf[8192];
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    if (got.find("CSeq: 7654321") != std::string::npos) break;
    if (got.size() > 65536) got.erase(0, got.size() - 64);
  }
  ::close(fd);
  return 0;
}
