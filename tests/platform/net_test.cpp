/*
 * Checks address parsing, name server and gateway discovery, adapter listing, UDP and TCP sockets
 * and ping. The parsers get fixed texts or files in a temporary directory, while the socket tests
 * talk over loopback on ports the system picks. Socket reads return a byte count, 0 when the peer
 * closed the connection, -2 when the wait ran out and -1 on an error. Addresses are held in
 * network byte order throughout.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using zq::net::Endpoint;
using zq::net::Socket;

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

TEST(Net, ParseIpIsStrict) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"127.0.0.1", true},    {"0.0.0.0", true},     {"255.255.255.255", true},
               {"192.168.1.10", true}, {"256.0.0.1", false},  {"1.2.3", false},
               {"1.2.3.4.5", false},   {"01.2.3.4", false},   {"1.2.3.04", false},
               {" 1.2.3.4", false},    {"1.2.3.4 ", false},   {"1..3.4", false},
               {"1.2.3.-4", false},    {"1.2.3.1000", false}, {"", false},
               {"a.b.c.d", false}};
  for (const Case& c : cases) {
    auto ip = zq::net::ParseIp(c.text);
    EXPECT_EQ(ip.has_value(), c.ok) << c.text;
    if (ip) {
      EXPECT_EQ(zq::net::IpToString(*ip), c.text);
    }
  }
  // Fixes the byte order, which the round trip above would not notice if both directions had it
  // swapped.
  EXPECT_EQ(zq::net::ParseIp("127.0.0.1"), kLoopback);
}

// A loopback DNS server is a stub on this host: the servers it asks take its
// place, and no loopback address is ever given out.
TEST(Net, DnsServersSkipLoopbackAndTakeTheStubsServers) {
  char tmpl[] = "/tmp/zq_dns_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // Writes a file into the test's directory, replacing one of the same name, and returns its path.
  // The loop below reuses resolv.conf this way for each case.
  auto write = [&](const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
  };
  const std::string resolved = write("resolved.conf", "nameserver 192.0.2.1\nnameserver 127.0.0.1\nnameserver 192.0.2.2\n");
  const std::string loopback_only = write("loopback.conf", "nameserver 127.0.0.53\n");
  struct Case {
    const char* resolv_conf;
    std::vector<std::string> upstreams;
    std::vector<std::string> want;
  } cases[] = {
      {"nameserver 10.0.0.1\nnameserver 10.0.0.2\n", {resolved}, {"10.0.0.1", "10.0.0.2"}},
      {"nameserver 127.0.0.53\nnameserver 10.0.0.7\n", {dir + "/none"}, {"10.0.0.7"}},
      {"nameserver 127.0.0.53\nnameserver 10.0.0.7\n", {resolved}, {"192.0.2.1", "192.0.2.2", "10.0.0.7"}},
      {"nameserver 127.0.1.1\n", {loopback_only, resolved}, {"192.0.2.1", "192.0.2.2"}},
      {"nameserver 127.0.0.53\n", {loopback_only}, {}},
      {"nameserver 127.0.0.53\nnameserver 192.0.2.2\n", {resolved}, {"192.0.2.1", "192.0.2.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolv_conf);
    zq::net::DnsSources sources{write("resolv.conf", c.resolv_conf), c.upstreams};
    std::optional<std::vector<uint32_t>> got = zq::net::DnsServers(sources);
    // A file that was read but yields no usable server gives an empty list, not a missing value;
    // only the unreadable file below gives none.
    ASSERT_TRUE(got.has_value());
    std::vector<std::string> texts;
    for (uint32_t ip : *got) texts.push_back(zq::net::IpToString(ip));
    EXPECT_EQ(texts, c.want);
  }
  EXPECT_FALSE(zq::net::DnsServers({dir + "/missing.conf", {}}).has_value());
  std::filesystem::remove_all(dir);
}

TEST(Net, ResolvConfAndRouteTable) {
  // Two of the lines count: the IPv6 server, the incomplete address, the comment and the search
  // line are passed over, while a tab as separator and a trailing space are accepted.
  auto dns = zq::net::ParseResolvConf(
      "# comment\nnameserver 10.0.0.1\nnameserver fe80::1\nsearch lan\nnameserver\t8.8.8.8 \nnameserver 1.2.3\n");
  ASSERT_EQ(dns.size(), 2u);
  EXPECT_EQ(zq::net::IpToString(dns[0]), "10.0.0.1");
  EXPECT_EQ(zq::net::IpToString(dns[1]), "8.8.8.8");

  // A row counts when its destination is 0 and its flags hold the gateway bit, 2: flags 0003 have
  // it, 0001 do not. The second eth0 default route adds no entry, so each interface appears once.
  auto gws = zq::net::ParseDefaultGateways(
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
      "eth1\t00000000\t010A0A0A\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"  // no gateway flag
      "wlan0\t00000000\t FE01A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "eth0\t00000000\t0201A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n");
  ASSERT_EQ(gws.size(), 2u);
  EXPECT_EQ(gws[0].first, "eth0");
  // The words are in host order of a little-endian machine, as the kernel prints them.
  EXPECT_EQ(zq::net::IpToString(gws[0].second), "192.168.1.1");
  EXPECT_EQ(gws[1].first, "wlan0");
  EXPECT_EQ(zq::net::IpToString(gws[1].second), "192.168.1.254");
}

TEST(Net, AdaptersIncludeLoopbackLast) {
  auto adapters = zq::net::ListAdapters();
  ASSERT_FALSE(adapters.empty());
  const auto& lo = adapters.back();
  EXPECT_TRUE(lo.loopback);
  EXPECT_EQ(lo.name, "lo");
  EXPECT_EQ(lo.ip, kLoopback);
  EXPECT_EQ(zq::net::IpToString(lo.netmask), "255.0.0.0");
  EXPECT_TRUE(lo.up);
  EXPECT_EQ(zq::net::BestInterfaceFor(kLoopback), "lo");
  EXPECT_EQ(zq::net::BestInterfaceFor(*zq::net::ParseIp("127.1.2.3")), "lo");
}

// A second address of an adapter is listed after its first (only in a private
// network, where the test may add one).
TEST(Net, AdapterListsEveryAddress) {
  if (std::system("ip addr add 10.250.0.1/24 dev lo 2>/dev/null") != 0) GTEST_SKIP() << "cannot add an address here";
  auto adapters = zq::net::ListAdapters();
  // Removed before any check, so a failed assertion cannot leave the address on the machine.
  std::system("ip addr del 10.250.0.1/24 dev lo");
  const auto& lo = adapters.back();
  ASSERT_EQ(lo.name, "lo");
  EXPECT_EQ(lo.ip, kLoopback);
  ASSERT_GE(lo.addresses.size(), 2u);
  // Each entry pairs an address with its netmask, and the first one is the adapter's main address.
  EXPECT_EQ(lo.addresses[0], std::make_pair(kLoopback, *zq::net::ParseIp("255.0.0.0")));
  EXPECT_EQ(lo.addresses.back(), std::make_pair(*zq::net::ParseIp("10.250.0.1"), *zq::net::ParseIp("255.255.255.0")));
}

TEST(Net, UdpLoopbackRoundTrip) {
  Socket a = Socket::Udp(), b = Socket::Udp();
  // Port 0 lets the system choose a free port, which LocalEndpoint then tells; fixed ports could
  // clash with other programs.
  ASSERT_TRUE(a.Bind(kLoopback, 0));
  ASSERT_TRUE(b.Bind(kLoopback, 0));
  Endpoint to_b = *b.LocalEndpoint();
  ASSERT_EQ(a.SendTo("ping", 4, to_b), 4);
  char buf[16] = {};
  Endpoint from;
  ASSERT_EQ(b.RecvFrom(buf, sizeof(buf), &from, 1000), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_EQ(from.ip, kLoopback);
  EXPECT_EQ(from.port, a.LocalEndpoint()->port);
  // Answers to the address the datagram came from, which proves that the reported sender can be
  // reached.
  ASSERT_EQ(b.SendTo("pong!", 5, from), 5);
  EXPECT_EQ(a.RecvFrom(buf, sizeof(buf), nullptr, 1000), 5);
}

TEST(Net, UdpBatchReadTakesWhatIsQueuedInOrder) {
  Socket a = Socket::Udp(), b = Socket::Udp();
  ASSERT_TRUE(a.Bind(kLoopback, 0));
  ASSERT_TRUE(b.Bind(kLoopback, 0));
  char bufs[2][8];
  // Each entry names its buffer and the buffer's size; RecvMany fills in the received length and
  // the sender.
  Socket::Datagram batch[2] = {{bufs[0], sizeof bufs[0], 0, {}}, {bufs[1], sizeof bufs[1], 0, {}}};
  EXPECT_EQ(b.RecvMany(batch, 2), 0);  // nothing queued: no wait
  // An empty queue reads as -2 here but as 0 from RecvMany, so callers must not treat the two
  // results alike.
  EXPECT_EQ(b.RecvFrom(bufs[0], sizeof bufs[0], nullptr, 0), -2);
  for (const char* text : {"one", "two", "three is long"})
    ASSERT_EQ(a.SendTo(text, std::strlen(text), *b.LocalEndpoint()), static_cast<int>(std::strlen(text)));
  std::vector<std::string> got;
  // Three datagrams do not fit in a batch of two, so at least two reads are needed. The bounded
  // wait ends the loop if one never arrives.
  while (got.size() < 3 && b.WaitReadable(2000)) {
    const int n = b.RecvMany(batch, 2);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 2);
    for (int i = 0; i < n; ++i) {
      got.emplace_back(static_cast<char*>(batch[i].data), batch[i].len);
      EXPECT_EQ(batch[i].from.port, a.LocalEndpoint()->port);
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three is"}));  // cut to the buffer
}

TEST(Net, TcpLoopbackRoundTripAndClose) {
  Socket server = Socket::Tcp();
  ASSERT_TRUE(server.SetReuseAddress(true));
  ASSERT_TRUE(server.Bind(kLoopback, 0));
  ASSERT_TRUE(server.Listen());
  Endpoint addr = *server.LocalEndpoint();

  Socket client = Socket::Tcp();
  // The connection completes in the listen queue, before Accept is called, so one thread can do
  // both.
  ASSERT_TRUE(client.Connect(addr, 1000));
  EXPECT_TRUE(client.SetNoDelay(true));
  Endpoint peer;
  Socket conn = server.Accept(1000, &peer);
  ASSERT_TRUE(conn.valid());
  EXPECT_EQ(peer.port, client.LocalEndpoint()->port);

  std::string big(1 << 20, 'x');  // larger than the socket buffers: needs the reader to drain
  // Reads while the main thread sends; without it SendAll would fill the buffers and wait until
  // its time ran out. The thread borrows conn and big by reference, so it is joined before conn is
  // closed.
  std::thread reader([&] {
    std::string got(big.size(), '\0');
    EXPECT_TRUE(conn.RecvAll(got.data(), got.size(), 5000));
    EXPECT_EQ(got, big);
    EXPECT_TRUE(conn.SendAll("done", 4));
  });
  EXPECT_TRUE(client.SendAll(big.data(), big.size(), 5000));
  reader.join();
  char buf[8];
  ASSERT_TRUE(client.RecvAll(buf, 4, 1000));
  EXPECT_EQ(std::string(buf, 4), "done");
  conn.Close();
  EXPECT_EQ(client.Recv(buf, sizeof(buf), 1000), 0);  // orderly close
  // The byte asked for can no longer come, so RecvAll reports failure where Recv gave 0.
  EXPECT_FALSE(client.RecvAll(buf, 1, 100));
}

TEST(Net, WaitsAreBounded) {
  Socket udp = Socket::Udp();
  ASSERT_TRUE(udp.Bind(kLoopback, 0));
  char buf[4];
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(udp.RecvFrom(buf, sizeof(buf), nullptr, 100), -2);
  EXPECT_FALSE(udp.WaitReadable(50));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // The two waits add up to 150 ms; 5 ms are allowed for timer rounding.
  EXPECT_GE(ms, 145);  // each waited its time (a hang would be the failure of a bound)

  Socket server = Socket::Tcp();
  ASSERT_TRUE(server.Bind(kLoopback, 0));
  ASSERT_TRUE(server.Listen());
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(server.Accept(100).valid());
  Socket client = Socket::Tcp();
  ASSERT_TRUE(client.Connect(*server.LocalEndpoint(), 1000));
  // The client is connected but nobody sends, so the read must time out with -2. With the Accept
  // above that makes two waits of 100 ms, checked against 195.
  EXPECT_EQ(client.Recv(buf, sizeof(buf), 100), -2);
  ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 195);

  // Nobody listens on the port the server held: refused, not hung.
  Endpoint gone = *server.LocalEndpoint();
  server.Close();
  Socket late = Socket::Tcp();
  EXPECT_FALSE(late.Connect(gone, 1000));
  Socket closed;
  // A socket that was never opened fails at once with -1, not with the -2 of a timeout.
  EXPECT_EQ(closed.Recv(buf, sizeof(buf), 10), -1);
}

TEST(Net, PingLoopback) {
  int rtt = zq::net::PingOnce(kLoopback, 1000);
  if (rtt < 0) {
    // Neither a raw socket nor a ping socket is permitted here.
    int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    int dgram = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (raw >= 0) close(raw);
    if (dgram >= 0) close(dgram);
    if (raw < 0 && dgram < 0) GTEST_SKIP() << "no raw or ping socket permitted";
  }
  EXPECT_GE(rtt, 0);
  EXPECT_LT(rtt, 1000);
}

}  // namespace
