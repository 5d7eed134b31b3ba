// The stream receiver against the simulator's stream server, on loopback
// inside the test's private network (ctest runs under tools/in-private-net).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "devsim/stream/stream_server.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "silvang/rtp_recv_thread.h"
#include "stream_fixtures.h"

using namespace silvang;
using namespace silvang_test;

namespace {

uint32_t Ip(const char* s) { return *zq::net::ParseIp(s); }

struct Owner : CStreamReceiverOwner {
  std::mutex m;
  std::vector<Bytes> video, audio;
  std::atomic<int> timeouts{0};
  std::vector<int> events;
  std::atomic<int> source_type{1};
  std::atomic<int> concurrent{0};
  bool overlapped = false;

  int OnGetFrame(const uint8_t* f, int n) override {
    if (concurrent.fetch_add(1) != 0) overlapped = true;
    {
      std::lock_guard<std::mutex> g(m);
      (ReadPackHeader(f).media == 0 ? video : audio).emplace_back(f, f + n);
    }
    concurrent.fetch_sub(1);
    return 0;
  }
  void SetRecvDataTimeOut() override { ++timeouts; }
  void PostPlayerEvent(int e, const char*) override {
    std::lock_guard<std::mutex> g(m);
    events.push_back(e);
  }
  int GetSourceType() override { return source_type; }
  size_t VideoCount() {
    std::lock_guard<std::mutex> g(m);
    return video.size();
  }
  // A copy: the receiver may still add frames, and move those held.
  Bytes Video(size_t i) {
    std::lock_guard<std::mutex> g(m);
    return i < video.size() ? video[i] : Bytes();
  }
};

bool WaitFor(const std::function<bool()>& cond, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

devsim::StreamServerOptions SmallClip() {
  devsim::StreamServerOptions o;
  o.video.width = 320;
  o.video.height = 240;
  o.video.frames = 50;
  o.video.gop = 10;
  o.audio = devsim::AudioCodecKind::kPcmu;
  return o;
}

// Every delivered video frame is the clip's access unit with its trailer,
// which names the last key frame delivered; answers the frame numbers seen.
std::vector<uint32_t> CheckVideo(const std::vector<Bytes>& frames, const devsim::VideoClip& clip) {
  std::vector<uint32_t> numbers;
  const size_t n = clip.frames.size();
  uint32_t last_key = 0;
  for (const Bytes& f : frames) {
    const uint32_t idx = Header(f).frame_index;
    const auto& au = clip.frames[(idx - 1) % n];
    EXPECT_EQ(FramePayload(f), au.data) << "frame " << idx;
    EXPECT_EQ(Header(f).frame_type, au.key ? 1 : 0);
    const STREAM_FRAME_TAIL t = Tail(f);
    EXPECT_EQ(t.dwFrameNo, idx);
    if (au.key) last_key = idx;
    EXPECT_EQ(t.dwLastKeyNo, last_key) << "frame " << idx;
    numbers.push_back(idx);
  }
  return numbers;
}

// Runs body while a receiver takes the server's stream over UDP, then stops it.
void StreamOverUdp(devsim::StreamPacketServer& server, Owner& owner, const std::function<void(RTPRecvThread&)>& body) {
  RTPRecvThread receiver(&owner);
  const int port = receiver.GetBindPort();
  receiver.SetParams(port, 0, Ip("127.0.0.1"), server.udp_port(), 1);
  ASSERT_EQ(receiver.Start(0), 0);
  body(receiver);
  receiver.Kill(-1);
}

struct Transport {
  const char* name;
  int connect_type;
  const char* group;
};

class SilvangReceiver : public ::testing::TestWithParam<Transport> {};

TEST_P(SilvangReceiver, DeliversTheClipFrameByFrame) {
  const Transport tr = GetParam();
  devsim::StreamServerOptions o = SmallClip();
  const uint16_t group_port = static_cast<uint16_t>(20000 + (::getpid() % 5000));
  if (tr.group) {
    o.multicast_group = tr.group;
    o.multicast_port = group_port;
  }
  devsim::StreamPacketServer server(o);
  ASSERT_TRUE(server.Start("127.0.0.1", 0, 0));
  Owner owner;
  {
    RTPRecvThread receiver(&owner);
    receiver.SetConnectType(tr.connect_type);
    if (tr.group) {
      receiver.SetParams(group_port, Ip(tr.group), 0, 0, 7);
    } else {
      const int port = receiver.GetBindPort();
      ASSERT_GE(port, 5530);
      receiver.SetParams(port, 0, Ip("127.0.0.1"), tr.connect_type ? server.tcp_port() : server.udp_port(), 7);
    }
    ASSERT_EQ(receiver.Start(0), 0);
    ASSERT_TRUE(WaitFor([&] { return owner.VideoCount() >= 40; }, 20000)) << owner.VideoCount();
    EXPECT_GT(receiver.GetLastRecvTick(), 0u);
    receiver.Kill(-1);
  }
  auto numbers = CheckVideo(owner.video, server.video_clip());
  // In order, none skipped, none twice.
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
  ASSERT_FALSE(owner.audio.empty());
  for (const Bytes& a : owner.audio) {
    const auto& clip = server.audio_clip().frames;
    const uint32_t idx = Header(a).frame_index;
    EXPECT_EQ(Bytes(a.begin() + 20, a.end() - (tr.connect_type ? 16 : 0)), clip[(idx - 1) % clip.size()]);
  }
  EXPECT_FALSE(owner.overlapped);
}

INSTANTIATE_TEST_SUITE_P(Transports, SilvangReceiver,
                         ::testing::Values(Transport{"udp", 0, nullptr}, Transport{"tcp", 1, nullptr},
                                           Transport{"multicast", 0, "239.255.42.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SilvangReceiverFaults, LossAndReorderingDeliverOnlyWholeFrames) {
  devsim::StreamServerOptions o = SmallClip();
  o.video.width = 640;
  o.video.height = 480;
  devsim::StreamPacketServer server(o);
  server.SetFaults({5, 5, 5, 11});
  ASSERT_TRUE(server.Start("127.0.0.1", 0, 0));
  Owner owner;
  StreamOverUdp(server, owner, [&](RTPRecvThread&) {
    ASSERT_TRUE(WaitFor([&] { return server.video_frames_sent() >= 120; }, 30000));
  });
  auto numbers = CheckVideo(owner.video, server.video_clip());
  ASSERT_GT(numbers.size(), 20u);
  // Frames were lost, and key frames came through after the losses.
  size_t gaps = 0, keys_after_gap = 0;
  bool gap_seen = false;
  for (size_t i = 1; i < numbers.size(); ++i) {
    EXPECT_GT(numbers[i], numbers[i - 1]);
    if (numbers[i] != numbers[i - 1] + 1) {
      ++gaps;
      gap_seen = true;
    }
    if (gap_seen && Header(owner.video[i]).frame_type == 1) ++keys_after_gap;
  }
  EXPECT_GT(gaps, 0u);
  EXPECT_GT(keys_after_gap, 0u);
}

// The pool is emptied from another thread while the receive loop sorts and
// hands out frames: every frame still arrives whole, in order, one at a time,
// and the stream goes on afterwards.
TEST(SilvangReceiverFaults, ResetsWhileStreamingKeepFramesWholeAndInOrder) {
  devsim::StreamPacketServer server(SmallClip());
  ASSERT_TRUE(server.Start("127.0.0.1", 0, 0));
  Owner owner;
  StreamOverUdp(server, owner, [&](RTPRecvThread& receiver) {
    ASSERT_TRUE(WaitFor([&] { return owner.VideoCount() >= 10; }, 20000));
    for (int i = 0; i < 30; ++i) {
      receiver.ResetBuffer();
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    }
    const size_t after = owner.VideoCount();
    EXPECT_TRUE(WaitFor([&] { return owner.VideoCount() >= after + 10; }, 20000)) << owner.VideoCount();
  });
  auto numbers = CheckVideo(owner.video, server.video_clip());
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_GT(numbers[i], numbers[i - 1]);
  EXPECT_FALSE(owner.overlapped);
}

// A clock that moves only when the test says; sleeps are short real ones.
struct StepClock : zq::ClockSource {
  std::atomic<uint64_t> now{1000000};
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms ? 1 : 0)); }
};

TEST(SilvangReceiverHole, RequestGoesOutEvery10Seconds) {
  struct Case {
    int source_type;
    bool vss;
  } cases[] = {{1, false}, {4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source_type);
    devsim::StreamPacketServer server(SmallClip());
    ASSERT_TRUE(server.Start("127.0.0.1", 0, 0));
    StepClock clock;
    zq::SetClockSourceForTest(&clock);
    Owner owner;
    owner.source_type = c.source_type;
    {
      RTPRecvThread receiver(&owner);
      const int port = receiver.GetBindPort();
      receiver.SetParams(port, 0, Ip("127.0.0.1"), server.udp_port(), 0xABCD);
      ASSERT_EQ(receiver.Start(0), 0);
      // Once before the loop and once in its first pass.
      ASSERT_TRUE(WaitFor([&] { return server.hole_requests().size() >= 2; }, 10000));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(server.hole_requests().size(), 2u);
      clock.now += 10000;
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
      EXPECT_EQ(server.hole_requests().size(), 2u);
      clock.now += 1;
      EXPECT_TRUE(WaitFor([&] { return server.hole_requests().size() == 3; }, 10000));
      for (const auto& r : server.hole_requests()) {
        EXPECT_EQ(r.vss, c.vss);
        EXPECT_EQ(r.instance, 0xABCDu);
        if (!c.vss) {
          EXPECT_EQ(r.port, port);
        }
      }
      receiver.Kill(-1);
    }
    zq::SetClockSourceForTest(nullptr);
  }
}

TEST(SilvangReceiverChecks, PacketsAreCheckedBeforeRouting) {
  Owner owner;
  RTPRecvThread receiver(&owner);
  auto packet = [](int payload, uint8_t pack_type, uint8_t frame_type, uint8_t media) {
    Bytes p(20 + payload, 0);
    STREAM_PACK_HEADER h{};
    h.len = static_cast<uint16_t>(payload);
    h.pack_type = pack_type;
    h.frame_type = frame_type;
    h.media = media;
    std::memcpy(p.data(), &h, sizeof h);
    return p;
  };
  struct Case {
    Bytes p;
    int expect;
  } cases[] = {
      {packet(1360, 0x11, 1, 1), 0},
      {packet(1361, 0x11, 1, 1), -1000},
      {packet(10, 0x02, 0, 0), -3},
      {packet(10, 0x11, 2, 0), -4},
      {packet(10, 0x11, 0, 2), -5},
      {Bytes(15, 0), -1},
      {Bytes(18, 0), -2},
  };
  for (const auto& c : cases) EXPECT_EQ(receiver.OnReadData(c.p.data(), static_cast<int>(c.p.size())), c.expect);
  Bytes wrong = packet(10, 0x11, 1, 0);
  EXPECT_EQ(receiver.OnReadData(wrong.data(), 29), -2);
  EXPECT_EQ(owner.audio.size(), 1u);  // the sound packet went straight to the owner
}

TEST(SilvangReceiverChecks, BindPorts) {
  Owner owner;
  RTPRecvThread receiver(&owner);
  EXPECT_EQ(receiver.BindPort(65534), 0);
  EXPECT_EQ(receiver.BindPort(0), 0);
  for (int i = 0; i < 20; ++i) {
    const int p = receiver.GetBindPort();
    EXPECT_GE(p, 5530);
    EXPECT_LE(p, 38297);
    EXPECT_EQ(receiver.BindPort(p), p);  // already bound: the same port
  }
}

// A unicast stream is taken from the source of the first valid packet after
// each hole request, whichever address that is (a relay of the server's): the
// server asked is 127.0.0.2, the relay sends from 127.0.0.3, and what a third
// address sends meanwhile is turned away, a broken packet first included.
// After the next hole request the first valid sender is taken again.
TEST(SilvangReceiverChecks, UnicastTakesTheFirstValidSenderAfterEachHoleRequest) {
  StepClock clock;
  zq::SetClockSourceForTest(&clock);
  Owner owner;
  {
    zq::net::Socket server = zq::net::Socket::Udp(), relay = zq::net::Socket::Udp(), other = zq::net::Socket::Udp();
    ASSERT_TRUE(server.Bind(Ip("127.0.0.2"), 0));
    ASSERT_TRUE(relay.Bind(Ip("127.0.0.3"), 0));
    ASSERT_TRUE(other.Bind(Ip("127.0.0.1"), 0));
    RTPRecvThread receiver(&owner);
    const int port = receiver.GetBindPort();
    receiver.SetParams(port, 0, Ip("127.0.0.2"), server.LocalEndpoint()->port, 1);
    ASSERT_EQ(receiver.Start(0), 0);
    auto holeRequests = [&](int n) {
      uint8_t req[64];
      for (int i = 0; i < n; ++i)
        if (server.Recv(req, sizeof req, 10000) != 56) return false;
      return true;
    };
    ASSERT_TRUE(holeRequests(2));  // once before the loop and once in its first pass
    devsim::StreamPacketizer pk;
    auto send = [&](zq::net::Socket& from, uint8_t fill) {
      const Bytes sound(320, fill);
      const auto p = pk.Packetize(sound.data(), sound.size(), 1, true, 5)[0];
      from.SendTo(p.data(), p.size(), {Ip("127.0.0.1"), static_cast<uint16_t>(port)});
    };
    auto heard = [&] {
      std::vector<uint8_t> fills;
      std::lock_guard<std::mutex> g(owner.m);
      for (const Bytes& a : owner.audio) fills.push_back(a.back());
      return fills;
    };
    Bytes broken(40, 0);  // long enough to be checked, with a pack type no stream has
    other.SendTo(broken.data(), broken.size(), {Ip("127.0.0.1"), static_cast<uint16_t>(port)});
    send(relay, 3);
    for (int i = 0; i < 5; ++i) send(other, 1);
    send(relay, 3);
    // One socket: the packets are read in the order they came.
    ASSERT_TRUE(WaitFor([&] { return heard().size() >= 2; }, 10000));
    EXPECT_EQ(heard(), (std::vector<uint8_t>{3, 3}));

    clock.now += RTPRecvThread::kHoleIntervalMs;
    ASSERT_TRUE(holeRequests(1));
    send(other, 1);
    send(relay, 3);
    send(other, 1);
    ASSERT_TRUE(WaitFor([&] { return heard().size() >= 4; }, 10000));
    EXPECT_EQ(heard(), (std::vector<uint8_t>{3, 3, 1, 1}));
    receiver.Kill(-1);
  }
  zq::SetClockSourceForTest(nullptr);
}

// Server playback starts the receiver again while its loop is stuck handing a
// frame to the control for longer than the wait: the new stream starts once
// that loop has ended, from a socket of its own that stays open.
TEST(SilvangReceiverChecks, ServerStreamStartsAfterALoopThatOutlivedTheWait) {
  struct HoldingOwner : Owner {
    std::atomic<bool> hold{true}, holding{false};
    int OnGetFrame(const uint8_t* f, int n) override {
      while (hold) {
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return Owner::OnGetFrame(f, n);
    }
  } owner;
  owner.source_type = 4;
  zq::net::Socket server = zq::net::Socket::Udp();
  ASSERT_TRUE(server.Bind(Ip("127.0.0.1"), 0));
  const uint16_t serverPort = server.LocalEndpoint()->port;
  devsim::StreamPacketizer pk;
  Bytes sound(320, 1);
  const auto packet = pk.Packetize(sound.data(), sound.size(), 1, true, 5)[0];
  // The next hole request of the instance: where its stream goes.
  auto holeOf = [&](uint32_t instance) {
    uint8_t buf[1500];
    zq::net::Endpoint from{};
    for (int n; (n = server.RecvFrom(buf, sizeof buf, &from, 5000)) > 0;) {
      uint32_t got;
      std::memcpy(&got, buf + 28, 4);
      if (n == kVssCtrlMsgSize && got == instance) return from;
    }
    return zq::net::Endpoint{};
  };
  RTPRecvThread receiver(&owner);
  ASSERT_GT(receiver.StartFromServer(Ip("127.0.0.1"), serverPort, 1, 2000), 0);
  const zq::net::Endpoint first = holeOf(1);
  ASSERT_NE(first.port, 0);
  server.SendTo(packet.data(), packet.size(), first);
  ASSERT_TRUE(WaitFor([&] { return owner.holding.load(); }, 10000));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    owner.hold = false;
  });
  const int second = receiver.StartFromServer(Ip("127.0.0.1"), serverPort, 2, 50);
  release.join();
  EXPECT_GT(second, 0);
  const zq::net::Endpoint now = holeOf(2);
  ASSERT_EQ(now.port, second);
  server.SendTo(packet.data(), packet.size(), now);
  EXPECT_TRUE(WaitFor(
      [&] {
        std::lock_guard<std::mutex> g(owner.m);
        return owner.audio.size() == 2;
      },
      10000));
  receiver.Kill(-1);
}

}  // namespace

