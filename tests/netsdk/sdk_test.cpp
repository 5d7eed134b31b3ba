// The SDK against the simulator on loopback: login, requests and answers,
// device events, keep-alive, reconnection.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "devsim/sim_fixture.h"
#include "netsdk/recorder.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/paths.h"

namespace {

using netsdk_test::Delivery;
using netsdk_test::LoginTo;
using netsdk_test::OneDevice;
using netsdk_test::Recorder;

// Each row differs from the good one in a single point, so the error code names the step that
// refused it: the account gives a login error, the neighbouring port a connect error.
TEST(NetSdkLogin, AcceptsOnlyTheRightAccount) {
  Recorder rec;
  auto sim = devsim_test::StartSim(devsim_test::LoopbackOptions(1));
  ASSERT_TRUE(sim);
  devsim::DeviceSetup s = sim->Setup(0);
  std::string ip = zq::net::IpToString(s.ip);
  struct Case {
    const char* user;
    const char* password;
    uint16_t port;
    int expected;  // > 0: a handle
  } cases[] = {
      {"admin", "870913", s.ptz_port, 1},
      {"admin", "wrong", s.ptz_port, ZQ_NETSDK_ERR_LOGIN},
      {"admin", "", s.ptz_port, ZQ_NETSDK_ERR_LOGIN},
      {"nobody", "870913", s.ptz_port, ZQ_NETSDK_ERR_LOGIN},
      {"admin", "870913", static_cast<uint16_t>(s.ptz_port + 1), ZQ_NETSDK_ERR_CONNECT},
  };
  for (const Case& c : cases) {
    int h = ZQ_NETSDK_IPC_Login(ip.c_str(), c.port, c.user, c.password, 0);
    if (c.expected > 0) {
      EXPECT_GT(h, 0) << c.user << "/" << c.password;
      // Connected is reported as an event, not by the login alone.
      EXPECT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_CONNECTED));
      EXPECT_EQ(ZQ_NETSDK_IPC_Logout(h), 0);
      // The first logout ends the handle, so a second one must be told that it is unknown.
      EXPECT_EQ(ZQ_NETSDK_IPC_Logout(h), ZQ_NETSDK_ERR_HANDLE);
    } else {
      EXPECT_EQ(h, c.expected) << c.user << "/" << c.password << " port " << c.port;
    }
  }
  // A missing or unreadable address is refused as a bad argument, which callers can tell from a
  // device that does not answer.
  EXPECT_EQ(ZQ_NETSDK_IPC_Login(nullptr, s.ptz_port, "admin", "870913", 0), ZQ_NETSDK_ERR_ARGUMENT);
  EXPECT_EQ(ZQ_NETSDK_IPC_Login("not an address", s.ptz_port, "admin", "870913", 0), ZQ_NETSDK_ERR_ARGUMENT);
}

TEST(NetSdkLogin, HandlesAreCounters) {
  Recorder rec;
  auto sim = devsim_test::StartSim(devsim_test::LoopbackOptions(1));
  ASSERT_TRUE(sim);
  int a = LoginTo(*sim, 0);
  int b = LoginTo(*sim, 0);
  ASSERT_GT(a, 0);
  // Both logins go to the same device and still get separate handles, the second one higher by
  // one. The first is still open at that point.
  EXPECT_EQ(b, a + 1);
}

