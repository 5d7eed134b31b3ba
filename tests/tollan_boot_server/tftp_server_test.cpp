// The boot-loader's TFTP server on loopback: files of the folder byte for byte,
// with and without options, nothing outside the folder, nothing written, and
// every transfer it cannot serve told.
#include "tollan/boot_server/tftp_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devsim/boot_loader.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "tests/common/bind_privilege.h"

namespace {

using tollan::TftpEvent;
using tollan::TftpServer;

// Starts real servers on loopback and drives them with UDP clients in the test's own thread. Plain
// downloads go through devsim::TftpFetch, while FetchWithOptions and hand-built packets cover
// options, write requests, other modes and clients that fall silent. What the server reports comes
// in through a callback that stores it in a list under a mutex; tests wait for an event there
// instead of expecting it the moment the client has its answer.
const uint32_t kLoopback = *zq::net::ParseIp("127.0.0.1");

// Lays out a TFTP request: the operation code high byte first, then each string closed by a zero
// byte. Packet({"a", "octet"}, 1) gives 00 01, 'a' 00 and 'octet' 00, ten bytes.
std::string Packet(std::initializer_list<std::string> strings, uint16_t op) {
  std::string p{static_cast<char>(op >> 8), static_cast<char>(op & 0xFF)};
  for (const std::string& s : strings) p += s + std::string(1, '\0');
  return p;
}
uint16_t Get16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
}

// A client that asks with options: the option acknowledgement's fields, the data
// received, and the error that ended the transfer ("" when it ended well).
struct Fetched {
  std::map<std::string, std::string> oack;
  std::string data;
  std::string error;
};
// Runs one download to its end: an option acknowledgement (6) or the expected data block (3) is
// answered before the next packet is awaited. On an error (5) or time-out the data received so far
// stays in the result.
Fetched FetchWithOptions(uint16_t port, const std::string& name, std::initializer_list<std::string> options) {
  Fetched out;
  zq::net::Socket sock = zq::net::Socket::Udp();
  sock.Bind(kLoopback, 0);
  std::vector<std::string> strings = {name, "octet"};
  strings.insert(strings.end(), options.begin(), options.end());
  std::string rrq = Packet({}, 1);
  for (const std::string& s : strings) rrq += s + std::string(1, '\0');
  sock.SendTo(rrq.data(), rrq.size(), {kLoopback, port});
  size_t block_size = 512;
  // Sixteen bits like the number in the packet, so after 65535 both go on with 0 and long files
  // still match.
  uint16_t expected = 1;
  std::vector<char> buf(70000);
  for (;;) {
    zq::net::Endpoint from;
    const int n = sock.RecvFrom(buf.data(), buf.size(), &from, 5000);
    if (n < 4) return out.error = "timed out", out;
    const uint16_t op = Get16(buf.data());
    if (op == 5) return out.error = std::string(buf.data() + 4), out;
    uint16_t ack = 0;
    if (op == 6) {
      // The option strings become a list of names and values: blksize 00 1024 00 splits into
      // "blksize", "1024" and a last empty piece, which the pair loop leaves out because i + 1 is
      // then past the end.
      std::vector<std::string> f = {""};
      for (int i = 2; i < n; ++i) {
        if (buf[i] != '\0')
          f.back().push_back(buf[i]);
        else
          f.emplace_back();
      }
      for (size_t i = 0; i + 1 < f.size(); i += 2) out.oack[f[i]] = f[i + 1];
      // The server may grant less than was asked; measured against the requested size, the first
      // full block would look short and end the transfer early.
      if (out.oack.count("blksize")) block_size = std::stoul(out.oack["blksize"]);
    } else if (op == 3) {
      ack = Get16(buf.data() + 2);
      // A repeated block is neither stored nor acknowledged again, so data holds each block once.
      if (ack != expected) continue;
      out.data.append(buf.data() + 4, static_cast<size_t>(n) - 4);
      ++expected;
    }
    // Block 0 acknowledges the options. The answer goes to the port the packet came from, as a
    // TFTP transfer runs on a server port of its own, not the one first asked.
    const std::string a = std::string{0, 4, static_cast<char>(ack >> 8), static_cast<char>(ack & 0xFF)};
    sock.SendTo(a.data(), a.size(), from);
    // A block below the agreed size is the last. 3000 bytes in blocks of 1024 end with one of 952;
    // 1024 bytes in blocks of 512 end with an empty third block.
    if (op == 3 && static_cast<size_t>(n) - 4 < block_size) return out;
  }
}

