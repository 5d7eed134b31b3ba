// Server and device-recording playback against the simulator's recording
// server on loopback (inside the test's private network).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "devsim/stream/recording_server.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "silvang/connect_vss_server.h"
#include "tests/silvang/avi_fixture.h"
#include "tests/silvang/dispatch_fixture.h"

using namespace silvang;
using namespace silvang_test;

namespace {

bool WaitFor(const std::function<bool()>& cond, int ms = 15000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The control's side as the session sees it.
class FakeHost : public IVssPlayerHost {
 public:
  void StartStream(uint32_t, uint16_t port, uint32_t instance) override {
    std::lock_guard<std::mutex> g(m);
    streamPort = port;
    streamInstance = instance;
  }
  void StopStream() override { ++streamStops; }
  void SetSortMode(int) override { ++sortModes; }
  void SetupDecode(const char* text, int type) override {
    std::lock_guard<std::mutex> g(m);
    decodes.emplace_back(type, text);
  }
  void SetPlayMode(int mode) override { playMode = mode; }
  int PlayMode() override { return playMode; }
  void SetPlayState(int state) override { playState = state; }
  int PlayState() override { return playState; }
  // Asked at the start of each of the session's passes, on its thread.
  uint32_t CurrentStamp() override {
    if (onPass) onPass();
    return stamp;
  }
  void PostEvent(int code, const char*) override { lastEvent = code; }
  bool HasReceiver() override { return hasReceiver; }

  bool HoleOpen(uint32_t instance) {
    std::lock_guard<std::mutex> g(m);
    return streamInstance == instance;
  }
  size_t Decodes() {
    std::lock_guard<std::mutex> g(m);
    return decodes.size();
  }

  std::mutex m;
  uint16_t streamPort = 0;
  uint32_t streamInstance = 0;
  std::vector<std::pair<int, std::string>> decodes;
  std::atomic<int> playMode{0}, playState{0}, lastEvent{0}, streamStops{0}, sortModes{0};
  std::atomic<uint32_t> stamp{0};
  std::atomic<bool> hasReceiver{true};
  std::function<void()> onPass;  // set only while no session runs
};

// A session whose own thread can wait for the server's next message.
template <class Session>
class Watched : public Session {
 public:
  using Session::Session;
  bool ServerHasSpoken() {
    pollfd p{this->m_sock.fd(), POLLIN, 0};
    return ::poll(&p, 1, 15000) == 1;
  }
};

constexpr const char* kStartText = "2026-01-02 03:04:05";

class ServerPlayback : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WriteClip(dir.path + "/clip.avi", {})); }

  void StartServer(uint32_t msPerSecond, bool dvrAnsweredWrongly = false, bool refusePause = false) {
    devsim::RecordingServerOptions o;
    const uint32_t t0 = VssLocalTime(kStartText, nullptr);
    o.recordings = {{"rec-a", dir.path + "/clip.avi", "dev-1", t0},
                    {"rec-b", dir.path + "/clip.avi", "dev-1", t0 + 10}};
    o.stream_ip = *zq::net::ParseIp("127.0.0.1");
    o.stream_port = 6000;
    o.hole_seen = [this](uint32_t instance) { return host.HoleOpen(instance); };
    o.ms_per_second = msPerSecond;
    o.answer_dvr_with_play_ack = dvrAnsweredWrongly;
    o.refuse_pause = refusePause;
    o.before_play_answer = beforePlayAnswer;
    server = std::make_unique<devsim::RecordingServer>(o);
    ASSERT_TRUE(server->Start(*zq::net::ParseIp("127.0.0.1"), 0));
  }

  template <class Session>
  std::unique_ptr<Session> Play(const char* item, int type) {
    auto s = std::make_unique<Session>(&host);
    s->SetServer(*zq::net::ParseIp("127.0.0.1"), server->port());
    EXPECT_EQ(s->Start(), 0);
    EXPECT_EQ(s->PlayFile("user", "dev-1", item, type), 0);
    return s;
  }

  std::vector<devsim::SeenRequest> Requests(uint32_t type) {
    std::vector<devsim::SeenRequest> out;
    for (const auto& r : server->requests())
      if (r.type == type) out.push_back(r);
    return out;
  }
  // Presses a button and waits for the request it causes.
  devsim::SeenRequest PressAndWait(const std::function<void()>& press, uint32_t type) {
    const size_t before = Requests(type).size();
    press();
    EXPECT_TRUE(WaitFor([&] { return Requests(type).size() > before; }));
    return Requests(type).empty() ? devsim::SeenRequest{} : Requests(type).back();
  }

  TempFolder dir;
  FakeHost host;
  std::function<void()> beforePlayAnswer;
  std::unique_ptr<devsim::RecordingServer> server;
};

