// Simulator options, device layout and the device's configuration store; a
// simulator that meets malformed clients; a device's ports across a reboot and
// what it still takes once asked to reboot.
#include <gtest/gtest.h>

#include "devsim/options.h"
#include "devsim/rtsp/rtsp_server.h"
#include "devsim/sim_fixture.h"
#include "outside/netsdk/wire_io.h"
#include "platform/net.h"
#include "tests/common/wait_for.h"

namespace {

// Exercises the device simulator from its command line up to live sockets. The first tests parse
// arguments into an Options, turn that into per-device setups with MakeSetups and build a Device
// directly, so they need no network. The later ones start a whole simulator on loopback and talk
// to its ports as a client would: read the challenge, send the login digest, then send requests
// over the same socket and reader. The reboot tests depend on order, since the ports or the login
// must be up before the reboot is asked for, or the later checks would prove nothing.
TEST(DevsimOptions, CommandLineTable) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int devices;
  } cases[] = {
      {{}, true, 1},
      {{"--devices", "16"}, true, 16},
      {{"--devices=1000"}, true, 1000},
      {{"--devices", "0"}, false, 0},
      {{"--devices"}, false, 0},
      {{"--devices", "x"}, false, 0},
      {{"--address", "10.0.0.1,10.0.0.2", "--devices", "4"}, true, 4},
      {{"--address", "10.0.0.300"}, false, 0},
      {{"--bogus", "1"}, false, 0},
      {{"--ptz-port", "70000"}, false, 0},
      {{"--no-discovery", "--no-rtsp", "--advertise-account"}, true, 1},
      {{"--address", "10.0.0.250-10.0.1.3", "--devices", "6"}, true, 6},
      {{"--address", "10.0.0.9-10.0.0.1"}, false, 0},
      {{"--account", "guest:pw", "--account", "op:"}, true, 1},
      {{"--account", "nocolon"}, false, 0},
  };
  for (const Case& c : cases) {
    // A fresh Options per row, so a value set by one row cannot make the next one pass.
    devsim::Options o;
    std::string error;
    // The first row has no arguments at all, so the failure text must not index args[0] there.
    EXPECT_EQ(devsim::ParseOptions(c.args, &o, &error), c.ok) << (c.args.empty() ? "" : c.args[0]) << " " << error;
    // The devices column counts for accepted rows only; the 0 in a rejected row is filler.
    if (c.ok) {
      EXPECT_EQ(o.devices, c.devices);
    }
  }
  // An unknown flag is named as such, with or without a value after it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"}, {"--bogus", "1"}, {"--bogus=1"}}) {
    devsim::Options o;
    std::string error;
    EXPECT_FALSE(devsim::ParseOptions(args, &o, &error));
    // The three spellings must give the same text, so for "--bogus=1" the name reported ends
    // before the equals sign.
    EXPECT_EQ(error, "unknown option '--bogus'");
  }
  devsim::Options o;
  std::string error;
  // A known option that comes last with nothing after it gets its own message, distinct from the
  // one for an unknown option.
  EXPECT_FALSE(devsim::ParseOptions({"--seed"}, &o, &error));
  EXPECT_EQ(error, "--seed needs a value");
}

TEST(DevsimOptions, AddressRangesAndAccounts) {
  devsim::Options o;
  std::string error;
  ASSERT_TRUE(
      devsim::ParseOptions({"--address", "10.0.0.254-10.0.1.1,10.9.9.9", "--account", "guest:g:1"}, &o, &error));
  EXPECT_EQ(o.addresses, (std::vector<std::string>{"10.0.0.254", "10.0.0.255", "10.0.1.0", "10.0.1.1", "10.9.9.9"}));
  ASSERT_EQ(o.extra_accounts.size(), 1u);
  // The account is split at its first colon, so "guest:g:1" is user guest with a password that
  // itself holds a colon.
  EXPECT_EQ(o.extra_accounts[0].second, "g:1");
  devsim::Device dev(devsim::MakeSetups(o)[0], 0);
  // Any fixed nonce will do here, because CheckLogin is handed the same one the digest was
  // computed with.
  std::string nonce = "00112233445566778899aabbccddeeff";
  EXPECT_TRUE(dev.CheckLogin("guest", nonce, netsdk::proto::LoginDigest("g:1", nonce, "guest")));
  // An added account does not replace the admin one, which still logs in beside it.
  EXPECT_TRUE(dev.CheckLogin("admin", nonce, netsdk::proto::LoginDigest("870913", nonce, "admin")));
  // Passwords belong to their user: the one that works for admin is refused under the name guest.
  EXPECT_FALSE(dev.CheckLogin("guest", nonce, netsdk::proto::LoginDigest("870913", nonce, "guest")));
}

