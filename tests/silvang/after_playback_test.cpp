// What a page does after a recording has played in the control: it sets up
// a live stream on a port the control binds and plays it, exactly as on a
// fresh control. The recordings end every way they can: a local file that
// ends, or is stopped by the page or on its bar, and a recording server's
// session that ends by itself. Pictures are counted as the page sees them.
// And a sound record the decoder cannot open, from the page or in a recording
// server's answer: refused at once, and nothing waits for it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/stream_param.h"
#include "common/vss_ctrl_msg.h"
#include "silvang/play_control.h"
#include "tests/silvang/avi_fixture.h"
#include "tests/silvang/live_page_fixture.h"
#include "tests/silvang/scripted_vss_server.h"

using namespace silvang;
using namespace silvang_test;
using namespace zqcommon;

namespace {

using AfterPlayback = LivePage;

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

// G.711 with more channels than FFmpeg takes, or any sound output plays.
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
  EXPECT_TRUE(Until([&] { return Seen("16:CKWPlayerAtl::SetupDecode(audio) Error -201") == 1; }))
      << ::testing::PrintToString(log_);
  EXPECT_LT(Took([&] { c_.Call(17); }), kPromptMs);
  EXPECT_LT(Took([&] { EXPECT_EQ(c_.Call(24, {Variant::Bstr("clip.avi")}), std::make_pair(S_OK_COM, 0)); }), kPromptMs);
  EXPECT_LT(Took([&] { c_.obj->Destroy(); }), kPromptMs);
}

}  // namespace