TEST_F(ServerPlayback, ByItemThenFastForwardRewindAndSeek) {
  StartServer(1000000);
  auto s = Play<ConnectVssServer>("rec-a", 1);
  ASSERT_TRUE(WaitFor([&] { return s->SessionState() == ConnectVssServer::kPlaying && s->Total() == 10; }));
  ASSERT_EQ(Requests(RTSP_MSG_SETUP).size(), 1u);
  auto plays = Requests(RTSP_MSG_PLAY);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].file, "rec-a");
  EXPECT_EQ(plays[0].mode, 1u);
  EXPECT_EQ(plays[0].speed, 1);
  EXPECT_EQ(plays[0].device, "dev-1");
  EXPECT_EQ(host.Decodes(), 1u);  // video only: one description

  // Playing at second 3.
  host.playState = 2;
  host.stamp = 1000 + 3000;
  ASSERT_TRUE(WaitFor([&] { return s->Pos() == 3; }));

  std::vector<int32_t> speeds;
  for (int press = 0; press < 6; ++press) speeds.push_back(PressAndWait([&] { s->OnFast(); }, RTSP_MSG_PLAY).speed);
  EXPECT_EQ(speeds, (std::vector<int32_t>{102, 104, 108, 116, 132, 1}));
  speeds.clear();
  for (int press = 0; press < 7; ++press) speeds.push_back(PressAndWait([&] { s->OnSlow(); }, RTSP_MSG_PLAY).speed);
  EXPECT_EQ(speeds, (std::vector<int32_t>{-1001, -1002, -1004, -1008, -1016, -1032, 1}));
  EXPECT_EQ(Requests(RTSP_MSG_PLAY)[3].position, 3);

  // A seek beyond the length sends nothing; the next one goes out.
  s->OnSeek(50);
  const auto seek = PressAndWait([&] { s->OnSeek(7); }, RTSP_MSG_PLAY);
  EXPECT_EQ(seek.position, 7);
  for (const auto& r : Requests(RTSP_MSG_PLAY)) EXPECT_NE(r.position, 50);

  // Pause, then the end command stops a by-file session.
  EXPECT_EQ(PressAndWait([&] { s->OnPause(); }, RTSP_MSG_PAUSE).type, RTSP_MSG_PAUSE);
  ASSERT_TRUE(WaitFor([&] { return s->SessionState() == ConnectVssServer::kPaused; })) << s->SessionState();
  s->OnStep();
  ASSERT_TRUE(WaitFor([&] { return !s->IsRunning() && host.lastEvent == 9; }));
  EXPECT_TRUE(WaitFor([&] { return !Requests(RTSP_MSG_TEARDOWN).empty(); }));
}