// Ten seconds without data, then without video, each report the time-out once
// (event 1 at the control); the silent peer is a UDP port or a TCP server that
// takes the connection and sends nothing. Over TCP a connection silent for the
// connect time-out is closed and, having brought nothing, made again only
// after the retry wait (5 s), by when the ten seconds have passed too.
TEST(SilvangReceiverTimeOut, TenSecondsWithoutDataOrVideo) {
  const struct { int tcp, timeouts; } cases[] = {{0, 2}, {1, 2}};
  for (const auto [tcp, timeouts] : cases) {
    SCOPED_TRACE(tcp ? "tcp" : "udp");
    zq::net::Socket peer = tcp ? zq::net::Socket::Tcp() : zq::net::Socket::Udp();
    ASSERT_TRUE(peer.Bind(Ip("127.0.0.1"), 0));
    if (tcp) {
      ASSERT_TRUE(peer.Listen());
    }
    StepClock clock;
    zq::SetClockSourceForTest(&clock);
    Owner owner;
    {
      RTPRecvThread receiver(&owner);
      receiver.SetConnectType(tcp);
      receiver.SetParams(receiver.GetBindPort(), 0, Ip("127.0.0.1"), peer.LocalEndpoint()->port, 1);
      ASSERT_EQ(receiver.Start(0), 0);
      zq::net::Socket conn;
      if (tcp) {
        conn = peer.Accept(10000);
        ASSERT_TRUE(conn.valid());
        uint8_t head[12];
        ASSERT_TRUE(conn.RecvAll(head, sizeof head, 10000));  // the connection's last data tick is set now
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
      clock.now += 10000;
      if (tcp) {
        EXPECT_FALSE(peer.Accept(1500).valid());  // closed, and waiting to connect again
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
      }
      EXPECT_EQ(owner.timeouts, 0);
      clock.now += tcp ? 5000 : 1;
      EXPECT_TRUE(WaitFor([&] { return owner.timeouts >= timeouts; }, 10000));
      if (tcp) {
        zq::net::Socket again = peer.Accept(10000);
        ASSERT_TRUE(again.valid());
        uint8_t head[12];
        ASSERT_TRUE(again.RecvAll(head, sizeof head, 10000));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
      EXPECT_EQ(owner.timeouts, timeouts);
      receiver.Kill(-1);
    }
    zq::SetClockSourceForTest(nullptr);
  }
}

// A server that drops the connection: the receiver connects again, says who it
// is again, and frames flow on the new connection.
TEST(SilvangReceiverTcp, ConnectsAgainAfterTheServerDropsIt) {
  zq::net::Socket server = zq::net::Socket::Tcp();
  ASSERT_TRUE(server.Bind(Ip("127.0.0.1"), 0));
  ASSERT_TRUE(server.Listen());
  Owner owner;
  RTPRecvThread receiver(&owner);
  receiver.SetConnectType(1);
  receiver.SetParams(receiver.GetBindPort(), 0, Ip("127.0.0.1"), server.LocalEndpoint()->port, 0x1234);
  ASSERT_EQ(receiver.Start(0), 0);
  auto takeHead = [&] {
    zq::net::Socket conn = server.Accept(20000);
    EXPECT_TRUE(conn.valid());
    uint8_t head[12] = {};
    EXPECT_TRUE(conn.RecvAll(head, sizeof head, 10000));
    uint32_t tag, inst;
    std::memcpy(&tag, head, 4);
    std::memcpy(&inst, head + 4, 4);
    EXPECT_EQ(tag, 0x716F7861u);
    EXPECT_EQ(inst, 0x1234u);
    return conn;
  };
  takeHead().ShutdownBoth();  // dropped right after the head
  zq::net::Socket again = takeHead();
  ASSERT_TRUE(again.valid());
  // Two whole-frame messages, each taken as soon as it is whole.
  devsim::StreamPacketizer packetizer;
  Bytes stream;
  for (int i = 0; i < 2; ++i) {
    const Bytes payload = Payload(1360, i);
    for (const auto& p : packetizer.Packetize(payload.data(), payload.size(), 0, true, 1000 + 40 * i)) {
      uint8_t head[12] = {'a', 'x', 'o', 'q'};
      const uint16_t len = static_cast<uint16_t>(p.size());
      std::memcpy(head + 10, &len, 2);
      stream.insert(stream.end(), head, head + 12);
      stream.insert(stream.end(), p.begin(), p.end());
    }
  }
  ASSERT_TRUE(again.SendAll(stream.data(), stream.size()));
  ASSERT_TRUE(WaitFor([&] { return owner.VideoCount() >= 1; }, 10000));
  EXPECT_EQ(FramePayload(owner.Video(0)), Payload(1360, 0));
  receiver.Kill(-1);
}

// A TCP server on loopback that no connect reaches: bound but not listening
// refuses at once; listening with a full queue (one filler connection) lets
// an attempt hang for its whole time-out.
struct UnreachableServer {
  zq::net::Socket server = zq::net::Socket::Tcp();
  zq::net::Socket filler;
  uint16_t port = 0;
  bool ready = false;
  explicit UnreachableServer(bool refused) {
    if (!server.Bind(Ip("127.0.0.1"), 0)) return;
    port = server.LocalEndpoint()->port;
    if (!refused) {
      filler = zq::net::Socket::Tcp();
      if (!server.Listen(0) || !filler.Connect({Ip("127.0.0.1"), port}, 2000)) return;
    }
    ready = true;
  }
};

// A failed TCP connect with the clock standing still: one the server refused
// and one that took its whole time-out (a server whose queue is full drops the
// attempt) alike wait 5 s on the clock before the next try.
TEST(SilvangReceiverTcp, AFailedConnectWaitsBeforeTheNextTry) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "timed out");
    UnreachableServer unreachable(refused);
    ASSERT_TRUE(unreachable.ready);
    zq::net::Socket& server = unreachable.server;
    const uint16_t port = unreachable.port;
    StepClock clock;
    zq::SetClockSourceForTest(&clock);
    Owner owner;
    {
      RTPRecvThread receiver(&owner);
      receiver.SetConnectType(1);
      receiver.SetTimeOut(300);
      receiver.SetParams(receiver.GetBindPort(), 0, Ip("127.0.0.1"), port, 7);
      ASSERT_EQ(receiver.Start(0), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the first try fails
      if (refused) {
        ASSERT_TRUE(server.Listen());
      } else {
        ASSERT_TRUE(server.Accept(2000).valid());  // the filler: room for one more
      }
      // With the clock still, no try comes.
      EXPECT_FALSE(server.Accept(1500).valid());
      clock.now += 5001;
      zq::net::Socket conn = server.Accept(10000);
      ASSERT_TRUE(conn.valid());
      uint8_t head[12] = {};
      EXPECT_TRUE(conn.RecvAll(head, sizeof head, 10000));
      EXPECT_EQ(std::memcmp(head, "axoq", 4), 0);
      receiver.Kill(-1);
    }
    zq::SetClockSourceForTest(nullptr);
  }
}