// A value may itself begin with a dash, so "-3600000" has to be taken as the value of the option
// before it and not as another option. The whole text must be a number: a lone dash, a doubled
// dash and a trailing unit are refused.
TEST(DevsimOptions, SenderClockOffsetEitherWay) {
  const struct {
    const char* value;
    bool ok;
    int64_t ms;
  } cases[] = {{"-3600000", true, -3600000}, {"250", true, 250}, {"-", false, 0}, {"--5", false, 0}, {"1h", false, 0}};
  for (const auto& c : cases) {
    devsim::Options o;
    std::string error;
    EXPECT_EQ(devsim::ParseOptions({"--sender-clock-offset-ms", c.value}, &o, &error), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(o.sender_clock_offset_ms, c.ms) << c.value;
    }
  }
}

TEST(DevsimOptions, RtspFaultByName) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    devsim::RtspFault fault;
    bool log;
  } cases[] = {
      {{"--rtsp-fault", "stale-nonce"}, true, devsim::RtspFault::kStaleNonce, false},
      {{"--rtsp-fault=drop-after-first-picture", "--rtsp-log"}, true, devsim::RtspFault::kDropAfterFirstPicture, true},
      {{"--rtsp-fault", "none"}, true, devsim::RtspFault::kNone, false},
      {{"--rtsp-fault", "always-401"}, false, devsim::RtspFault::kNone, false},
      {{"--rtsp-fault"}, false, devsim::RtspFault::kNone, false},
  };
  for (const auto& c : cases) {
    devsim::Options o;
    std::string error;
    // Unlike the command line table, no row here is without arguments, so args[0] can be printed
    // unguarded.
    EXPECT_EQ(devsim::ParseOptions(c.args, &o, &error), c.ok) << c.args[0];
    // The log flag is compared in every accepted row, which also shows that choosing a fault does
    // not switch logging on by itself.
    if (c.ok) {
      EXPECT_EQ(o.rtsp_fault, c.fault) << c.args[0];
      EXPECT_EQ(o.rtsp_log, c.log) << c.args[0];
    }
  }
}

TEST(DevsimOptions, RecordingServer) {
  devsim::Options o;
  std::string error;
  ASSERT_TRUE(
      devsim::ParseOptions({"--recording-port", "7000", "--recording", "rec-a,dev-1,2026-01-02 03:04:05,/t/a,b.avi",
                            "--recording=rec-b,dev-1,2026-01-02 03:05:05,/t/b.avi"},
                           &o, &error))
      << error;
  EXPECT_EQ(o.recording_port, 7000);
  ASSERT_EQ(o.recordings.size(), 2u);
  EXPECT_EQ(o.recordings[0].name, "rec-a");
  EXPECT_EQ(o.recordings[0].device, "dev-1");
  // The path is whatever follows the third comma, so a comma inside the file name stays part of
  // it.
  EXPECT_EQ(o.recordings[0].path, "/t/a,b.avi");
  // Start times count in seconds: 03:04:05 and 03:05:05 lie 60 apart. Comparing the difference
  // keeps the test independent of the time zone used to read them.
  EXPECT_EQ(o.recordings[1].start - o.recordings[0].start, 60u);
  // Refused forms include an empty path, a time without seconds, an empty name and too few fields.
  for (const char* bad : {"rec,dev,2026-01-02 03:04:05,", "rec,dev,2026-01-02 03:04,/t/a.avi",
                          ",dev,2026-01-02 03:04:05,/a", "rec,dev", ""}) {
    devsim::Options b;
    EXPECT_FALSE(devsim::ParseOptions({"--recording", bad}, &b, &error)) << bad;
  }
  devsim::Options b;
  // 70000 is above 65535, the highest port number.
  EXPECT_FALSE(devsim::ParseOptions({"--recording-port", "70000"}, &b, &error));
}

TEST(DevsimOptions, ConfigFile) {
  std::string path = testing::TempDir() + "devsim_test.cfg";
  FILE* f = std::fopen(path.c_str(), "w");
  // Covers a comment line and spaces around the equals sign; the keys are the option names without
  // their dashes.
  std::fputs("# two devices\ndevices = 2\nserial = AB0099\npassword = pw\n", f);
  // Closing flushes the buffered text to disk; parsing before this could find an empty file.
  std::fclose(f);
  devsim::Options o;
  std::string error;
  ASSERT_TRUE(devsim::ParseOptions({"--config", path}, &o, &error)) << error;
  EXPECT_EQ(o.devices, 2);
  EXPECT_EQ(o.password, "pw");
  auto setups = devsim::MakeSetups(o);
  ASSERT_EQ(setups.size(), 2u);
  EXPECT_EQ(setups[0].serial, "AB0099");
  // Serials count up from the configured one, carrying within the digits: AB0099 is followed by
  // AB0100.
  EXPECT_EQ(setups[1].serial, "AB0100");
}