TEST_F(ServerPlayback, ByTimeFileChangeAndEndReport) {
  StartServer(60);  // a recorded second plays in 60 ms
  auto s = Play<ConnectVssServer>("2026-01-02 03:04:08", 2);
  ASSERT_TRUE(WaitFor([&] { return !Requests(RTSP_MSG_PLAY).empty(); }));
  const auto first = Requests(RTSP_MSG_PLAY)[0];
  EXPECT_EQ(first.mode, 2u);
  EXPECT_EQ(first.time, VssLocalTime(kStartText, nullptr) + 3);
  EXPECT_EQ(first.file, "");
  // rec-a runs out: the server changes to rec-b, then reports the end.
  ASSERT_TRUE(WaitFor([&] { return !Requests(RTSP_MSG_FILECHANGE_ACK).empty(); }));
  ASSERT_TRUE(WaitFor([&] { return !s->IsRunning(); }));
  EXPECT_EQ(host.playMode, 11);  // ended, not failed
}

TEST_F(ServerPlayback, EndCommandAsksForTheNextFileByTime) {
  StartServer(1000000);
  auto s = Play<ConnectVssServer>("2026-01-02 03:04:06", 2);
  ASSERT_TRUE(WaitFor([&] { return s->SessionState() == ConnectVssServer::kPlaying && s->Total() == 10; }));
  // Fast forward and rewind by time carry the bar's second in the position too.
  host.playState = 2;
  host.stamp = 1000 + 4000;
  ASSERT_TRUE(WaitFor([&] { return s->Pos() == 4; }));
  const auto fast = PressAndWait([&] { s->OnFast(); }, RTSP_MSG_PLAY);
  const auto slow = PressAndWait([&] { s->OnSlow(); }, RTSP_MSG_PLAY);
  for (const auto& r : {fast, slow}) {
    EXPECT_EQ(r.mode, 2u);
    EXPECT_EQ(r.position, 4);
    EXPECT_EQ(r.time, VssLocalTime(kStartText, nullptr) + 4);
  }
  const auto next = PressAndWait([&] { s->OnStep(); }, RTSP_MSG_PLAYNEXTFILE);
  EXPECT_EQ(next.mode, 2u);
  ASSERT_TRUE(WaitFor([&] { return s->SessionState() == ConnectVssServer::kPlaying; }));
  EXPECT_TRUE(s->IsRunning());
}

TEST_F(ServerPlayback, TimeOutsideTheRecordingsFailsThePlayback) {
  StartServer(1000000);
  auto s = Play<ConnectVssServer>("2025-01-01 00:00:00", 2);
  ASSERT_TRUE(WaitFor([&] { return !s->IsRunning(); }));
  EXPECT_EQ(host.playMode, 10);
}

TEST_F(ServerPlayback, ByFileEndsWhenTheStreamHasRunItsLength) {
  StartServer(1000000);
  auto s = Play<ConnectVssServer>("rec-a", 1);
  ASSERT_TRUE(WaitFor([&] { return s->Total() == 10; }));
  host.playState = 3;  // no longer playing
  host.stamp = 1000 + 8000;
  ASSERT_TRUE(WaitFor([&] { return !s->IsRunning(); }));
  EXPECT_EQ(host.playMode, 11);
}

TEST_F(ServerPlayback, AnswersSplitAndGluedAcrossReads) {
  StartServer(1000000);
  server->SetSendPieces(7);
  auto s = Play<ConnectVssServer>("rec-a", 1);
  ASSERT_TRUE(WaitFor([&] { return s->SessionState() == ConnectVssServer::kPlaying && s->Total() == 10; }));
  host.playState = 2;
  host.stamp = 1000 + 2000;
  ASSERT_TRUE(WaitFor([&] { return s->Pos() == 2; }));
  EXPECT_EQ(PressAndWait([&] { s->OnFast(); }, RTSP_MSG_PLAY).speed, 102);
}

