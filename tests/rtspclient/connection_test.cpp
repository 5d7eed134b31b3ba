// The control connection against a bare loopback peer: what one read hands on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtspclient/rtsp_connection.h"
#include "tests/common/wait_for.h"

namespace rtsp {
namespace {

// Plays the server by hand on a loopback socket, in one thread with the client connection under
// test. The client connects and its request is flushed before the peer writes one answer and two
// interleaved packets in a single run. Each OnReadable call then stands for one turn of the
// caller, and the callbacks log into one list, so the order of events shows what each turn handed
// on.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is 0, so the kernel picks a free one; on failure the member stays 0,
    // which the test checks.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 1) != 0) return;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
};

bool SendAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// An answer that fills the connection's 64 KiB read exactly, with packets behind it:
// the packets must wait until the caller has acted on the answer.
TEST(RtspConnectionRead, PacketsBehindAnAnswerThatEndsAReadWait) {
  Listener server;
  ASSERT_NE(server.port, 0);
  std::vector<std::string> events;
  RtspConnection conn(
      "", "", [&](const std::string& method, const RtspResponse& r) { events.push_back(method + " " + std::to_string(r.status)); },
      [&](uint8_t channel, const uint8_t*, size_t) { events.push_back("packet " + std::to_string(channel)); });
  ASSERT_TRUE(conn.Connect(htonl(INADDR_LOOPBACK), server.port));
  conn.Send("PLAY", "rtsp://127.0.0.1/x", "");
  int peer = ::accept(server.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return conn.OnWritable() && !conn.wants_write(); }, 10000));
  char request[4096];
  ASSERT_GT(::recv(peer, request, sizeof request, 0), 0);

  const std::string head_start = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: ";
  std::string answer;
  // The length's own digits count too: 42 bytes of head, 5 digits, 4 for the line ends and a body
  // of 65485 make 65536.
  for (size_t body = 65536 - 200; body < 65536; ++body) {
    answer = head_start + std::to_string(body) + "\r\n\r\n" + std::string(body, 'x');
    if (answer.size() == 65536) break;
  }
  ASSERT_EQ(answer.size(), 65536u);
  // The explicit length keeps the zero bytes: channel 0, then size 4 in two bytes, 8 bytes in all
  // with the payload.
  const std::string packet = std::string("$\x00\x00\x04", 4) + "abcd";
  ASSERT_TRUE(SendAll(peer, answer + packet + packet));
  int queued = 0;
  // Everything must be queued before the first read, or a short read could hide the packets behind
  // the answer.
  ASSERT_TRUE(zq_test::WaitFor([&] { return ::ioctl(conn.fd(), FIONREAD, &queued) == 0 && queued == 65536 + 16; }, 10000));

  ASSERT_TRUE(conn.OnReadable());
  EXPECT_EQ(events, (std::vector<std::string>{"PLAY 200"}));
  // The caller's next turn hands on the packets.
  ASSERT_TRUE(conn.OnReadable());
  EXPECT_EQ(events, (std::vector<std::string>{"PLAY 200", "packet 0", "packet 0"}));
  ::close(peer);
}

}  // namespace
}  // namespace rtsp