// A fake device that records what the SDK sends during login.
TEST(NetSdkLogin, PasswordNeverCrossesTheWire) {
  Recorder rec;
  const std::string password = "S3cret-Pass";
  zq::net::Socket listener = zq::net::Socket::Tcp();
  ASSERT_TRUE(listener.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
  ASSERT_TRUE(listener.Listen());
  uint16_t port = listener.LocalEndpoint()->port;
  // Made outside the thread because the test needs the same nonce at the end to work out the
  // expected digest.
  std::string received, nonce = netsdk::proto::NewNonce();
  std::thread device([&] {
    zq::net::Socket c = listener.Accept(5000);
    if (!c.valid()) return;
    std::string challenge = netsdk::proto::Encode(netsdk::proto::Op::kChallenge, 0, 0, 0, nonce);
    c.SendAll(challenge.data(), challenge.size());
    char buf[4096];
    // Collects until more than a bare header has arrived, and gives up when the connection ends or
    // stays silent for a second.
    for (int n; (n = c.Recv(buf, sizeof buf, 1000)) > 0;) {
      received.append(buf, static_cast<size_t>(n));
      if (received.size() > netsdk::proto::kHeaderSize) break;
    }
    // Status 1 refuses the login, so the call below returns an error and leaves no session to log
    // out.
    std::string refuse = netsdk::proto::Encode(netsdk::proto::Op::kLoginReply, 0, 1, 0, {});
    c.SendAll(refuse.data(), refuse.size());
  });
  int h = ZQ_NETSDK_IPC_Login("127.0.0.1", port, "admin", password.c_str(), 0);
  // The thread fills received without a lock; only after the join may the test read it.
  device.join();
  EXPECT_EQ(h, ZQ_NETSDK_ERR_LOGIN);
  ASSERT_GT(received.size(), netsdk::proto::kHeaderSize);
  EXPECT_EQ(received.find(password), std::string::npos);
  // Finding the digest shows that the SDK did answer this challenge, so the missing password above
  // is not just the result of an empty capture.
  EXPECT_NE(received.find(netsdk::proto::LoginDigest(password, nonce, "admin")), std::string::npos);
}

TEST_F(OneDevice, RequestsAnswersArriveOnAnSdkThreadWithResultAndCommand) {
  const std::string xml = "<VideoEncode><Stream No=\"0\" Codec=\"H264\" BitRate=\"2048\" /></VideoEncode>\n";
  struct Case {
    // A plain function pointer: the lambdas capture nothing, so the handle, the command and the
    // XML are passed in.
    int (*call)(int, int, const std::string&);
    int command;
    // Equal to the command on success. A failure adds 1 << 24, so a refused 999 arrives as
    // 16778215.
    int code;  // expected response code
    const char* must_contain;
  } cases[] = {
      {[](int h, int c, const std::string&) { return ZQ_NETSDK_IPC_GetDVRConfig(h, c, 0, nullptr, 0, nullptr); }, 504,
       504, "<Capture"},
      {[](int h, int c, const std::string&) { return ZQ_NETSDK_IPC_GetDVRConfig(h, c, 0, nullptr, 0, nullptr); }, 999,
       1 << 24 | 999, ""},
      {[](int h, int c, const std::string& x) {
         return ZQ_NETSDK_IPC_SetDVRConfig(h, c, 0, x.c_str(), static_cast<int>(x.size()));
       },
       523, 523, "Result=\"0\""},
      {[](int h, int c, const std::string&) { return ZQ_NETSDK_IPC_SetDVRConfig(h, c, 0, "<broken", 7); }, 230,
       1 << 24 | 230, "Result=\"1\""},
      {[](int h, int c, const std::string&) { return ZQ_NETSDK_IPC_SystemControl(h, c, 0, "RESPONSE_PARAM"); }, 1012,
       1012, "FileSystemVersion="},
      {[](int h, int c, const std::string&) { return ZQ_NETSDK_IPC_SystemControl(h, c, 0, ""); }, 1014, 1014,
       "Mounted=\"1\""},
  };
  // Row order matters: the 523 row stores the block that the 503 request after the loop reads
  // back.
  for (const auto& c : cases) {
    // Taken before the call, so an answer to an earlier row cannot be mistaken for this one, and a
    // fast answer is not missed.
    size_t from = rec.count();
    ASSERT_EQ(c.call(h, c.command, xml), 0) << c.command;
    Delivery d;
    ASSERT_TRUE(rec.WaitAux(h, c.command, &d, 5000, from)) << c.command;
    EXPECT_EQ(d.code, c.code) << c.command;
    EXPECT_NE(d.data.find(c.must_contain), std::string::npos) << d.data;
    // Answers come on another thread than the caller's, so a callback must do its own locking.
    EXPECT_NE(d.thread, std::this_thread::get_id());
  }
  // Set, then get: the device returns the block as it was written.
  size_t from = rec.count();
  ASSERT_EQ(ZQ_NETSDK_IPC_GetDVRConfig(h, 503, 0, nullptr, 0, nullptr), 0);
  Delivery d;
  ASSERT_TRUE(rec.WaitAux(h, 503, &d, 5000, from));
  EXPECT_EQ(d.code, 503);
  EXPECT_EQ(d.data, xml);
  EXPECT_EQ(sim->StoredConfig(0, 503), xml);

  // An unknown handle and a missing text are refused by the call itself, with no answer to wait
  // for.
  EXPECT_EQ(ZQ_NETSDK_IPC_SystemControl(h + 100, 1012, 0, ""), ZQ_NETSDK_ERR_HANDLE);
  EXPECT_EQ(ZQ_NETSDK_IPC_SetDVRConfig(h, 523, 0, nullptr, 0), ZQ_NETSDK_ERR_ARGUMENT);
}

TEST_F(OneDevice, RequestsNewPasswordTakesEffectOnTheDevice) {
  std::string xml =
      "<UserConfig><Account Username=\"admin\" Password=\"n3w\" Group=\"Administrator\" Status=\"Enable\" "
      "/></UserConfig>";
  ASSERT_EQ(ZQ_NETSDK_IPC_SetDVRConfig(h, 223, 0, xml.c_str(), static_cast<int>(xml.size())), 0);
  Delivery d;
  // The call returning 0 does not mean that the device has changed the password. The logins below
  // must wait for its answer.
  ASSERT_TRUE(rec.WaitAux(h, 223, &d));
  EXPECT_EQ(d.code, 223);
  // LoginTo falls back to the old password here, which the device must now refuse.
  EXPECT_EQ(LoginTo(*sim, 0), ZQ_NETSDK_ERR_LOGIN);
  EXPECT_GT(LoginTo(*sim, 0, "n3w"), 0);
}

TEST_F(OneDevice, EventsRecordsKeepTheirSizeAndTextsArriveWhole) {
  struct Case {
    int type;
    size_t size;
  } records[] = {{24, 536}, {25, 276}, {30, 1360}};
  for (const auto& c : records) {
    std::string record(c.size, '\0');
    // The step of 7 runs through all 256 byte values, zero included. For type 24, index 216 gives
    // 216 * 7 + 24 = 1536, which is 0 as a byte, so a record treated as text would be cut there.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 7 + c.type);
    size_t from = rec.count();
    // Sent ahead of the full record, so a short one that got through would be found first and
    // counted below.
    sim->SendEvent(0, static_cast<uint32_t>(c.type), record.substr(0, c.size - 1));  // short: dropped
    sim->SendEvent(0, static_cast<uint32_t>(c.type), record);
    Delivery d;
    ASSERT_TRUE(rec.WaitEvent(h, c.type, &d, 5000, from));
    EXPECT_EQ(d.data, record);
  }
  size_t from = rec.count();
  // Type 16 has no fixed size, so its data is taken as text of any length.
  sim->SendEvent(0, 16, "done");
  Delivery d;
  ASSERT_TRUE(rec.WaitEvent(h, 16, &d, 5000, from));
  EXPECT_EQ(d.data, "done");
  EXPECT_NE(d.thread, std::this_thread::get_id());
  // The short records were dropped.
  int delivered = 0;
  // Six records were sent, a short and a full one for each of three types; only the three full
  // ones may be counted.
  for (const Delivery& x : rec.all()) delivered += !x.aux && (x.code == 24 || x.code == 25 || x.code == 30);
  EXPECT_EQ(delivered, 3);
}

TEST_F(OneDevice, EventsSnapshotIsAnnouncedAndDownloaded) {
  // Asks for a picture. The device announces the finished file in a notify event, whose text is
  // the name to download.
  ASSERT_EQ(ZQ_NETSDK_IPC_SystemControl(h, 1043, 0, "<REQUEST_PARAM Stream=\"0\"Quality=\"100\"/>\n"), 0);
  Delivery d;
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_NOTIFY, &d));
  ZQ_NETSDK_NOTIFY_RECORD note;
  // Checked before the copy, which would otherwise read past the end of a shorter delivery.
  ASSERT_EQ(d.data.size(), sizeof note);
  std::memcpy(&note, d.data.data(), sizeof note);
  EXPECT_EQ(note.nKind, ZQ_NETSDK_NOTIFY_SNAPSHOT_READY);
  std::string name(note.szText);
  ASSERT_FALSE(name.empty());
  std::string folder = testing::TempDir() + "snap_" + std::to_string(getpid());
  ASSERT_EQ(ZQ_NETSDK_IPC_GetFileByName(h, 1, name.c_str(), folder.c_str()), 0);
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DOWNLOAD_ENDED, &d));
  std::string data;
  ASSERT_TRUE(zq::ReadWholeFile(folder + "/" + name, &data));
  // FF D8 is the marker that starts a JPEG file, so this is picture data and not an error text.
  EXPECT_EQ(data.substr(0, 2), "\xFF\xD8");
  // A device name that climbs out of the folder is not written.
  ASSERT_EQ(ZQ_NETSDK_IPC_GetFileByName(h, 1, "../escape.jpg", folder.c_str()), 0);
  // The call above still returns 0; the refusal of the name shows only in this event.
  EXPECT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DOWNLOAD_FAILED));
}

