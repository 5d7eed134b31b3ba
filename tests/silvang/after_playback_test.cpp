// What a page does after a recording has played in the control: it sets up
// a live stream on a port the control binds and plays it, exactly as on a
// fresh control. The recordings end every way they can: a local file that
// ends, or is stopped by the page or on its bar, and a recording server's
// session that ends by itself. Pictures are counted as the page sees them.
// And a sound record the decoder cannot open, from the page or in a recording
// server's answer: refused at once, and nothing waits for it. Last, threads
// that outlive Stop or Destroy: neither waits them out, nor do they touch
// what the page does next.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "common/stream_param.h"
#include "common/vss_ctrl_msg.h"
#include "devsim/stream/stream_packetizer.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "silvang/kw_player_atl.h"
#include "silvang/play_control.h"
#include "tests/common/test_clips.h"
#include "tests/silvang/avi_fixture.h"
#include "tests/silvang/dispatch_fixture.h"
#include "tests/silvang/scripted_vss_server.h"

using namespace silvang;
using namespace silvang_test;
using namespace zqcommon;

namespace {

constexpr int W = 352, H = 288;
const uint32_t kLoopback = *zq::net::ParseIp("127.0.0.1");

// A camera that sends its stream packets over UDP to a port, 25 pictures a second, until it goes.
class LiveSender {
 public:
  explicit LiveSender(const zq_test::Clip& clip) : clip_(clip) { socket_.Bind(kLoopback, 0); }
  ~LiveSender() { Stop(); }
  uint16_t port() const { return socket_.LocalEndpoint()->port; }
  void Start(uint16_t to) {
    thread_ = std::thread([this, to] {
      devsim::StreamPacketizer packetizer;
      for (uint32_t n = 0; !stop_; ++n) {
        const zq_test::EncodedFrame& f = clip_.frames[n % clip_.frames.size()];
        for (const auto& p : packetizer.Packetize(f.data.data(), f.data.size(), 0, f.key, 40 * n))
          socket_.SendTo(p.data(), p.size(), {kLoopback, to});
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  const zq_test::Clip& clip_;
  zq::net::Socket socket_ = zq::net::Socket::Udp();
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A recording server that plays one recording: it answers PLAY with the
// records given, then reports the recording's end.
class EndingServer {
 public:
  EndingServer(const OLD_VIDEO_STREAM_PARAM& video, const OLD_AUDIO_STREAM_PARAM* audio)
      : video_(video), audio_(audio ? *audio : OLD_AUDIO_STREAM_PARAM{}), sound_(audio != nullptr) {}
  uint16_t port() const { return server_.port(); }

 private:
  bool Play(zq::net::Socket& s, uint32_t seq) {
    s.SendAll(ScriptedVssServer::PlayAck(seq, video_, sound_ ? &audio_ : nullptr).b, kVssMsgSize);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    VSS_CTRL_MSG end = MakeVssMsg(kVssAnswer, RTSP_MSG_PLAYQUERY_ACK, seq, 100);
    VssPut32(end, vss::kQueryResult, kVssEnded);
    VssPut32(end, vss::kQueryState, 0);
    s.SendAll(end.b, kVssMsgSize);
    return true;
  }

  OLD_VIDEO_STREAM_PARAM video_;
  OLD_AUDIO_STREAM_PARAM audio_;
  bool sound_;
  ScriptedVssServer server_{[this](zq::net::Socket& s, uint32_t seq) { return Play(s, seq); }};  // last: goes first
};

OLD_VIDEO_STREAM_PARAM H264Record() {
  OLD_VIDEO_STREAM_PARAM v{};
  std::strcpy(v.codec, "H264");
  v.width = W;
  v.height = H;
  v.framerate = 25;
  return v;
}

class AfterPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ConnectPage(c_, sink_, &log_));
    ASSERT_TRUE(zq::CreateFolders(CKWPlayerAtl::UserDataFolder()));
  }
  bool Until(const std::function<bool()>& cond, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      c_.obj->PumpEvents();
      if (cond()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  int Seen(const std::string& event) const { return int(std::count(log_.begin(), log_.end(), "page:" + event)); }
  int32_t Status() { return c_.Call(28).second; }
  // The pictures the page reads back, told apart by their bytes.
  size_t DistinctPictures(size_t enough) {
    std::vector<uint8_t> buffer(W * H * 2);
    int32_t width = 0, height = 0;
    std::set<std::string> seen;
    Until(
        [&] {
          const int32_t len =
              c_.Call(43, {Variant::Bytes(buffer.data(), int32_t(buffer.size())), Variant::I4(int32_t(buffer.size())),
                           Variant::I4Ref(&width), Variant::I4Ref(&height)})
                  .second;
          if (len > 0) seen.emplace(reinterpret_cast<const char*>(buffer.data()), size_t(len));
          return seen.size() >= enough;
        },
        20000);
    return seen.size();
  }

  Env env_;
  Sink sink_;  // outlives the control, which holds it
  Control c_;
  std::vector<std::string> log_;
  zq_test::Clip clip_ = zq_test::EncodeVideo("libx264", W, H, 25, 25);
};

enum class Before { kNothing, kFileEnded, kFileStoppedByPage, kFileStoppedOnBar, kServerEnded };

struct PageOrder {
  const char* name;
  Before before;
  bool setVideoParameter;  // a network source on the bound port, else the bound port alone
};

void PrintTo(const PageOrder& k, std::ostream* os) { *os << k.name; }

class AfterPlaybackOrder : public AfterPlayback, public ::testing::WithParamInterface<PageOrder> {};

// SetupDecode, GetBindPort, (SetVideoParameter on that port,) Play: the
// answers of a fresh control, its events, and the camera's pictures.
TEST_P(AfterPlaybackOrder, ALiveStreamPlaysAsOnAFreshControl) {
  const PageOrder& k = GetParam();
  ClipSpec spec;
  spec.keyEvery = 10;
  spec.seconds = k.before == Before::kFileEnded ? 1 : 30;
  ASSERT_TRUE(WriteClip(CKWPlayerAtl::UserDataFolder() + "/clip.avi", spec));
  std::unique_ptr<EndingServer> server;
  switch (k.before) {
    case Before::kNothing:
      break;
    case Before::kFileEnded:
      ASSERT_EQ(c_.Call(24, {Variant::Bstr("clip.avi")}), std::make_pair(S_OK_COM, 0));
      ASSERT_TRUE(Until([&] { return Status() == 8; }));
      break;
    case Before::kFileStoppedByPage:
    case Before::kFileStoppedOnBar:
      ASSERT_EQ(c_.Call(24, {Variant::Bstr("clip.avi")}), std::make_pair(S_OK_COM, 0));
      ASSERT_TRUE(Until([&] { return Status() == 7; }));
      if (k.before == Before::kFileStoppedByPage)
        c_.Call(17);
      else
        c_.obj->ForwardWindowMessage(0x111, 9236, 0);
      ASSERT_TRUE(Until([&] { return Seen("14:Stop Play") == 1; }));
      break;
    case Before::kServerEnded:
      server = std::make_unique<EndingServer>(H264Record(), nullptr);
      c_.Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(server->port()), Variant::Bstr("admin"),
                   Variant::Bstr("cam1"), Variant::Bstr("rec_0001.avi"), Variant::I4(1)});
      ASSERT_TRUE(Until([&] { return Seen("9:ConnectVssServer::Thread Exit") == 1; }));
      break;
  }
  log_.clear();

  ASSERT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}),
            std::make_pair(S_OK_COM, 0));
  const auto [bindHr, port] = c_.Call(25);
  ASSERT_EQ(bindHr, S_OK_COM);
  ASSERT_GT(port, 0);
  LiveSender camera(clip_);
  if (k.setVideoParameter) {
    ASSERT_EQ(c_.Call(10, {Variant::UI4(0), Variant::I4(port), Variant::UI4(kLoopback), Variant::I4(camera.port()),
                           Variant::I4(0)}),
              std::make_pair(S_OK_COM, 0));
  }
  EXPECT_EQ(c_.Call(9), std::make_pair(S_OK_COM, -4));  // video only
  camera.Start(uint16_t(port));
  EXPECT_TRUE(Until([&] { return Seen("5:SetVideo Param OK") == 1 && Seen("3:Start Play Video") == 1; }))
      << ::testing::PrintToString(log_);
  EXPECT_GE(DistinctPictures(15), 15u);
  if (k.setVideoParameter) {
    EXPECT_EQ(Status(), 7);
  }
  c_.Call(17);
}