// Devices are dealt out to the addresses in turn, and ports count up per address. With two
// addresses, devices 0, 2 and 4 share the first one and get 8091, 8092 and 8093, so no two of them
// collide. Types are dealt out in turn as well, which gives device 1 the second type.
TEST(DevsimLayout, DevicesSpreadOverAddressesWithTheirOwnPorts) {
  devsim::Options o;
  o.devices = 5;
  o.addresses = {"10.0.0.1", "10.0.0.2"};
  o.types = {"NVS-A", "DVS-B"};
  auto s = devsim::MakeSetups(o);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(zq::net::IpToString(s[0].ip), "10.0.0.1");
  EXPECT_EQ(zq::net::IpToString(s[1].ip), "10.0.0.2");
  EXPECT_EQ(zq::net::IpToString(s[2].ip), "10.0.0.1");
  EXPECT_EQ(s[0].ptz_port, 8091);
  EXPECT_EQ(s[2].ptz_port, 8092);
  EXPECT_EQ(s[4].ptz_port, 8093);
  EXPECT_EQ(s[1].device_type, "DVS-B");
  EXPECT_NE(s[0].mac, s[1].mac);
  EXPECT_NE(s[0].p2p_id, s[1].p2p_id);
}

TEST(DevsimDevice, ConfigurationStoreAndFiles) {
  devsim::Device dev(devsim::MakeSetups(devsim::Options())[0], 0);
  std::string answer, snap;
  struct Case {
    uint32_t set;
    uint32_t get;
  } cases[] = {{524, 504}, {527, 507}, {523, 503}, {525, 505}, {620, 600}, {822, 802}, {670, 650}};
  // In each pair the set code is the get code plus 20, as in 524 and 504. What was stored must
  // come back character for character.
  for (const Case& c : cases) {
    std::string xml = "<Block Command=\"" + std::to_string(c.set) + "\" />";
    EXPECT_EQ(dev.SetConfig(c.set, xml), 0);
    ASSERT_EQ(dev.GetConfig(c.get, &answer), 0) << c.get;
    EXPECT_EQ(answer, xml);
  }
  // Here 0 means done and 1 refused. A block that is not well-formed XML is refused, and so is
  // reading a code the device does not know.
  EXPECT_EQ(dev.SetConfig(523, "<unclosed"), 1);
  EXPECT_EQ(dev.GetConfig(777, &answer), 1);
  EXPECT_EQ(dev.SystemControl(1012, "RESPONSE_PARAM", &answer, &snap), 0);
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // check; the rest of the answer is left open.
  EXPECT_EQ(answer.rfind("<RESPONSE_PARAM FileSystemVersion=", 0), 0u);
  EXPECT_EQ(dev.SystemControl(4242, "", &answer, &snap), 1);
  // A file name that climbs out of its directory is refused.
  EXPECT_EQ(dev.StoreFile(netsdk::proto::FileKind::kOemMp3, "../x.mp3", "d"), 1);
  // This file is acted on when stored: its SET line changes the device type at once, and the DEL
  // line below brings the default type back.
  EXPECT_EQ(dev.StoreFile(netsdk::proto::FileKind::kConfig, "devicetype.oem", "SET_OEM_DEVTYPE_FLAG=ABC"), 0);
  EXPECT_EQ(dev.setup().device_type, "ABC");
  EXPECT_EQ(dev.StoreFile(netsdk::proto::FileKind::kConfig, "devicetype.oem", "DEL_OEM_DEVTYPE_FLAG="), 0);
  EXPECT_EQ(dev.setup().device_type, "NVS-IPC-S200");
  EXPECT_EQ(dev.SystemControl(1002, "", &answer, &snap), 0);  // defaults: stored blocks gone
  // Block 503 was stored through code 523 in the loop above, so a refusal now shows that the reset
  // removed it. The reset has to stay last, as it wipes what the earlier checks rely on.
  EXPECT_EQ(dev.GetConfig(503, &answer), 1);
}

