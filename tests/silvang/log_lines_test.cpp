// The log lines a page's refused calls leave, read from the log's monitor on
// loopback, with the answers the calls give through the dispatch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/debug_util.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "silvang/debug_log.h"
#include "silvang/kw_player_atl.h"
#include "silvang/render/audio_render.h"
#include "tests/common/datagram_log.h"
#include "tests/silvang/dispatch_fixture.h"
#include "tests/silvang/scripted_vss_server.h"

using namespace silvang_test;

namespace {

using silvang::S_FALSE_COM;
using silvang::S_OK_COM;

// The log's network sink switched on by the switch file, read by a monitor
// socket; made before the control, which starts the log.
class LogMonitor {
 public:
  // The order matters: the drive root is set before the path is mapped, and the switch file and
  // monitor port are in place before a control starts the log.
  LogMonitor() {
    char root[] = "/tmp/silvang_drive_XXXXXX";
    // mkdtemp replaces the six X's in the writable array, so each run gets a directory of its own.
    root_ = mkdtemp(root);
    setenv("ZQ_DRIVE_ROOT", root_.c_str(), 1);
    const std::string switches = zq::MapWindowsPath("c:\\player_dbg.cfg");
    std::system(("mkdir -p '" + switches.substr(0, switches.rfind('/')) + "'").c_str());
    std::ofstream(switches) << "network=1;";
    zq::net::Socket socket = zq::net::Socket::Udp();
    // Port 0 lets the system pick a free port, which is read back below while this object still
    // owns the socket.
    socket.Bind(*zq::net::ParseIp("127.0.0.1"), 0);
    // Asks for 4 MB, so a burst of log datagrams can wait in the kernel until the reader gets to
    // them instead of being dropped.
    socket.SetReceiveBuffer(4 << 20);
    silvang::DebugLogger().SetMonitorPortForTest(socket.LocalEndpoint()->port);
    log_ = std::make_unique<zq_test::DatagramLog>(std::move(socket));
  }
  // Undoes the constructor for the tests that follow in the same process: the reader goes first,
  // then the logger gets its profile's port back, and the variable and the directory are removed.
  ~LogMonitor() {
    log_.reset();
    silvang::DebugLogger().SetMonitorPortForTest(zqlog::LibraryProfile("Silvang", "", "").monitor_port);
    unsetenv("ZQ_DRIVE_ROOT");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // Waits until a line holding text has come after the mark; the log from there on.
  bool Logged(const std::string& text, size_t from) {
    // Datagrams arrive some time after the call that logged them, so this polls 500 times at 10
    // ms, about five seconds, before giving up. A line that is missing costs that whole time.
    for (int i = 0; i < 500; ++i) {
      if (log_->Has(text, from)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Take the mark before the call under test; otherwise its line may already lie behind the mark,
  // or an earlier call's line may be matched.
  size_t Mark() { return log_->Mark(); }
  std::string Since(size_t from) { return log_->Since(from); }

 private:
  std::string root_;
  std::unique_ptr<zq_test::DatagramLog> log_;
};

// One control goes through all the steps in order, and the steps build on each other: the state
// left by a set-up, a play or a stop decides what the next call answers. Moving or removing a step
// can change the answers after it.
TEST(SilvangLogLines, RefusedCallsLogTheirLines) {
  Env env;
  LogMonitor monitor;
  Control c;
  const uint32_t loopback = *zq::net::ParseIp("127.0.0.1");
  // A port nobody listens on for the hole requests of the network source.
  zq::net::Socket spare = zq::net::Socket::Udp();
  // The socket stays open to the end of the test, which keeps the port reserved; nothing reads
  // from it.
  ASSERT_TRUE(spare.Bind(loopback, 0));
  const int32_t port = spare.LocalEndpoint()->port;
  const std::string video = VideoRecordText("H264", 352, 288);
  const uint8_t packet[24] = {};
  const uint8_t info[16] = {};
  using Answer = std::pair<silvang::HRESULT_, int32_t>;
  auto setup = [&] { return c.Call(5, {Variant::Bstr(video), Variant::I4(312), Variant::I4(0)}); };
  // Both addresses are loopback, so only the two ports vary between steps: 0 and 70000 lie just
  // outside and well outside 1-65535, and each has its own error value, -2 for the video port and
  // -3 for the server port.
  auto setVideoParameter = [&](int32_t videoPort, int32_t serverPort) {
    return c.Call(10, {Variant::UI4(loopback), Variant::I4(videoPort), Variant::UI4(loopback), Variant::I4(serverPort),
                       Variant::I4(0)});
  };
  struct Step {
    const char* what;
    std::function<Answer()> call;
    // The pair holds the call's HRESULT and the control's own result, which differ independently:
    // a stop succeeds as a call yet answers -1.
    Answer answer;
    const char* line;  // logged by the call; null: none looked for
  };
  // The stream id in the decoder's line is the same number twice, since hexadecimal fa000 is
  // 1024000; the padding blanks before it are part of the text looked for.
  const Step steps[] = {
      {"a name looked up",
       [&] {
         // Only the HRESULT is compared here; the looked-up address is checked through the log
         // line instead.
         return Answer{c.Call(40, {Variant::Bstr("127.0.0.1")}).first, 0};
       },
       {S_OK_COM, 0},
       "CKWPlayerAtl::GetHostByName 127.0.0.1-->127.0.0.1 ..."},
      {"set up", setup, {S_OK_COM, 0}, nullptr},
      {"video port 0",
       [&] { return setVideoParameter(0, port); },
       {S_FALSE_COM, -2},
       "Video port[0] must between 1-65535!"},
      {"server port 70000",
       [&] { return setVideoParameter(port, 70000); },
       {S_FALSE_COM, -3},
       "HeartBeat port[70000] must between 1-65535!"},
      {"stop closes the decoder",
       [&] { return c.Call(17); },
       {S_OK_COM, -1},
       "CMpeg4DecoderCtrl::CloseDecoder: stream id=0x   fa000, 1024000 not found!!!!!!"},
      {"network source", [&] { return setVideoParameter(port, port); }, {S_OK_COM, 0}, nullptr},
      {"play before a set-up",
       [&] { return c.Call(9); },
       {S_FALSE_COM, -2},
       "Before Play Video Please SetupDecode first!"},
      {"set up again", setup, {S_OK_COM, 0}, nullptr},
      {"play the network source", [&] { return c.Call(9); }, {S_OK_COM, -4}, nullptr},
      {"a frame pushed into a network source",
       [&] {
         // The zeroed buffers are never meant to be decoded: the refusal depends on the source
         // being a network one.
         return c.Call(6, {Variant::Bytes(packet, 24), Variant::I4(24), Variant::Bytes(info, 16), Variant::I4(16)});
       },
       {S_FALSE_COM, -1},
       "not input stream type,you can not input stream by call InputVideoStream!"},
      {"a packet pushed into a network source",
       [&] {
         return c.Call(8, {Variant::Bytes(packet, 24), Variant::I4(24)});
       },
       {S_FALSE_COM, -1},
       "not input stream type,you can not input stream by call InputStream!"},
      {"border drawing takes the page's value", [&] { return c.Call(30, {Variant::I4(5)}); }, {S_OK_COM, 5}, nullptr},
      {"stop", [&] { return c.Call(17); }, {S_OK_COM, -1}, nullptr},
      {"set up for a bound port", setup, {S_OK_COM, 0}, nullptr},
      {"play the bound port", [&] { return c.Call(9); }, {S_OK_COM, -4}, nullptr},
      {"the port while it receives (bound: 1)",
       [&] {
         const Answer a = c.Call(25);
         // The bound port differs from run to run, so any positive value becomes 1 for the
         // comparison, while zero or a negative value is kept and shows up in the failure.
         return Answer{a.first, a.second > 0 ? 1 : a.second};
       },
       {S_FALSE_COM, 1},
       "CKWPlayerAtl::GetBindPort Befor GetBindPort,Stop Play Video First!"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const size_t mark = monitor.Mark();
    // A mismatch is recorded without ending the test, so the remaining steps still run and the
    // trace names the one that failed.
    EXPECT_EQ(s.call(), s.answer);
    if (s.line) {
      EXPECT_TRUE(monitor.Logged(s.line, mark)) << monitor.Since(mark);
    }
  }
  // The last steps leave the control playing on its bound port, so it is stopped before the
  // objects go.
  c.Call(17);
}

// A recording server that moves on to the next file, then cannot: the
// session logs the good answer as the server's other messages, the next
// file's stream in its own words, and the failed answer as "return null".
TEST(SilvangLogLines, NextFileAnswersOfTheRecordingServer) {
  using namespace zqcommon;
  Env env;
  LogMonitor monitor;
  Control c;
  // Zero-initialised, so every field not set here is 0; the tests vary the width alone to make two
  // records differ.
  auto record = [](int width) {
    OLD_VIDEO_STREAM_PARAM v{};
    std::strcpy(v.codec, "H264");
    v.width = width;
    v.height = 288;
    v.framerate = 25;
    return v;
  };
  // Answers the play request with three messages carrying the same sequence number: the play
  // answer for 352-wide video, a good next-file answer, and a failed one.
  ScriptedVssServer server([&](zq::net::Socket& s, uint32_t seq) {
    s.SendAll(ScriptedVssServer::PlayAck(seq, record(352), nullptr).b, kVssMsgSize);
    VSS_CTRL_MSG next = ScriptedVssServer::Ack(RTSP_MSG_PLAYNEXTFILE_ACK, seq);
    // The next file is 176 wide against 352 before, so the session has a changed video parameter
    // to report.
    const OLD_VIDEO_STREAM_PARAM other = record(176);
    std::memcpy(next.b + vss::kNextVideo, &other, sizeof other);
    VssPut32(next, vss::kNextVideoOnly, 1);
    VssPut32(next, vss::kNextLength, 10);
    s.SendAll(next.b, kVssMsgSize);
    // Reuses the message just sent and changes only its result, so the 404 alone separates the
    // failed answer from the good one.
    VssPut32(next, vss::kResult, 404);
    s.SendAll(next.b, kVssMsgSize);
    return true;
  });
  // Taken before the play call, since the session logs from its own thread and could write its
  // first lines before the call returns.
  const size_t mark = monitor.Mark();
  c.Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(server.port()), Variant::Bstr("admin"), Variant::Bstr("cam1"),
              Variant::Bstr("rec_0001.avi"), Variant::I4(1)});
  // Each line is sought from the same mark, so the loop proves that all four were logged but not
  // in which order.
  for (const char* line :
       {"ConnectVssServer::Thread Recv other msg msgtype=4624!",
        "ConnectVssServer::Thread Change Video Or Audio Param!",
        "ConnectVssServer::Thread RTSP_MSG_PLAYNEXTFILE_ACK return null!", "ConnectVssServer::Thread Exit while!"})
    EXPECT_TRUE(monitor.Logged(line, mark)) << line << "\n" << monitor.Since(mark);
  c.Call(17);
}

// With no device opened, the allocation returns null, and the log is to show numbered failures for
// tries 1 and 2 and none numbered 3.
TEST(SilvangLogLines, SoundBufferIsTriedThreeTimes) {
  Env env;
  LogMonitor monitor;
  Control c;  // starts the log
  // Marked after the control is made, so the log's start-up lines stay out of the search.
  const size_t mark = monitor.Mark();
  silvang::AudioRender out;  // never opened: every try fails
  const WAVEFORMATEX f = zqplayer::SoundFormat(8000, 16, 1);
  EXPECT_EQ(out.AllocDSoundBuffer(&f, 4000), nullptr);
  EXPECT_TRUE(monitor.Logged("AudioRender::AllocDSoundBuffer CreateSoundBuffer 1 return NULL", mark));
  EXPECT_TRUE(monitor.Logged("AudioRender::AllocDSoundBuffer CreateSoundBuffer 2 return NULL", mark));
  EXPECT_EQ(monitor.Since(mark).find("CreateSoundBuffer 3"), std::string::npos);
}

}  // namespace