INSTANTIATE_TEST_SUITE_P(Page, AfterPlaybackOrder,
                         ::testing::Values(PageOrder{"Fresh", Before::kNothing, true},
                                           PageOrder{"FreshBoundPort", Before::kNothing, false},
                                           PageOrder{"FileEnded", Before::kFileEnded, true},
                                           PageOrder{"FileStoppedByThePage", Before::kFileStoppedByPage, false},
                                           PageOrder{"FileStoppedOnItsBar", Before::kFileStoppedOnBar, true},
                                           PageOrder{"ServerEnded", Before::kServerEnded, false},
                                           PageOrder{"ServerEndedNetwork", Before::kServerEnded, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Milliseconds a call takes.
long long Took(const std::function<void()>& call) {
  const auto t0 = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// G.711 with more channels than FFmpeg takes.
OLD_AUDIO_STREAM_PARAM UnopenableAudio() {
  OLD_AUDIO_STREAM_PARAM a{};
  std::strcpy(a.codec, "G711");
  a.samplerate = 8000;
  a.bitspersample = 16;
  a.channels = 1000;
  return a;
}

// Well within the decoder lock's bounded waits, far below a wait for an open that never comes.
constexpr long long kPromptMs = 8000;

TEST_F(AfterPlayback, TheDecoderRefusesASoundRecordItCannotOpenAtOnce) {
  const Variant bad = Variant::Bstr(RecordText(UnopenableAudio()));  // the older record, as servers send it
  std::pair<HRESULT_, int32_t> refused;
  EXPECT_LT(Took([&] {
              refused = c_.Call(5, {bad, Variant::I4(sizeof(OLD_AUDIO_STREAM_PARAM)), Variant::I4(1)});
            }),
            kPromptMs);
  EXPECT_EQ(refused.first, S_FALSE_COM);
  EXPECT_LT(refused.second, 0);
  // The page's next records are taken: video and sound both set up.
  EXPECT_EQ(c_.Call(5, {Variant::Bstr(AudioRecordText()), Variant::I4(52), Variant::I4(1)}),
            std::make_pair(S_OK_COM, 0));
  EXPECT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}),
            std::make_pair(S_OK_COM, 0));
  EXPECT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
  c_.Call(17);
}

// The server's PLAY answer carries the record: while the session sets it up the
// page sets up, stops, plays a file and goes, each promptly; the page is told.
TEST_F(AfterPlayback, ARecordingServersSoundRecordTheDecoderCannotOpenHoldsNothing) {
  ClipSpec spec;
  spec.seconds = 30;
  ASSERT_TRUE(WriteClip(CKWPlayerAtl::UserDataFolder() + "/clip.avi", spec));
  const OLD_AUDIO_STREAM_PARAM audio = UnopenableAudio();
  EndingServer server(H264Record(), &audio);
  c_.Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(server.port()), Variant::Bstr("admin"), Variant::Bstr("cam1"),
               Variant::Bstr("rec_0001.avi"), Variant::I4(1)});
  // The session has the answer once its bar shows the recording's length.
  ASSERT_TRUE(Until([&] { return c_.obj->PlayBar() && c_.obj->PlayBar()->Total() == 10; }));
  EXPECT_LT(Took([&] { c_.Call(5, {Variant::Bstr(AudioRecordText()), Variant::I4(52), Variant::I4(1)}); }), kPromptMs);
  EXPECT_TRUE(Until([&] { return Seen("16:CKWPlayerAtl::SetupDecode(audio) Error -102") == 1; }))
      << ::testing::PrintToString(log_);
  EXPECT_LT(Took([&] { c_.Call(17); }), kPromptMs);
  EXPECT_LT(Took([&] { EXPECT_EQ(c_.Call(24, {Variant::Bstr("clip.avi")}), std::make_pair(S_OK_COM, 0)); }), kPromptMs);
  EXPECT_LT(Took([&] { c_.obj->Destroy(); }), kPromptMs);
}