// Connects to the device's SDK port and logs in as admin; true once the login is accepted.
bool LogIn(const devsim::DeviceSetup& s, zq::net::Socket* sock, netsdk::proto::MessageReader* reader) {
  using netsdk::proto::Op;
  *sock = zq::net::Socket::Tcp();
  netsdk::proto::Message challenge, reply;
  // The device speaks first: the body of its challenge is the nonce for the digest, so the login
  // cannot be built before this message is read.
  if (!sock->Connect({s.ip, s.ptz_port}, 2000) || !netsdk::proto::ReadMessage(*sock, *reader, &challenge, 2000))
    return false;
  std::string login =
      "<LOGIN User=\"admin\" Digest=\"" + netsdk::proto::LoginDigest("870913", challenge.body, "admin") + "\" />";
  std::string bytes = netsdk::proto::Encode(Op::kLogin, 0, 0, 1, login);
  // Both the operation and the result are checked, because a reply can also carry a refusal. The
  // socket and reader stay with the caller, who can go on with the same session.
  return sock->SendAll(bytes.data(), bytes.size()) && netsdk::proto::ReadMessage(*sock, *reader, &reply, 2000) &&
         reply.header.op == Op::kLoginReply && reply.header.result == 0;
}

// Garbage, truncated and oversized messages close that connection only.
TEST(DevsimBadInput, MalformedClientsAreDroppedAndTheDeviceServesOn) {
  auto sim = devsim_test::StartSim(devsim_test::LoopbackOptions(1));
  ASSERT_TRUE(sim);
  devsim::DeviceSetup s = sim->Setup(0);
  using netsdk::proto::Op;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage", std::string(100, '\x7f')},
      {"oversized", netsdk::proto::EncodeHeader({Op::kLogin, Op::kKeepAlive, 0, 0, 0, 0xFFFFFFFFu})},
      {"request before login", netsdk::proto::Encode(Op::kGetConfig, 504, 0, 1, {})},
      {"bad login", netsdk::proto::Encode(Op::kLogin, 0, 0, 1, "<LOGIN User=\"admin\" Digest=\"00\" />")},
  };
  for (const Case& c : cases) {
    zq::net::Socket sock = zq::net::Socket::Tcp();
    ASSERT_TRUE(sock.Connect({s.ip, s.ptz_port}, 2000));
    netsdk::proto::MessageReader reader;
    netsdk::proto::Message m;
    // The challenge is read before the bad bytes go out, which proves that the connection was
    // being served until then.
    ASSERT_TRUE(netsdk::proto::ReadMessage(sock, reader, &m, 2000));
    EXPECT_EQ(m.header.op, Op::kChallenge);
    ASSERT_TRUE(sock.SendAll(c.bytes.data(), c.bytes.size()));
    char buf[256];
    int n;
    // Anything the device still sends before closing is read and dropped; only the value that ends
    // the loop matters, and a negative one fails the check below.
    while ((n = sock.Recv(buf, sizeof buf, 2000)) > 0) {
    }
    EXPECT_EQ(n, 0) << c.name;  // closed by the device
  }
  // A truncated message just waits; the device still logs in the next client.
  zq::net::Socket half = zq::net::Socket::Tcp();
  ASSERT_TRUE(half.Connect({s.ip, s.ptz_port}, 2000));
  std::string part = netsdk::proto::Encode(Op::kLogin, 0, 0, 1, "<LOGIN/>").substr(0, 10);
  // This socket lives until the end of the test, so the unfinished login is still pending while
  // the next client logs in.
  half.SendAll(part.data(), part.size());
  zq::net::Socket sock;
  netsdk::proto::MessageReader reader;
  EXPECT_TRUE(LogIn(s, &sock, &reader));
}

// Puts a real RtspServer behind the simulator's stream interface, so that the device has an RTSP
// port to open and close, with both streams set to 160x96. Options() is static because it runs
// while server_ is still being constructed.
class SmallStream : public devsim::StreamService {
 public:
  SmallStream() : server_(Options()) {}
  bool Start(uint32_t ip, uint16_t port) override { return server_.Start(zq::net::IpToString(ip), port); }
  void Stop() override { server_.Stop(); }

 private:
  static devsim::RtspServerOptions Options() {
    devsim::RtspServerOptions o;
    o.main_width = o.sub_width = 160;
    o.main_height = o.sub_height = 96;
    return o;
  }
  devsim::RtspServer server_;
};

// A refused connection and one that takes longer than a second both count as no answer.
bool Answers(uint32_t ip, uint16_t port) { return zq::net::Socket::Tcp().Connect({ip, port}, 1000); }