TEST_F(ServerPlayback, DeviceRecording) {
  StartServer(1000000);
  auto s = Play<CPlayIPCFile>("rec-a", 3);
  ASSERT_TRUE(WaitFor([&] { return s->SessionState() == ConnectVssServer::kPlaying && s->Total() == 10; }));
  auto plays = Requests(RTSP_MSG_DVR_PLAY);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].dvrFirst, 1u);
  EXPECT_EQ(plays[0].mode, 1u);
  EXPECT_EQ(plays[0].file, "rec-a");
  host.playState = 2;
  host.stamp = 1000 + 4000;
  ASSERT_TRUE(WaitFor([&] { return s->Pos() == 4; }));
  const auto once = PressAndWait([&] { s->OnSlow(); }, RTSP_MSG_DVR_PLAY);
  const auto twice = PressAndWait([&] { s->OnSlow(); }, RTSP_MSG_DVR_PLAY);
  EXPECT_EQ(once.speed, -1001);
  EXPECT_EQ(twice.speed, -1001);
  EXPECT_EQ(twice.dvrFirst, 0u);
}

TEST_F(ServerPlayback, DeviceRecordingAnsweredAsServerPlayNeverStarts) {
  StartServer(1000000, true);
  auto s = Play<CPlayIPCFile>("rec-a", 3);
  ASSERT_TRUE(WaitFor([&] { return !Requests(RTSP_MSG_DVR_PLAY).empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(s->SessionState(), ConnectVssServer::kPlaySent);
  EXPECT_EQ(s->Total(), 0);
}

// A server that refuses to pause: a server recording's session ends with play
// mode 10; a device recording plays on as it was, and takes the next command.
TEST_F(ServerPlayback, ARefusedPause) {
  StartServer(1000000, false, true);
  for (int type : {1, 3}) {
    SCOPED_TRACE(type);
    host.playMode = 0;
    std::unique_ptr<ConnectVssServer> s = type == 1 ? Play<ConnectVssServer>("rec-a", 1)
                                                    : std::unique_ptr<ConnectVssServer>(Play<CPlayIPCFile>("rec-a", 3));
    ASSERT_TRUE(WaitFor([&] { return s->SessionState() == ConnectVssServer::kPlaying && s->Total() == 10; }));
    PressAndWait([&] { s->OnPause(); }, RTSP_MSG_PAUSE);
    if (type == 1) {
      EXPECT_TRUE(WaitFor([&] { return !s->IsRunning(); }));
      EXPECT_EQ(host.playMode, 10);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(s->IsRunning());
    EXPECT_EQ(s->SessionState(), ConnectVssServer::kPlaying);
    EXPECT_NE(host.playMode, 10);
    EXPECT_EQ(PressAndWait([&] { s->OnSlow(); }, RTSP_MSG_DVR_PLAY).speed, -1001);
  }
}

// Without the control's receiver neither kind of session starts: event 13, no request.
TEST_F(ServerPlayback, SessionsWithoutReceiverEndAtOnce) {
  StartServer(1000000);
  host.hasReceiver = false;
  for (int type : {1, 3}) {
    host.lastEvent = 0;
    std::unique_ptr<ConnectVssServer> s = type == 1 ? Play<ConnectVssServer>("rec-a", 1)
                                                    : std::unique_ptr<ConnectVssServer>(Play<CPlayIPCFile>("rec-a", 3));
    EXPECT_TRUE(WaitFor([&] { return host.lastEvent == 13 && s->IsExit(); })) << type;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Requests(RTSP_MSG_SETUP).empty());
}

// A session whose thread outlived the control's stop is disowned: its end
// touches nothing of the control (mode, state, stream, exit event); owned
// again it plays as before.
TEST_F(ServerPlayback, ADisownedSessionEndsWithoutTouchingItsHost) {
  StartServer(1000000);
  auto s = Play<ConnectVssServer>("rec-a", 1);
  // Disowned once its stream is set up: the set-up's own calls into the host are behind it.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(host.m);
    return s->SessionState() == ConnectVssServer::kPlaying && host.streamPort != 0;
  }));
  s->Disown();
  host.playMode = 42;
  host.playState = 2;
  host.lastEvent = 0;
  const int stops = host.streamStops;
  EXPECT_TRUE(s->Kill(5000));
  EXPECT_EQ(host.playMode, 42);
  EXPECT_EQ(host.playState, 2);
  EXPECT_EQ(host.streamStops, stops);
  EXPECT_EQ(host.lastEvent, 0);
  s->Own();
  ASSERT_EQ(s->Start(), 0);
  ASSERT_EQ(s->PlayFile("user", "dev-1", "rec-a", 1), 0);
  EXPECT_TRUE(WaitFor([&] { return host.playMode == 8 && s->SessionState() == ConnectVssServer::kPlaying; }));
  EXPECT_TRUE(s->Kill(5000));
  EXPECT_EQ(host.lastEvent, 9);
}

// A server that takes each control connection and drops it before it answers
// anything: each next connection waits longer (100 ms, then 200 ms on the
// clock), and a stop ends the wait at once. One that answers and drops it
// at once is asked again after a second.
TEST_F(ServerPlayback, DroppedConnectionsWaitLongerEachTime) {
  struct StepClock : zq::ClockSource {
    std::atomic<uint64_t> now{1000000};
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms ? 1 : 0)); }
  } clock;
  zq::net::Socket dropper = zq::net::Socket::Tcp();
  ASSERT_TRUE(dropper.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
  ASSERT_TRUE(dropper.Listen());
  // Takes a connection, closes its side and waits for the session to close
  // its own (its next wait is set by then).
  auto acceptAndDrop = [&](int ms) {
    zq::net::Socket conn = dropper.Accept(ms);
    if (!conn.valid()) return false;
    ::shutdown(conn.fd(), SHUT_WR);
    uint8_t sink[64];
    while (conn.Recv(sink, sizeof sink, 10000) > 0) {
    }
    return true;
  };
  zq::SetClockSourceForTest(&clock);
  {
    ConnectVssServer s(&host);
    s.SetServer(*zq::net::ParseIp("127.0.0.1"), dropper.LocalEndpoint()->port);
    ASSERT_EQ(s.Start(), 0);
    ASSERT_EQ(s.PlayFile("user", "dev-1", "rec-a", 1), 0);
    ASSERT_TRUE(acceptAndDrop(10000));
    EXPECT_FALSE(acceptAndDrop(1500));
    clock.now += 101;
    ASSERT_TRUE(acceptAndDrop(10000));
    clock.now += 101;
    EXPECT_FALSE(acceptAndDrop(1500));  // the wait has grown to 200 ms
    clock.now += 100;
    EXPECT_TRUE(acceptAndDrop(10000));
    // The clock stands still: only the stop can end the 400 ms wait.
    EXPECT_TRUE(s.Kill(30000));
  }
  // A server that answers and then drops the connection at once: the next
  // connection waits a second at least, though the wait had not grown so far.
  {
    ConnectVssServer s(&host);
    s.SetServer(*zq::net::ParseIp("127.0.0.1"), dropper.LocalEndpoint()->port);
    ASSERT_EQ(s.Start(), 0);
    ASSERT_EQ(s.PlayFile("user", "dev-1", "rec-a", 1), 0);
    zq::net::Socket conn = dropper.Accept(10000);
    ASSERT_TRUE(conn.valid());
    const VSS_CTRL_MSG message = BuildVssTeardown(1, 1);  // one that asks the session for nothing
    ASSERT_TRUE(conn.SendAll(&message, sizeof message, 10000));
    ::shutdown(conn.fd(), SHUT_WR);
    uint8_t sink[64];
    while (conn.Recv(sink, sizeof sink, 10000) > 0) {
    }
    clock.now += 999;
    EXPECT_FALSE(acceptAndDrop(1500));
    clock.now += 1;
    EXPECT_TRUE(acceptAndDrop(10000));
    EXPECT_TRUE(s.Kill(30000));
  }
  zq::SetClockSourceForTest(nullptr);
}