TEST(NetSdkReconnect, ComesBackAfterTheDeviceRestarts) {
  Recorder rec;
  devsim::Options o = devsim_test::LoopbackOptions(1);
  auto sim = devsim_test::StartSim(o);
  ASSERT_TRUE(sim);
  devsim::DeviceSetup s = sim->Setup(0);
  // Switched on for this test only: the Recorder's destructor turns it off again.
  ZQ_NETSDK_IPC_SetAutoReconnect(0, 1);
  int h = LoginTo(*sim, 0);
  ASSERT_GT(h, 0);
  size_t from = rec.count();
  sim->Stop();
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DISCONNECTED, nullptr, 5000, from));
  // The handle outlives its connection. While the device is away, calls report offline and not an
  // unknown handle, so the caller can keep it and wait.
  EXPECT_EQ(ZQ_NETSDK_IPC_SystemControl(h, 1012, 0, ""), ZQ_NETSDK_ERR_OFFLINE);
  // The same device (same ports) comes back.
  o.ptz_port = s.ptz_port;
  // The SDK was given only the address and port of the first login, so the second simulator has to
  // listen in the same place.
  o.rtsp_port = s.rtsp_port;
  o.web_port = s.web_port;
  o.discovery = false;
  devsim::Simulator again(o);
  std::string error;
  ASSERT_TRUE(again.Start(&error)) << error;
  from = rec.count();
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_CONNECTED, nullptr, 10000, from));
  from = rec.count();
  // The old handle works again without a new login by the caller.
  ASSERT_EQ(ZQ_NETSDK_IPC_SystemControl(h, 1012, 0, ""), 0);
  EXPECT_TRUE(rec.WaitAux(h, 1012, nullptr, 5000, from));
}

