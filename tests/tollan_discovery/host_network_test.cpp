// The ICMP checksum and probe, and the free-address search of the host's subnet.
#include "tollan/discovery/host_network.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "platform/net.h"
#include "tollan/discovery/ipv4.h"

namespace {

uint32_t Net(const char* text) { return tollan::ToNetOrder(tollan::ParseIpv4(text).value()); }

TEST(IcmpChecksum, InternetChecksumOfRfc1071) {
  // RFC 1071's example words 0001 f203 f4f5 f6f7 sum (in big-endian terms) to ddf2, complement 220d.
  const uint8_t data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  uint16_t sum = tollan::IcmpChecksum(data, sizeof(data));
  uint8_t stored[2];
  std::memcpy(stored, &sum, 2);
  EXPECT_EQ(stored[0], 0x22);
  EXPECT_EQ(stored[1], 0x0d);
  // An odd last byte counts as its value; all zeros give all ones.
  const uint8_t zeros[3] = {};
  EXPECT_EQ(tollan::IcmpChecksum(zeros, 3), 0xFFFF);
}

TEST(IcmpChecksum, EchoRequestVerifies) {
  for (uint16_t attempt : {0, 1}) {
    uint8_t packet[12];
    tollan::BuildEchoRequest(packet, attempt, 0x12345678u + attempt);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    // A packet with its checksum in place sums to zero.
    EXPECT_EQ(tollan::IcmpChecksum(packet, 12), 0);
  }
}

TEST(PintTest, LoopbackAnswers) {
  int loopback = tollan::PintTest(Net("127.0.0.1"));
  if (loopback == -1) GTEST_SKIP() << "no ICMP socket allowed here";
  EXPECT_EQ(loopback, 1);
}

TEST(FreeAddress, SkipsHostGatewayListedAndAnsweringAddresses) {
  const uint32_t host = Net("192.168.1.10"), gateway = Net("192.168.1.1");
  std::set<uint32_t> listed = {Net("192.168.1.2"), Net("192.168.1.3")};
  auto taken = [&](uint32_t ip) { return listed.count(ip) > 0; };
  std::vector<uint32_t> probed;
  auto silent = [&](uint32_t ip) {
    probed.push_back(ip);
    return 0;
  };
  EXPECT_EQ(tollan::FindFreeHostAddress(host, gateway, taken, silent).address, Net("192.168.1.4"));
  EXPECT_EQ(probed, std::vector<uint32_t>{Net("192.168.1.4")});

  // .4 and .5 answer: .6 is free.
  auto busy = [&](uint32_t ip) { return ip == Net("192.168.1.4") || ip == Net("192.168.1.5") ? 1 : 0; };
  EXPECT_EQ(tollan::FindFreeHostAddress(host, gateway, taken, busy).address, Net("192.168.1.6"));
  // The host's own address and the gateway are never probed or offered.
  probed.clear();
  listed.clear();
  EXPECT_EQ(tollan::FindFreeHostAddress(Net("192.168.1.2"), Net("192.168.1.3"), taken, silent).address,
            Net("192.168.1.4"));
  EXPECT_EQ(probed, std::vector<uint32_t>{Net("192.168.1.4")});
}

TEST(FreeAddress, NoCandidateAndNoProbeAreFailuresOfTheirOwn) {
  auto none = [](uint32_t) { return false; };
  auto all_answer = [](uint32_t) { return 1; };
  tollan::FreeAddressSearch full = tollan::FindFreeHostAddress(Net("10.0.0.5"), Net("10.0.0.1"), none, all_answer);
  EXPECT_FALSE(full.address.has_value());
  EXPECT_FALSE(full.probe_failed);
  // No ICMP allowed: nothing is known to be free, and the search ends at the first probe.
  int probes = 0;
  auto no_socket = [&](uint32_t ip) {
    ++probes;
    errno = EACCES;
    return ip == Net("10.0.0.2") ? 1 : -1;
  };
  tollan::FreeAddressSearch blind = tollan::FindFreeHostAddress(Net("10.0.0.5"), Net("10.0.0.1"), none, no_socket);
  EXPECT_FALSE(blind.address.has_value());
  EXPECT_TRUE(blind.probe_failed);
  EXPECT_EQ(blind.probe_error, EACCES);
  EXPECT_EQ(probes, 2);
  // A failure that names no cause is an input/output error, never a permission one.
  auto silent_failure = [](uint32_t) { return -1; };
  errno = EPERM;
  EXPECT_EQ(tollan::FindFreeHostAddress(Net("10.0.0.5"), Net("10.0.0.1"), none, silent_failure).probe_error, EIO);
}

// An address no route leads to: the probe cannot be sent, and says why.
TEST(PintTest, NoRouteIsTheErrorLeft) {
  const uint32_t far = Net("203.0.113.9");
  if (zq::net::BestInterfaceFor(far)) GTEST_SKIP() << "this network has a route to 203.0.113.9";
  errno = 0;
  EXPECT_EQ(tollan::PintTest(far), -1);
  const int error = errno;
  // Without an ICMP socket at all the cause is the permission.
  EXPECT_TRUE(error == ENETUNREACH || error == EACCES || error == EPERM) << std::strerror(error);
}

TEST(HostNetwork, AddressInsideTheGatewaysSubnet) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> addresses;  // address, mask; the first is the adapter's
    const char* gateway;
    const char* ip;
    const char* mask;
  };
  const Case cases[] = {
      // The gateway's subnet holds the second address.
      {{{"169.254.7.7", "255.255.0.0"}, {"192.168.1.10", "255.255.255.0"}},
       "192.168.1.1",
       "192.168.1.10",
       "255.255.255.0"},
      // Each address is measured by its own mask.
      {{{"10.0.0.5", "255.255.255.0"}, {"10.1.0.5", "255.255.0.0"}}, "10.1.200.1", "10.1.0.5", "255.255.0.0"},
      // None inside, or no gateway: the first address.
      {{{"10.0.0.5", "255.255.255.0"}, {"10.2.0.5", "255.255.255.0"}}, "192.168.1.1", "10.0.0.5", "255.255.255.0"},
      {{{"10.0.0.5", "255.255.255.0"}, {"10.2.0.5", "255.255.255.0"}}, "0.0.0.0", "10.0.0.5", "255.255.255.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gateway);
    zq::net::Adapter adapter;
    for (const auto& [ip, mask] : c.addresses) adapter.addresses.emplace_back(Net(ip), Net(mask));
    adapter.ip = adapter.addresses[0].first;
    adapter.netmask = adapter.addresses[0].second;
    adapter.gateway = Net(c.gateway);
    const auto [ip, mask] = tollan::HostAddressOf(adapter);
    EXPECT_EQ(ip, Net(c.ip));
    EXPECT_EQ(mask, Net(c.mask));
  }
}