// Fast forward or rewind pressed before the server has named a length: there
// is no place to play from, and the press is let go once (the session's
// set-up goes on), not tried again on every pass until another button. Play,
// pause and restart are let go too: their request would take the first PLAY's
// answer for its own.
TEST_F(ServerPlayback, PressesWithNoLengthYetAreLetGoOnce) {
  // A server that takes the connection and never answers.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
  struct Case {
    const char* name;
    void (ConnectVssServer::*press)();
    int sortModes;  // fast and rewind set theirs, then back to 0
  };
  for (const Case c : {Case{"fast", &ConnectVssServer::OnFast, 2}, Case{"slow", &ConnectVssServer::OnSlow, 2},
                       Case{"play", &ConnectVssServer::OnPlay, 1}, Case{"pause", &ConnectVssServer::OnPause, 1},
                       Case{"restart", &ConnectVssServer::OnStepBack, 1}}) {
    SCOPED_TRACE(c.name);
    ConnectVssServer s(&host);
    s.SetServer(*zq::net::ParseIp("127.0.0.1"), ntohs(at.sin_port));
    ASSERT_EQ(s.Start(), 0);
    ASSERT_EQ(s.PlayFile("user", "dev-1", "rec-a", 1), 0);
    ASSERT_TRUE(WaitFor([&] { return s.SessionState() == ConnectVssServer::kSetupSent; }));
    const int sorts = host.sortModes;
    (s.*c.press)();
    EXPECT_TRUE(WaitFor([&] { return s.SessionState() == ConnectVssServer::kSetupSent; }));
    EXPECT_EQ(s.CommandNow(), ConnectVssServer::kPlay);
    EXPECT_EQ(host.sortModes - sorts, c.sortModes);
    EXPECT_EQ(host.playMode, 8);
    EXPECT_EQ(s.SpeedText(), "");
    s.Kill(-1);
  }
  close(listener);
}