class TftpServing : public ::testing::Test {
 protected:
  TftpServing()
      : server_([this](const TftpEvent& e) {
          std::lock_guard<std::mutex> lock(mu_);
          events_.push_back(e);
          cv_.notify_all();
        }) {}
  void SetUp() override {
    static int n = 0;
    folder_ = zq::PrivateTempFolder() + "/tftp" + std::to_string(++n);
    zq::CreateFolders(folder_ + "/sub");
    server_.SetRetransmit(100, 3);
    ASSERT_EQ(server_.Start(kLoopback, 0, folder_), 0);
  }
  uint16_t Port() const { return server_.Port(); }
  void Write(const std::string& name, const std::string& data) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << data;
  }
  // Searches the whole list, so an event that came before the call counts too, and the earliest of
  // its kind is copied out. Clear events_ first when an older one of the same kind could be there.
  // Gives false after ten seconds.
  bool WaitEvent(TftpEvent::Kind kind, TftpEvent* got) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const TftpEvent& e : events_)
        if (e.kind == kind) return *got = e, true;
      return false;
    });
  }
  std::string Fetch(const std::string& name, std::string* error) {
    zq::net::Socket sock = zq::net::Socket::Udp();
    sock.Bind(kLoopback, 0);
    std::string data;
    return devsim::TftpFetch(sock, {kLoopback, Port()}, name, &data, error, zq::StopToken()) ? data : "<failed>";
  }

  std::string folder_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<TftpEvent> events_;
  // Declared last so that it is destroyed first: its callback uses the mutex, the condition
  // variable and the list, which must outlive it.
  TftpServer server_;
};

TEST_F(TftpServing, FilesByteForByte) {
  std::string image;
  // Multiples of 7 modulo 256 run through all byte values, zero and those above 127 included, so
  // any handling as text would show.
  for (int i = 0; i < 3000; ++i) image += static_cast<char>(i * 7 % 256);
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"three_blocks.bin", image.substr(0, 1500)},
      {"two_full_blocks.bin", image.substr(0, 1024)},  // ends with an empty block
      {"empty.bin", ""},
      {"/leading_slash.bin", image.substr(0, 700)},
      {"固件.bin", image.substr(0, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name[0] == '/' ? c.name + 1 : c.name, c.data);
    std::string error;
    EXPECT_EQ(Fetch(c.name, &error), c.data) << error;
  }
  // Block size and transfer size options; an unknown one is left out of the answer.
  Write("big.bin", image);
  Fetched f = FetchWithOptions(Port(), "big.bin", {"blksize", "1024", "tsize", "0", "color", "red"});
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(f.data, image);
  EXPECT_EQ(f.oack, (std::map<std::string, std::string>{{"blksize", "1024"}, {"tsize", "3000"}}));
  // A block larger than one frame is cut to the server's largest.
  f = FetchWithOptions(Port(), "big.bin", {"blksize", "65464"});
  EXPECT_EQ(f.data, image);
  EXPECT_EQ(f.oack["blksize"], std::to_string(TftpServer::kMaxBlockSize));
  // Block numbers go past 65535: a file of more blocks than that, in 8-byte blocks.
  std::string large(8 * 65540 + 3, '\0');
  // There are 65541 blocks, the last of 3 bytes, so the number wraps to 0 at block 65536 and ends
  // at 5. Each block is filled with the low byte of its index, so a lost or repeated one shows.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i / 8);
  Write("large.bin", large);
  f = FetchWithOptions(Port(), "large.bin", {"blksize", "8"});
  EXPECT_EQ(f.error, "");
  EXPECT_TRUE(f.data == large) << f.data.size() << " bytes of " << large.size();
  std::lock_guard<std::mutex> lock(mu_);
  EXPECT_TRUE(events_.empty());
}