// A server that takes each connection and closes it before any frame: each
// next connection waits the retry time (5 s on the clock), never longer
// however often it happens, and a stop ends the wait at once.
TEST(SilvangReceiverTcp, ConnectionsEndedBeforeAnyFrameWaitTheRetryTimeEachTime) {
  zq::net::Socket server = zq::net::Socket::Tcp();
  ASSERT_TRUE(server.Bind(Ip("127.0.0.1"), 0));
  ASSERT_TRUE(server.Listen());
  StepClock clock;
  zq::SetClockSourceForTest(&clock);
  Owner owner;
  {
    RTPRecvThread receiver(&owner);
    receiver.SetConnectType(1);
    receiver.SetParams(receiver.GetBindPort(), 0, Ip("127.0.0.1"), server.LocalEndpoint()->port, 7);
    ASSERT_EQ(receiver.Start(0), 0);
    // Takes a connection, closes its side and waits for the receiver to close
    // its own (its next wait is set by then).
    auto acceptAndClose = [&](int ms) {
      zq::net::Socket conn = server.Accept(ms);
      if (!conn.valid()) return false;
      ::shutdown(conn.fd(), SHUT_WR);
      uint8_t sink[64];
      while (conn.Recv(sink, sizeof sink, 10000) > 0) {
      }
      return true;
    };
    ASSERT_TRUE(acceptAndClose(10000));
    EXPECT_FALSE(acceptAndClose(1500));
    for (int round = 0; round < 5; ++round) {
      clock.now += 5001;
      ASSERT_TRUE(acceptAndClose(10000)) << "round " << round;
    }
    EXPECT_FALSE(acceptAndClose(1500));  // still waiting: the clock stands still
    // Only the stop can end the wait.
    EXPECT_TRUE(receiver.Kill(30000));
  }
  zq::SetClockSourceForTest(nullptr);
}