// Fast forward or rewind pressed while the first PLAY is under way, its answer
// read while the press waits: the answer still gives the length and sets the
// decoders up, and the press is then applied (the session plays on).
TEST_F(ServerPlayback, FastOrRewindPressedBeforeTheFirstPlayAnswer) {
  std::atomic<bool> pressed{false};
  beforePlayAnswer = [&] { WaitFor([&] { return pressed.load(); }); };  // the first answer waits for the press
  StartServer(1000000);
  struct Case {
    int type;
    bool fast;
    int32_t speed;
    int playMode;
  };
  for (const Case c : {Case{1, true, 102, 6}, Case{1, false, -1001, 7}, Case{3, false, -1001, 7}}) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << (c.fast ? " fast" : " slow"));
    const uint32_t play = c.type == 3 ? RTSP_MSG_DVR_PLAY : RTSP_MSG_PLAY;
    const size_t plays = Requests(play).size(), decodes = host.Decodes();
    pressed = false;
    host.lastEvent = 0;
    std::unique_ptr<ConnectVssServer> s;
    std::function<bool()> spoken;
    if (c.type == 3) {
      auto w = std::make_unique<Watched<CPlayIPCFile>>(&host);
      spoken = [w = w.get()] { return w->ServerHasSpoken(); };
      s = std::move(w);
    } else {
      auto w = std::make_unique<Watched<ConnectVssServer>>(&host);
      spoken = [w = w.get()] { return w->ServerHasSpoken(); };
      s = std::move(w);
    }
    // At the start of the pass after the first PLAY went out: the press, then
    // the answer is there before this pass reads.
    host.onPass = [&] {
      if (pressed || s->SessionState() != ConnectVssServer::kPlaySent) return;
      c.fast ? s->OnFast() : s->OnSlow();
      pressed = true;
      spoken();
    };
    s->SetServer(*zq::net::ParseIp("127.0.0.1"), server->port());
    ASSERT_EQ(s->Start(), 0);
    ASSERT_EQ(s->PlayFile("user", "dev-1", "rec-a", c.type), 0);
    EXPECT_TRUE(WaitFor([&] { return Requests(play).size() >= plays + 2; }));
    EXPECT_TRUE(pressed);
    EXPECT_EQ(s->Total(), 10);
    EXPECT_GT(host.Decodes(), decodes);
    if (Requests(play).size() >= plays + 2) {
      EXPECT_EQ(Requests(play)[plays + 1].speed, c.speed);
    }
    EXPECT_TRUE(WaitFor([&] { return s->SessionState() == ConnectVssServer::kPlaying; })) << s->SessionState();
    EXPECT_EQ(host.playMode, c.playMode);
    EXPECT_TRUE(s->IsRunning());
    EXPECT_EQ(host.lastEvent, 0);
    s->Kill(-1);
    host.onPass = nullptr;
  }
}