// The keeper reads the clock once a pass, then checks each connection; data the
// network thread takes in between is stamped later than the keeper's "now".
// This clock makes that order certain: the keeper's reads lag one millisecond.
struct KeeperLagsClock : zq::ClockSource {
  // Atomic because the test sets it while SDK threads may be reading the clock.
  std::atomic<uint64_t> base{0};
  std::atomic<int> keeper_reads{0};
  uint64_t NowMs() override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Threads are told apart by name. With base at 5000, an answer is stamped 5001 while the
    // keeper reads 5000; a plain unsigned 5000 - 5001 would wrap to a huge age and make a fresh
    // connection look long silent.
    if (std::strcmp(name, "netsdk-keep") != 0) return base + 1;
    // Lets the test see how many passes the keeper has made, since this clock does not advance by
    // itself.
    ++keeper_reads;
    return base;
  }
  // Sleeps for real although the time stands still, so loops that pace themselves by it do not
  // spin.
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
KeeperLagsClock g_keeper_lags;  // outlives the threads that may still read it

TEST_F(OneDevice, KeepAliveTakesDataStampedDuringItsPassAsFresh) {
  // Starts from the current time and is set before the clock is installed, so stamps already taken
  // do not suddenly lie far in the future.
  g_keeper_lags.base = zq::GetTickCount64();
  zq::SetClockSourceForTest(&g_keeper_lags);
  size_t from = rec.count();
  // Kept as a flag and checked later: a fatal assertion here would leave the test with the frozen
  // clock still installed.
  bool answered = ZQ_NETSDK_IPC_SystemControl(h, 1012, 0, "") == 0 && rec.WaitAux(h, 1012, nullptr, 5000, from);
  // A few passes over the connection the answer stamped: it stays up and answers.
  const int passes = g_keeper_lags.keeper_reads + 3;
  // Waits for three more clock reads by the keeper, for at least 10 s (1000 rounds of 10 ms)
  // before giving up, so a stopped keeper fails the check below instead of hanging the test.
  for (int i = 0; i < 1000 && g_keeper_lags.keeper_reads < passes; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  size_t later = rec.count();
  bool still_answers = ZQ_NETSDK_IPC_SystemControl(h, 1012, 0, "") == 0 && rec.WaitAux(h, 1012, nullptr, 5000, later);
  // The test clock is removed before the first check, so the outcome of the checks cannot affect
  // later tests.
  zq::SetClockSourceForTest(nullptr);
  EXPECT_TRUE(answered);
  EXPECT_GE(g_keeper_lags.keeper_reads, passes);
  EXPECT_TRUE(still_answers);
  // A zero wait looks back over everything since from, so a drop at any point of the test is
  // caught, even one followed by a reconnection.
  EXPECT_FALSE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DISCONNECTED, nullptr, 0, from));
}