// A desktop: the office card (default route) and a camera card without a gateway.
TEST(HostNetwork, SideOfTheCardADeviceAnsweredOn) {
  zq::net::Adapter office, cameras, second_cameras, lo;
  office.name = "eth1";
  office.addresses = {{Net("192.168.77.5"), Net("255.255.255.0")}};
  office.gateway = Net("192.168.77.1");
  cameras.name = "eth0";
  cameras.addresses = {{Net("10.20.0.5"), Net("255.255.0.0")}};
  second_cameras.name = "eth2";
  second_cameras.addresses = {{Net("172.16.3.9"), Net("255.255.255.0")}};
  second_cameras.gateway = Net("172.16.3.254");
  lo.name = "lo";
  lo.loopback = true;
  lo.addresses = {{Net("127.0.0.1"), Net("255.0.0.0")}};
  const std::vector<zq::net::Adapter> adapters = {office, cameras, second_cameras, lo};
  const tollan::HostSide main{Net("192.168.77.5"), Net("255.255.255.0"), Net("192.168.77.1")};
  struct Case {
    const char* heard;
    const char* ip;  // the side given
    const char* mask;
    const char* gateway;
  };
  const Case cases[] = {
      {"10.20.0.5", "10.20.0.5", "255.255.0.0", "10.20.0.1"},         // no gateway: the network's first address
      {"172.16.3.9", "172.16.3.9", "255.255.255.0", "172.16.3.254"},  // the card's own gateway
      {"192.168.77.5", "192.168.77.5", "255.255.255.0", "192.168.77.1"},
      {"0.0.0.0", "192.168.77.5", "255.255.255.0", "192.168.77.1"},   // heard on the socket of all cards
      {"10.9.9.9", "192.168.77.5", "255.255.255.0", "192.168.77.1"},  // no card of this host
      {"127.0.0.1", "192.168.77.5", "255.255.255.0", "192.168.77.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heard);
    const tollan::HostSide side = tollan::HostSideFor(Net(c.heard), main, adapters);
    EXPECT_EQ(side.ip, Net(c.ip));
    EXPECT_EQ(side.mask, Net(c.mask));
    EXPECT_EQ(side.gateway, Net(c.gateway));
  }
}

TEST(HostNetwork, DefaultsAndSystemValues) {
  tollan::HostNetTexts texts = {};
  tollan::InitDefaultLanValues(texts);
  EXPECT_STREQ(texts[tollan::kHostIp], "192.168.1.253");
  EXPECT_STREQ(texts[tollan::kHostMask], "255.255.255.0");
  EXPECT_STREQ(texts[tollan::kHostGateway], "192.168.1.1");
  EXPECT_STREQ(texts[tollan::kHostDns1], "192.168.1.1");
  EXPECT_NE(texts[tollan::kHostDns2][0], '\0');
  // Whatever the system has, every text that comes back is an address or empty.
  std::memset(texts, 0, sizeof(texts));
  int result = tollan::GetHostNetwork(texts);
  EXPECT_TRUE(result == 1 || result == -1);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(texts[i][0] == '\0' || tollan::ParseIpv4(texts[i]).has_value()) << texts[i];
  }
}

}  // namespace