// The receiver connects over TCP to a server whose queue of connections is
// full, so the connect waits out its time-out, and a recording server's
// session waits for that receiver to stop.
class BehindAConnectingReceiver : public AfterPlayback {
 protected:
  void SetUp() override {
    AfterPlayback::SetUp();
    ASSERT_TRUE(full_.Bind(kLoopback, 0) && full_.Listen(0));
    const uint16_t port = full_.LocalEndpoint()->port;
    ASSERT_TRUE(queued_.Connect({kLoopback, port}, 2000));  // fills the queue: further connects hang
    c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
    ASSERT_EQ(c_.Call(41, {Variant::I4(1)}), std::make_pair(S_OK_COM, 0));
    ASSERT_EQ(
        c_.Call(10, {Variant::UI4(0), Variant::I4(5000), Variant::UI4(kLoopback), Variant::I4(port), Variant::I4(0)}),
        std::make_pair(S_OK_COM, 0));
    ASSERT_EQ(c_.Call(9).first, S_OK_COM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c_.Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(port), Variant::Bstr("admin"), Variant::Bstr("cam1"),
                 Variant::Bstr("rec_0001.avi"), Variant::I4(1)});
    ASSERT_TRUE(Until([] { return ThreadsNamed("ConnectVssServe") == 1; }));
  }
  static bool AllEnded() {
    return ThreadsNamed("RTPRecvThread") + ThreadsNamed("ConnectVssServe") + ThreadsNamed("SilvangRelease") == 0;
  }

  zq::net::Socket full_ = zq::net::Socket::Tcp(), queued_ = zq::net::Socket::Tcp();
};