// A server that cannot be reached: the page hears of the silence every 10 s on
// the clock (event 1, once for no data and once for no video), whether the
// receiver is between two attempts (a refused one) or inside one that hangs,
// and a server that comes back is connected within the retry time.
TEST(SilvangReceiverTcp, AnUnreachableServerIsToldEvery10SecondsAndTriedEvery5) {
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "hanging");
    UnreachableServer unreachable(refused);
    ASSERT_TRUE(unreachable.ready);
    zq::net::Socket& server = unreachable.server;
    const uint16_t port = unreachable.port;
    StepClock clock;
    zq::SetClockSourceForTest(&clock);
    Owner owner;
    {
      RTPRecvThread receiver(&owner);
      receiver.SetConnectType(1);
      receiver.SetTimeOut(refused ? 5000 : 120000);  // a hanging attempt lasts the whole test
      receiver.SetParams(receiver.GetBindPort(), 0, Ip("127.0.0.1"), port, 7);
      ASSERT_EQ(receiver.Start(0), 0);
      // Six steps of 5 s: a refused attempt at each, and the silence told at 10, 20 and 30 s.
      for (int step = 1; step <= 6; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the attempt of this step fails
        clock.now += 5001;
        const int told = step / 2 * 2;
        EXPECT_TRUE(WaitFor([&] { return owner.timeouts >= told; }, 10000)) << "step " << step;
        EXPECT_LE(owner.timeouts, told) << "step " << step;
      }
      if (refused) {
        ASSERT_TRUE(server.Listen());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last refused attempt is over
        clock.now += 5001;
        EXPECT_TRUE(server.Accept(10000).valid()) << "not connected again within 5 s";
      }
      EXPECT_TRUE(receiver.Kill(30000));  // a stop ends a wait or an attempt at once
    }
    zq::SetClockSourceForTest(nullptr);
  }
}