TEST_F(ServerPlayback, LongDeviceIdsAndTextsAreRefused) {
  ConnectVssServer s(&host);
  EXPECT_EQ(s.PlayFile("u", "d", std::string(1025, 'x').c_str(), 1), -1);
  EXPECT_EQ(s.PlayFile("u", "d", std::string(1024, 'x').c_str(), 1), 0);
  // The play requests' field holds 31 bytes and the terminator.
  EXPECT_EQ(s.PlayFile("u", std::string(32, 'd').c_str(), "rec-a", 1), -1);
  EXPECT_EQ(s.PlayFile("u", std::string(31, 'd').c_str(), "rec-a", 1), 0);
}

// The page asks for a recording of a device whose id the play request cannot
// carry (32 bytes or more), for each kind of server playback: the call is
// refused (-1, S_FALSE) before anything stops, so the playback under way goes
// on and the server hears nothing of the call; an id of 31 bytes is played.
TEST_F(ServerPlayback, ADeviceIdThePlayCannotCarryIsRefusedAtTheCall) {
  Env env;
  devsim::RecordingServerOptions o;
  o.recordings = {{"rec-a", dir.path + "/clip.avi", "dev-1", VssLocalTime(kStartText, nullptr)}};
  o.stream_ip = *zq::net::ParseIp("127.0.0.1");
  o.stream_port = 6000;
  o.ms_per_second = 1000000;
  server = std::make_unique<devsim::RecordingServer>(o);
  ASSERT_TRUE(server->Start(*zq::net::ParseIp("127.0.0.1"), 0));
  Control c;
  auto play = [&](const std::string& device, int type, const char* item) {
    return c.Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(server->port()), Variant::Bstr("user"),
                       Variant::Bstr(device), Variant::Bstr(item), Variant::I4(type)});
  };
  ASSERT_EQ(play("dev-1", 1, "rec-a").first, S_OK_COM);
  // The play answer taken (the bar has the length): loading, as it stays (no stream comes).
  ASSERT_TRUE(WaitFor([&] { return c.obj->PlayBar() && c.obj->PlayBar()->Total() > 0 && c.Call(28).second == 6; }));
  const size_t heard = server->requests().size();
  struct Case {
    int type;
    const char* item;
    size_t idBytes;
  } cases[] = {{1, "rec-a", 32}, {2, kStartText, 32}, {3, "rec-a", 32}, {1, "rec-a", 63}, {3, "rec-a", 200}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.type) + " " + std::to_string(k.idBytes));
    EXPECT_EQ(play(std::string(k.idBytes, 'd'), k.type, k.item), std::make_pair(silvang::S_FALSE_COM, -1));
  }
  EXPECT_NE(c.obj->PlayBar(), nullptr);
  EXPECT_EQ(c.Call(28).second, 6);
  EXPECT_EQ(server->requests().size(), heard);  // no session ended, none began

  const std::string longest(31, 'd');
  ASSERT_EQ(play(longest, 1, "rec-a").first, S_OK_COM);
  ASSERT_TRUE(WaitFor([&] { return Requests(RTSP_MSG_PLAY).size() == 2; }));
  EXPECT_EQ(Requests(RTSP_MSG_PLAY).back().device, longest);
}

}  // namespace