TEST_F(OneDevice, ReconnectStaysDownWithoutAutoReconnect) {
  // Leaves out the connected event from SetUp, which the last check would otherwise find.
  size_t from = rec.count();
  sim->Reboot(0);
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_REBOOTING, nullptr, 5000, from));
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DISCONNECTED, nullptr, 5000, from));
  // A passing run spends the full 1.5 s here, since absence can only be shown by waiting.
  EXPECT_FALSE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_CONNECTED, nullptr, 1500, from));
}

}  // namespace

namespace {

// A device may send its first event in the same segment as the login reply.
TEST(NetSdkEvents, EventRightAfterTheLoginReplyIsDelivered) {
  Recorder rec;
  zq::net::Socket listener = zq::net::Socket::Tcp();
  ASSERT_TRUE(listener.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
  ASSERT_TRUE(listener.Listen());
  uint16_t port = listener.LocalEndpoint()->port;
  std::thread device([&] {
    zq::net::Socket c = listener.Accept(5000);
    std::string challenge = netsdk::proto::Encode(netsdk::proto::Op::kChallenge, 0, 0, 0, netsdk::proto::NewNonce());
    c.SendAll(challenge.data(), challenge.size());
    char buf[4096];
    // Takes the login message without looking at it; this device accepts anyone.
    c.Recv(buf, sizeof buf, 2000);
    std::string both = netsdk::proto::Encode(netsdk::proto::Op::kLoginReply, 0, 0, 0, {}) +
                       netsdk::proto::Encode(netsdk::proto::Op::kEvent, 17, 0, 0, "early");
    // One send for both messages, so the event can already be in the SDK's hands while it is still
    // finishing the login.
    c.SendAll(both.data(), both.size());
    c.Recv(buf, sizeof buf, 2000);  // until the SDK closes
  });
  int h = ZQ_NETSDK_IPC_Login("127.0.0.1", port, "admin", "x", 0);
  ASSERT_GT(h, 0);
  Delivery d;
  EXPECT_TRUE(rec.WaitEvent(h, 17, &d));
  EXPECT_EQ(d.data, "early");
  // Logging out before the join closes the connection, which ends the device's last Recv without
  // waiting for its time-out.
  ZQ_NETSDK_IPC_Logout(h);
  device.join();
}

}  // namespace
