// The simulator's side of LAN discovery: the exact reply text, the requests it
// obeys, and the replies over UDP.
#include <gtest/gtest.h>

#include "devsim/discovery.h"
#include "devsim/sim_fixture.h"
#include <set>

#include "platform/clock.h"
#include "platform/net.h"

namespace {

// Pins the values that kGoldenReply spells out, so a change here needs the same change there. The
// netmask, gateway, DNS and DHCP values in that text are not set here and come from defaults.
devsim::DeviceSetup FixedSetup() {
  devsim::DeviceSetup s;
  s.serial = "SIM00000007";
  s.device_type = "NVS-IPC-S200";
  s.version = "V5.2.1 build 20261201";
  s.title_utf8 = "Cam \xE4\xB8\x80";  // "Cam " and one CJK character
  s.platform_id = "PFSIM00000007";
  s.p2p_id = "ZQSIM0123ABCD0007";
  s.mac = "00:5a:51:01:02:03";
  s.ip = *zq::net::ParseIp("10.88.0.2");
  s.ptz_port = 8091;
  s.rtsp_port = 9554;
  s.web_port = 11080;
  s.account = {"admin", "870913", "Administrator", "Enable"};
  return s;
}

// The comparison is byte for byte, so line ends count: the header breaks lines with \n, the
// elements in the body mostly with \r\n. OSD is the title's UTF-8 bytes in hex: "Cam " gives
// 43616d20 and the CJK character e4b880. Username and Password are empty because FixedSetup does
// not turn on advertise_account, while Group and Status are sent all the same.
const char kGoldenReply[] =
    "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_MARVEX>\n<MESSAGE_HEADER\n"
    "Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\nMsg_code=\"3\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n"
    "<IPC_SERIALNUMBER\r\nSerialNumber=\"SIM00000007\"\r\nPLATFORMID=\"PFSIM00000007\"\r\n"
    "P2PID=\"ZQSIM0123ABCD0007\"\r\nVERSION=\"V5.2.1 build 20261201\"\r\nruntime=\"65\"\r\nP2PSTATUS=\"1\"\r\n/>\r\n"
    "<DEVICE_TYPE\r\nDeviceType=\"NVS-IPC-S200\"\r\nOSD=\"43616d20e4b880\"\r\n/>\r\n"
    "<LANConfig\r\nMacAddress=\"00:5a:51:01:02:03\"\r\nDHCP=\"0\"\r\nALLNET=\"1\"\r\nIPAddress=\"10.88.0.2\"\r\n"
    "Netmask=\"255.255.255.0\"\r\nGateway=\"10.88.0.1\"\r\nDNS1=\"8.8.8.8\"\r\nDNS2=\"\"\r\n/>\r\n"
    "<MediaStreamConfig>\r\n<StreamAccess\r\nAuth=\"1\"\r\nVideoPort=\"9554\"\r\nRTPOverRTSP=\"1\"\r\n"
    "PTZPort=\"8091\"\r\nWEBPort=\"11080\"\r\n/>\r\n</MediaStreamConfig>\r\n"
    "<UserConfig>\r\n<Account\r\nUsername=\"\"\r\nPassword=\"\"\r\nGroup=\"Administrator\"\r\nStatus=\"Enable\"\r\n/>\r\n"
    "</UserConfig>\n</MESSAGE_BODY>\n</XML_MARVEX>";

std::string Search(int code, const std::string* body = nullptr) { return devsim::BuildDiscoveryMessage(code, body); }

TEST(DevsimDiscovery, ReplyMatchesTheGoldenText) {
  devsim::Device dev(FixedSetup(), 1000);
  devsim::DiscoveryRequest req;
  std::string text = Search(1);
  ASSERT_TRUE(devsim::ParseDiscoveryRequest(text.data(), text.size(), &req));
  std::string reply;
  // The device starts at 1000 ms and is asked at 66500 ms, so it has run for 65500 ms. The reply
  // says 65: whole seconds, with the rest dropped rather than rounded up to 66.
  ASSERT_EQ(devsim::HandleDiscovery(dev, req, 1000 + 65500, &reply), devsim::DiscoveryAction::kReply);
  EXPECT_EQ(reply, kGoldenReply);
  EXPECT_LT(reply.size(), 5120u);  // fits the searcher's receive buffer
}

TEST(DevsimDiscovery, AccountOnlyWhenAdvertised) {
  devsim::DeviceSetup s = FixedSetup();
  // With this flag off both attributes are present but empty, as in kGoldenReply.
  s.advertise_account = true;
  devsim::Device dev(s, 0);
  std::string body = dev.DiscoveryBody(0);
  EXPECT_NE(body.find("Username=\"admin\"\r\nPassword=\"870913\""), std::string::npos);
}

TEST(DevsimDiscovery, RequestsAddressedBySerialNumber) {
  devsim::Device dev(FixedSetup(), 0);
  auto body_for = [](const std::string& serial, const std::string& extra) {
    return "<IPC_SERIALNUMBER\r\nSerialNumber=\"" + serial + "\"\r\n/>\r\n" + extra;
  };
  std::string lan =
      "<LANConfig\r\nMacAddress=\"00:5a:51:01:02:03\"\r\nDHCP=\"1\"\r\nIPAddress=\"10.88.0.50\"\r\n"
      "Netmask=\"255.255.0.0\"\r\nGateway=\"10.88.0.254\"\r\nDNS1=\"1.1.1.1\"\r\nDNS2=\"\"\r\n/>\r\n";
  struct Case {
    int code;
    std::string body;
    devsim::DiscoveryAction action;
    const char* ip_after;
  } cases[] = {
      {2, body_for("OTHER", lan), devsim::DiscoveryAction::kNone, "10.88.0.2"},
      {2, body_for("SIM00000007", lan), devsim::DiscoveryAction::kNone, "10.88.0.50"},
      {5, body_for("SIM00000007", ""), devsim::DiscoveryAction::kNone, "10.88.0.2"},
      {7, body_for("OTHER", ""), devsim::DiscoveryAction::kNone, "10.88.0.2"},
      {7, body_for("SIM00000007", ""), devsim::DiscoveryAction::kReboot, "10.88.0.2"},
      {3, body_for("SIM00000007", ""), devsim::DiscoveryAction::kNone, "10.88.0.2"},
  };
  for (const Case& c : cases) {
    std::string text = Search(c.code, &c.body);
    devsim::DiscoveryRequest req;
    // Parsing succeeds even for a request meant for another device; the serial number matters
    // first in HandleDiscovery, which then returns kNone.
    ASSERT_TRUE(devsim::ParseDiscoveryRequest(text.data(), text.size(), &req)) << c.code;
    std::string reply;
    EXPECT_EQ(devsim::HandleDiscovery(dev, req, 0, &reply), c.action) << c.code;
    EXPECT_STREQ(dev.lan().IPAddress, c.ip_after) << c.code;
  }
  EXPECT_EQ(dev.lan().DHCP, 0);  // restored by code 5
}

TEST(DevsimDiscovery, IgnoresWhatIsNotADiscoveryMessage) {
  // Beyond empty and plain text, these cover a wrong Msg_type, an element ahead of XML_MARVEX
  // although the message after it is well formed, and a real search cut to 60 bytes, which loses
  // its closing tags.
  const std::string cases[] = {
      "",
      "hello",
      "<XML_MARVEX><MESSAGE_HEADER Msg_type=\"OTHER\" Msg_code=\"1\" /><MESSAGE_BODY></MESSAGE_BODY></XML_MARVEX>",
      "<A/><XML_MARVEX><MESSAGE_HEADER Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\" Msg_code=\"1\" />"
      "<MESSAGE_BODY></MESSAGE_BODY></XML_MARVEX>",
      Search(1).substr(0, 60),
  };
  for (const std::string& text : cases) {
    devsim::DiscoveryRequest req;
    EXPECT_FALSE(devsim::ParseDiscoveryRequest(text.data(), text.size(), &req)) << text;
  }
}

TEST(DevsimDiscovery, EveryDeviceAnswersASearchByUnicast) {
  devsim::Options o = devsim_test::LoopbackOptions(5);
  auto sim = devsim_test::StartSim(o);
  ASSERT_TRUE(sim);
  zq::net::Socket client = zq::net::Socket::Udp();
  ASSERT_TRUE(client.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
  std::string search = Search(1);
  // StartSim picks a random port base, so the discovery port has to be worked out from the first
  // device's control port.
  uint16_t port = devsim_test::DiscoveryPortAfter(sim->Setup(0).ptz_port);
  ASSERT_EQ(client.SendTo(search.data(), search.size(), {*zq::net::ParseIp("127.0.0.1"), port}),
            static_cast<int>(search.size()));
  // A set, because replies may come in any order. Five are read, so a device that answered twice
  // would leave fewer than five serial numbers and fail the comparison below.
  std::set<std::string> serials;
  char buf[5121];
  for (int i = 0; i < 5; ++i) {
    int n = client.RecvFrom(buf, sizeof buf - 1, nullptr, 2000);
    ASSERT_GT(n, 0);
    std::string text(buf, static_cast<size_t>(n));
    size_t at = text.find("SerialNumber=\"");
    ASSERT_NE(at, std::string::npos);
    // SerialNumber=" is 14 characters long, and a simulated serial number such as SIM00000001 is
    // 11.
    serials.insert(text.substr(at + 14, 11));
    EXPECT_NE(text.find("Msg_code=\"3\""), std::string::npos);
  }
  EXPECT_EQ(serials, (std::set<std::string>{"SIM00000001", "SIM00000002", "SIM00000003", "SIM00000004",
                                            "SIM00000005"}));
}

}  // namespace

namespace {

// Network settings sent by discovery move the device when this host has the address.
TEST(DevsimDiscovery, NewAddressIsServedWhenTheHostHasIt) {
  auto sim = devsim_test::StartSim(devsim_test::LoopbackOptions(1));
  ASSERT_TRUE(sim);
  // Read before any request is sent; the port numbers stay valid below because only the address
  // changes.
  devsim::DeviceSetup s = sim->Setup(0);
  uint16_t port = devsim_test::DiscoveryPortAfter(s.ptz_port);
  zq::net::Socket client = zq::net::Socket::Udp();
  ASSERT_TRUE(client.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
  struct Case {
    const char* ip;
    const char* serving_on;
  } cases[] = {{"10.255.1.2", "127.0.0.1"}, {"127.0.0.2", "127.0.0.2"}};
  for (const Case& c : cases) {
    std::string body = "<IPC_SERIALNUMBER\r\nSerialNumber=\"" + s.serial + "\"\r\n/>\r\n<LANConfig\r\nIPAddress=\"" +
                       c.ip + "\"\r\nDHCP=\"0\"\r\n/>\r\n";
    std::string msg = devsim::BuildDiscoveryMessage(2, &body);
    client.SendTo(msg.data(), msg.size(), {*zq::net::ParseIp("127.0.0.1"), port});
    bool moved = false;
    // Code 2 gets no reply, so the change is polled for, up to 100 times 20 ms, about 2 s. Both
    // conditions are needed: in the first case the serving address is right from the start, and
    // the reply text alone shows that the request was applied.
    for (int i = 0; i < 100 && !moved; ++i) {
      zq::Sleep(20);
      moved = zq::net::IpToString(sim->Setup(0).ip) == c.serving_on &&
              sim->DiscoveryReply(0).find(std::string("IPAddress=\"") + c.ip) != std::string::npos;
    }
    EXPECT_TRUE(moved) << c.ip;
    zq::net::Socket tcp = zq::net::Socket::Tcp();
    EXPECT_TRUE(tcp.Connect({*zq::net::ParseIp(c.serving_on), s.ptz_port}, 1000)) << c.ip;
  }
}

}  // namespace