// While a device reboots its ports refuse connections, and nothing else on the
// host can take them meanwhile (a program binding them would keep the device
// from coming back).
TEST(DevsimReboot, PortsRefuseAndStayTheDevicesUntilItIsBack) {
  devsim::Options o = devsim_test::LoopbackOptions(1);
  o.rtsp = true;
  o.reboot_ms = 4000;  // long enough to look at the ports under load
  auto sim = devsim_test::StartSim(o, [](devsim::Simulator& s) {
    // The factory makes a new service at each call, so no two devices share a server.
    s.SetStreamServiceFactory([](const devsim::DeviceSetup&) { return std::make_unique<SmallStream>(); });
  });
  ASSERT_TRUE(sim);
  devsim::DeviceSetup s = sim->Setup(0);
  // Both ports must be seen up first; otherwise "down" after the reboot request could simply mean
  // that they never opened.
  ASSERT_TRUE(Answers(s.ip, s.ptz_port));
  ASSERT_TRUE(Answers(s.ip, s.rtsp_port));
  sim->Reboot(0);
  // Asks for both ports to be in the same state. With one up and one down it is false for either
  // argument, so each wait lasts until the second port has followed.
  auto answer = [&](bool up) { return Answers(s.ip, s.ptz_port) == up && Answers(s.ip, s.rtsp_port) == up; };
  ASSERT_TRUE(zq_test::WaitFor([&] { return answer(false); }, 10000)) << "the device did not go down";
  for (uint16_t port : {s.ptz_port, s.rtsp_port}) {
    zq::net::Socket other = zq::net::Socket::Tcp();
    // The bind must fail although nothing accepts connections there, which shows that the port is
    // still held during the reboot.
    EXPECT_FALSE(other.Bind(s.ip, port)) << "port " << port << " was free while the device rebooted";
  }
  EXPECT_TRUE(zq_test::WaitFor([&] { return answer(true); }, 20000)) << "the device did not come back";
}

// A device asked to reboot by discovery still takes what its SDK client sends
// right after (the two paths race on a loaded host), then goes down.
TEST(DevsimReboot, ADeviceAnswersTheRequestsSentJustAfterARebootThenGoesDown) {
  using netsdk::proto::Op;
  auto sim = devsim_test::StartSim(devsim_test::LoopbackOptions(1));
  ASSERT_TRUE(sim);
  devsim::DeviceSetup s = sim->Setup(0);
  zq::net::Socket sdk;
  netsdk::proto::MessageReader reader;
  // The login comes before the reboot request, so that the later request travels over a session
  // that is already open.
  ASSERT_TRUE(LogIn(s, &sdk, &reader));

  zq::net::Socket udp = zq::net::Socket::Udp();
  // Port 0 lets the system pick a free port for the sender.
  ASSERT_TRUE(udp.Bind(s.ip, 0));
  // The message names its target by serial number.
  std::string body = "<IPC_SERIALNUMBER\r\nSerialNumber=\"" + s.serial + "\"\r\n/>\r\n";
  std::string reboot = devsim::BuildDiscoveryMessage(7, &body);
  ASSERT_EQ(udp.SendTo(reboot.data(), reboot.size(), {s.ip, devsim_test::DiscoveryPortAfter(s.ptz_port)}),
            static_cast<int>(reboot.size()));
  // The login does not show up in the request list, so the first entry to appear is the reboot.
  ASSERT_TRUE(zq_test::WaitFor([&] { return !sim->Requests(0).empty(); }, 10000)) << "the reboot did not arrive";
  zq_test::SleepMs(100);  // the simulator's network thread has had its turns since

  std::string ptz = netsdk::proto::Encode(Op::kPtzControl, 1, 0, 2, "<PTZ/>");
  ASSERT_TRUE(sdk.SendAll(ptz.data(), ptz.size()));
  netsdk::proto::Message answer;
  ASSERT_TRUE(netsdk::proto::ReadMessage(sdk, reader, &answer, 5000)) << "the device went down first";
  // The answer repeats the sequence number of its request: 2 here, as the login used 1.
  EXPECT_EQ(answer.header.seq, 2u);
  std::vector<devsim::Request> seen = sim->Requests(0);
  // Exactly two entries, in order of arrival: the discovery reboot with code 7, then the PTZ
  // command. This confirms that the command was taken after the reboot had been asked for.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].discovery_code, 7);
  EXPECT_EQ(seen[1].op, Op::kPtzControl);

  char buf[256];
  int n;
  // Reads on until the device closes the session; ending with 0 shows that it did go down after
  // answering.
  while ((n = sdk.Recv(buf, sizeof buf, 10000)) > 0) {
  }
  EXPECT_EQ(n, 0) << "the device did not reboot";
}

}  // namespace