TEST_F(TftpServing, NothingOutsideTheFolderNothingWrittenAndEachRefusalTold) {
  Write("sub/inner.bin", "inner");
  // This file and sub/inner.bin do exist, so their refusal comes from where they lie.
  const std::string outside = folder_ + "/../outside.bin";
  std::ofstream(outside) << "outside";
  const struct {
    const char* name;
    TftpEvent::Kind kind;
  } cases[] = {
      {"../outside.bin", TftpEvent::kFileMissing}, {"/etc/passwd", TftpEvent::kFileMissing},
      {"sub/inner.bin", TftpEvent::kFileMissing},  {"..", TftpEvent::kFileMissing},
      {"missing.bin", TftpEvent::kFileMissing},    {"sub", TftpEvent::kNoAccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Otherwise WaitEvent would hand back an earlier case's kFileMissing event with the wrong
      // name.
      events_.clear();
    }
    std::string error;
    EXPECT_EQ(Fetch(c.name, &error), "<failed>");
    EXPECT_NE(error.find("server error"), std::string::npos) << error;
    TftpEvent e;
    ASSERT_TRUE(WaitEvent(c.kind, &e));
    EXPECT_EQ(e.file, c.name);
    EXPECT_EQ(e.client, kLoopback);
  }
  std::remove(outside.c_str());

  // A write request is refused and writes nothing.
  zq::net::Socket sock = zq::net::Socket::Udp();
  sock.Bind(kLoopback, 0);
  const std::string wrq = Packet({"new.bin", "octet"}, 2);
  sock.SendTo(wrq.data(), wrq.size(), {kLoopback, Port()});
  char reply[600];
  ASSERT_GT(sock.RecvFrom(reply, sizeof(reply), nullptr, 5000), 4);
  EXPECT_EQ(Get16(reply), 5);
  EXPECT_EQ(Get16(reply + 2), 2);
  EXPECT_FALSE(zq::PathExists(folder_ + "/new.bin"));
}

TEST_F(TftpServing, SilentClientsTimeOutAndTheTransfersAreBounded) {
  Write("image.bin", std::string(2000, 'i'));
  // A client that never acknowledges: the first block is sent three times, then it is told.
  zq::net::Socket silent = zq::net::Socket::Udp();
  silent.Bind(kLoopback, 0);
  const std::string rrq = Packet({"image.bin", "octet"}, 1);
  silent.SendTo(rrq.data(), rrq.size(), {kLoopback, Port()});
  TftpEvent e;
  ASSERT_TRUE(WaitEvent(TftpEvent::kTimedOut, &e));
  EXPECT_EQ(e.file, "image.bin");
  char block[600];
  // The time-out has been reported by now, so the copies are in the socket's queue and can be
  // counted without waiting.
  int copies = 0;
  while (silent.RecvFrom(block, sizeof(block), nullptr, 0) == 516) ++copies;
  EXPECT_EQ(copies, 3);

  // As many silent transfers as allowed, then one more: refused with an error and told.
  server_.SetRetransmit(60000, 3);
  ASSERT_EQ(server_.Start(kLoopback, Port(), folder_), 0);
  std::vector<zq::net::Socket> clients;
  for (size_t i = 0; i < TftpServer::kMaxTransfers; ++i) {
    clients.push_back(zq::net::Socket::Udp());
    clients.back().Bind(kLoopback, 0);
    clients.back().SendTo(rrq.data(), rrq.size(), {kLoopback, Port()});
    ASSERT_EQ(clients.back().RecvFrom(block, sizeof(block), nullptr, 5000), 516);  // its transfer runs
  }
  zq::net::Socket extra = zq::net::Socket::Udp();
  extra.Bind(kLoopback, 0);
  extra.SendTo(rrq.data(), rrq.size(), {kLoopback, Port()});
  ASSERT_GT(extra.RecvFrom(block, sizeof(block), nullptr, 5000), 4);
  EXPECT_EQ(Get16(block), 5);
  ASSERT_TRUE(WaitEvent(TftpEvent::kBusy, &e));

  // Modes other than octet are refused and told.
  const std::string ascii = Packet({"image.bin", "netascii"}, 1);
  extra.SendTo(ascii.data(), ascii.size(), {kLoopback, Port()});
  ASSERT_TRUE(WaitEvent(TftpEvent::kModeRefused, &e));
  EXPECT_EQ(e.detail, "netascii");
}

TEST(TftpServer, PortDeniedOrTakenIsTheStartsError) {
  TftpServer server([](const TftpEvent&) {});
  const std::string folder = zq::PrivateTempFolder();
  zq::net::Socket holder = zq::net::Socket::Udp();
  ASSERT_TRUE(holder.Bind(kLoopback, 0));
  EXPECT_EQ(server.Start(kLoopback, holder.LocalEndpoint()->port, folder), EADDRINUSE);
  EXPECT_FALSE(server.IsRunning());
  std::ifstream start_file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  // Stays 0 when the file cannot be read, which then skips the rest.
  int start = 0;
  start_file >> start;
  if (start <= 69) GTEST_SKIP() << "port 69 is open to every user here";
  ASSERT_TRUE(zq::testing::SetBindPrivilege(false));
  EXPECT_EQ(server.Start(kLoopback, 69, folder), EACCES);
  zq::testing::SetBindPrivilege(true);
  EXPECT_FALSE(server.IsRunning());
}

}  // namespace