// Destroy comes back while both are still at it; they end by themselves
// afterwards and take the control along.
TEST_F(BehindAConnectingReceiver, DestroyWaitsForNeither) {
  c_.obj->Destroy();
  EXPECT_EQ(ThreadsNamed("RTPRecvThread"), 1);
  EXPECT_EQ(ThreadsNamed("ConnectVssServe"), 1);
  EXPECT_TRUE(Until(AllEnded));
}

// Stop gives up on the session after its bounded waits; when the session ends
// at last the page does not hear of it, and a live stream plays as before.
TEST_F(BehindAConnectingReceiver, ASessionThatOutlivesStopIsNotHeardFromAgain) {
  c_.Call(17);
  EXPECT_EQ(ThreadsNamed("ConnectVssServe"), 1);
  log_.clear();
  ASSERT_TRUE(Until(AllEnded));
  c_.obj->PumpEvents();
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const std::string& e) { return e.rfind("page:9:", 0) == 0; }),
            0);
  ASSERT_EQ(c_.Call(41, {Variant::I4(0)}), std::make_pair(S_OK_COM, 0));
  ASSERT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}),
            std::make_pair(S_OK_COM, 0));
  const auto [bindHr, port] = c_.Call(25);
  ASSERT_EQ(bindHr, S_OK_COM);
  EXPECT_EQ(c_.Call(9), std::make_pair(S_OK_COM, -4));
  LiveSender camera(clip_);
  camera.Start(uint16_t(port));
  EXPECT_GE(DistinctPictures(15), 15u);
  c_.Call(17);
}

}  // namespace
