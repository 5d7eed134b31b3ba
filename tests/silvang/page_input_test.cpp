// What the page is shown of the video that comes in, through the control's
// dispatch, each picture carrying its number: the first key frame of every
// session (pushed, over UDP, over TCP, from a recording server) is decoded and
// its group shown; a burst of pushed frames that overflows the input shows no
// broken picture; a TCP server that drops each connection after a frame is not
// hammered; and a recording under the page's name never follows a link
// swapped in at that name.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/vss_ctrl_msg.h"
#include "devsim/stream/stream_packetizer.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "silvang/decoder_common.h"
#include "silvang/kw_player_atl.h"
#include "tests/common/index_clip.h"
#include "tests/common/test_clips.h"
#include "tests/silvang/dispatch_fixture.h"
#include "tests/silvang/scripted_vss_server.h"

using namespace silvang;
using namespace silvang_test;

namespace {

constexpr int W = zq_test::kIndexWidth, H = zq_test::kIndexHeight;
constexpr int kGop = 25;
constexpr int kSessionFrames = 100;  // what a source has for one session
const uint32_t kLoopback = *zq::net::ParseIp("127.0.0.1");
const std::vector<uint8_t> kSound(320, 0xD5);  // 40 ms of G.711 silence

struct Codec {
  const char* name;     // in the stream record
  const char* encoder;  // makes the clip
  const char* decoder;  // decodes it directly, to compare
};
const Codec kH264{"H264", "libx264", "h264"}, kMpeg4{"MP4V-ES", "mpeg4", "mpeg4"};

zq_test::Clip NumberedClip(const Codec& codec, int frames) {
  zq_test::VideoClipSpec spec;
  spec.encoder = codec.encoder;
  spec.width = W;
  spec.height = H;
  spec.frames = frames;
  spec.gop = kGop;
  if (codec.encoder == std::string("libx264")) spec.crf = "18";
  spec.draw = zq_test::DrawPictureNumber;
  return zq_test::EncodeVideo(spec);
}

// Sends frames [first, first + count) of a clip with a sound frame each, 25 a
// second, as stream packets; stops early when send fails or stop is set.
void SendFrames(const zq_test::Clip& clip, int first, int count, const std::atomic<bool>& stop,
                const std::function<bool(const std::vector<uint8_t>&)>& send) {
  devsim::StreamPacketizer packetizer;
  for (int n = first; n < first + count && n < int(clip.frames.size()) && !stop; ++n) {
    const zq_test::EncodedFrame& f = clip.frames[size_t(n)];
    const uint32_t stamp = 1000 + 40 * uint32_t(n - first);
    for (const auto& p : packetizer.Packetize(f.data.data(), f.data.size(), 0, f.key, stamp))
      if (!send(p)) return;
    for (const auto& p : packetizer.Packetize(kSound.data(), kSound.size(), 1, false, stamp))
      if (!send(p)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// A camera's or recording server's stream over UDP: once armed, it answers the
// next hole request by sending a session's frames to where the request came from.
class UdpSource {
 public:
  explicit UdpSource(const zq_test::Clip& clip) : clip_(clip) {
    socket_.Bind(kLoopback, 0);
    thread_ = std::thread([this] { Run(); });
  }
  ~UdpSource() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return socket_.LocalEndpoint()->port; }
  // Before the session starts: what an earlier session asked is dropped, and its stream ends.
  void Arm(int first) {
    first_ = first;
    arming_ = true;
    while (arming_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  void Run() {
    uint8_t buf[2048];
    bool armed = false;
    while (!stop_) {
      if (arming_) {
        zq::net::Endpoint ignored{};
        while (socket_.RecvFrom(buf, sizeof buf, &ignored, 0) > 0) {
        }
        armed = true;
        arming_ = false;
      }
      zq::net::Endpoint from{};
      const int n = socket_.RecvFrom(buf, sizeof buf, &from, 20);
      // A camera's hole request (56 bytes) or a recording server's (one of its 528-byte messages).
      const bool hole = (n == 56 || n == int(zqcommon::kVssMsgSize)) &&
                        strncasecmp(reinterpret_cast<const char*>(buf), "axoq", 4) == 0;
      if (!hole || !armed) continue;
      armed = false;
      SendFrames(clip_, first_, kSessionFrames, stop_, [&](const std::vector<uint8_t>& p) {
        socket_.SendTo(p.data(), p.size(), from);
        return !arming_;
      });
    }
  }

  const zq_test::Clip& clip_;
  zq::net::Socket socket_ = zq::net::Socket::Udp();
  std::atomic<int> first_{0};
  std::atomic<bool> arming_{false}, stop_{false};
  std::thread thread_;
};

// A camera's stream over TCP: every connection gets `perConnection` frames
// from the armed first one, and is then closed. It notes when each came.
class TcpSource {
 public:
  TcpSource(const zq_test::Clip& clip, int perConnection) : clip_(clip), perConnection_(perConnection) {
    if (listener_.Bind(kLoopback, 0) && listener_.Listen()) thread_ = std::thread([this] { Run(); });
  }
  ~TcpSource() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return listener_.LocalEndpoint()->port; }
  void Arm(int first) { first_ = first; }
  std::vector<std::chrono::steady_clock::time_point> Connections() {
    std::lock_guard<std::mutex> g(m_);
    return connections_;
  }

 private:
  void Run() {
    while (!stop_) {
      zq::net::Socket s = listener_.Accept(50);
      if (!s.valid()) continue;
      {
        std::lock_guard<std::mutex> g(m_);
        connections_.push_back(std::chrono::steady_clock::now());
      }
      uint8_t head[12];
      if (!s.RecvAll(head, sizeof head, 5000)) continue;
      SendFrames(clip_, first_, perConnection_, stop_,
                 [&](const std::vector<uint8_t>& p) { return s.SendAll(devsim::TcpMessage(p).data(), 12 + p.size()); });
      s.ShutdownBoth();
    }
  }

  const zq_test::Clip& clip_;
  const int perConnection_;
  zq::net::Socket listener_ = zq::net::Socket::Tcp();
  std::atomic<int> first_{0};
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::chrono::steady_clock::time_point> connections_;
  std::thread thread_;
};

// A recording server whose recordings are the sessions' frames, over the UDP source.
class RecordingServer {
 public:
  explicit RecordingServer(uint16_t streamPort)
      : server_([this](zq::net::Socket& s, uint32_t seq) { return Answer(s, seq); }, streamPort) {}
  uint16_t port() const { return server_.port(); }

 private:
  // A file's PLAY or a device recording's DVR_PLAY, each answered as its own kind.
  bool Answer(zq::net::Socket& s, uint32_t seq) {
    const uint32_t kind = server_.PlayType() == zqcommon::RTSP_MSG_DVR_PLAY ? zqcommon::RTSP_MSG_DVR_PLAY_ACK
                                                                            : zqcommon::RTSP_MSG_PLAY_ACK;
    s.SendAll(ScriptedVssServer::CameraPlayAck(seq, W, H, "G711", kind).b, zqcommon::kVssMsgSize);
    return true;
  }
  ScriptedVssServer server_;
};

// A window that tells the numbers it was shown, and the pictures that were not
// the clip's own: each shown picture is compared with a bare libavcodec decode.
class CheckedSurface : public zq_test::IndexSurface {
 public:
  CheckedSurface(const zq_test::Clip& clip, const Codec& codec) : want_(zq_test::DecodeDirect(codec.decoder, clip)) {}
  void Present(const uint8_t* bgra, int width, int height, int stride) override {
    IndexSurface::Present(bgra, width, height, stride);
    const uint8_t* row = bgra + size_t(height / 2) * stride;
    const int number = zq_test::ReadPictureNumber([&](int x) { return row[x * 4 + 1]; });
    if (number < 0 || width != W || height != H) return;
    // Grey pictures: green is the brightness, as BT.601 studio range maps it.
    int off = 0;
    const bool known = size_t(number) < want_.size();
    for (int y = 0; known && y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double g = std::clamp((want_[size_t(number)].y[size_t(y) * W + x] - 16) * 255.0 / 219.0, 0.0, 255.0);
        off += std::fabs(bgra[size_t(y) * stride + size_t(x) * 4 + 1] - g) > 48;
      }
    if (!known || off > W * H / 100) {
      std::lock_guard<std::mutex> g(m_);
      broken_.push_back(number);
    }
  }
  std::vector<int> Broken() {
    std::lock_guard<std::mutex> g(m_);
    return broken_;
  }

 private:
  const std::vector<zq_test::Picture> want_;
  std::mutex m_;
  std::vector<int> broken_;
};

// kTcpChosenBefore plays over TCP without the page choosing it again; kServer
// plays a recording server's file, kDevice a device recording through that server.
enum class Source { kPushed, kUdp, kTcp, kTcpChosenBefore, kServer, kDevice };
struct SourceCase {
  const char* name;
  Source source;
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class PageInput : public ::testing::Test {
 protected:
  explicit PageInput(const Codec& codec = kH264) : codec_(codec) {}
  void SetUp() override {
    ASSERT_TRUE(ConnectPage(c_, sink_, &log_));
    ASSERT_TRUE(zq::CreateFolders(CKWPlayerAtl::UserDataFolder()));
  }
  void TearDown() override { c_.Call(17); }  // before the sources go

  void SetUpStream() {
    ASSERT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText(codec_.name, W, H)), Variant::I4(312), Variant::I4(0)}),
              std::make_pair(S_OK_COM, 0));
    ASSERT_EQ(c_.Call(5, {Variant::Bstr(AudioRecordText()), Variant::I4(52), Variant::I4(1)}),
              std::make_pair(S_OK_COM, 0));
  }
  // The page pushes frame n (and its sound) as a page does.
  void Push(const zq_test::Clip& clip, int n, int first) {
    const zq_test::EncodedFrame& f = clip.frames[size_t(n) % clip.frames.size()];
    const FRAME_EXTRA_INFO info{f.key ? 1 : 0, 0, 1000.0 + 40.0 * (n - first)};
    c_.Call(6, {Variant::Bytes(f.data.data(), int32_t(f.data.size())), Variant::I4(int32_t(f.data.size())),
                Variant::Bytes(&info, sizeof info), Variant::I4(sizeof info)});
    c_.Call(7, {Variant::Bytes(kSound.data(), int32_t(kSound.size())), Variant::I4(int32_t(kSound.size())),
                Variant::Bytes(&info, sizeof info), Variant::I4(sizeof info)});
  }

  // Begins a session of the source at frame `first` at once after Stop, with
  // the sound on; a pushed session's page pushes a frame at each `pass`.
  void BeginSession(Source source, int first, std::function<void()>* pass) {
    switch (source) {
      case Source::kPushed:
        ASSERT_NO_FATAL_FAILURE(SetUpStream());
        ASSERT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
        *pass = [this, first, next = first]() mutable {
          if (next < first + kSessionFrames) Push(clip_, next++, first);
        };
        (*pass)();
        break;
      case Source::kUdp: {
        ASSERT_NO_FATAL_FAILURE(SetUpStream());
        const int32_t port = c_.Call(25).second;
        ASSERT_EQ(c_.Call(10, {Variant::UI4(0), Variant::I4(port), Variant::UI4(kLoopback), Variant::I4(udp_.port()),
                               Variant::I4(1)}),
                  std::make_pair(S_OK_COM, 0));
        udp_.Arm(first);
        ASSERT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
        break;
      }
      case Source::kTcp:
      case Source::kTcpChosenBefore:
        ASSERT_NO_FATAL_FAILURE(SetUpStream());
        if (source == Source::kTcp) {
          ASSERT_EQ(c_.Call(41, {Variant::I4(1)}).second, 0);
        }
        ASSERT_EQ(c_.Call(10, {Variant::UI4(0), Variant::I4(5000), Variant::UI4(kLoopback), Variant::I4(tcp_.port()),
                               Variant::I4(1)}),
                  std::make_pair(S_OK_COM, 0));
        tcp_.Arm(first);
        ASSERT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
        break;
      case Source::kServer:
      case Source::kDevice:
        udp_.Arm(first);
        c_.Call(27,
                {Variant::Bstr("127.0.0.1"), Variant::I4(vss_.port()), Variant::Bstr("admin"), Variant::Bstr("cam1"),
                 Variant::Bstr("rec_0001.avi"), Variant::I4(source == Source::kServer ? 1 : 3)});
        break;
    }
    c_.Call(12, {Variant::I4(1)});  // sound on
  }
  // The numbers of the session's pictures shown since `shownBefore`, once a
  // picture of its second group is shown (or after 30 s).
  std::vector<int> ShownOfSession(int first, size_t shownBefore, const std::function<void()>& pass) {
    auto shownThisSession = [&] {
      std::vector<int> numbers;
      const std::vector<int> shown = window_->Shown();
      for (size_t k = shownBefore; k < shown.size(); ++k)
        if (shown[k] >= first && shown[k] < first + kSessionFrames) numbers.push_back(shown[k]);
      return numbers;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      c_.obj->PumpEvents();
      const std::vector<int> numbers = shownThisSession();
      if (!numbers.empty() && numbers.back() >= first + kGop) break;
      if (pass) pass();
      std::this_thread::sleep_for(std::chrono::milliseconds(pass ? 40 : 5));
    }
    return shownThisSession();
  }

  const Codec codec_;
  Env env_;
  Sink sink_;  // outlives the control, which holds it
  std::vector<std::string> log_;
  const zq_test::Clip clip_ = NumberedClip(codec_, 2 * kSessionFrames);
  std::shared_ptr<CheckedSurface> window_ = std::make_shared<CheckedSurface>(clip_, codec_);
  UdpSource udp_{clip_};
  TcpSource tcp_{clip_, kSessionFrames};
  RecordingServer vss_{udp_.port()};
  Control c_{window_};  // last: goes first
};

class FirstKeyFrame : public PageInput, public ::testing::WithParamInterface<SourceCase> {};

// Two sessions of one control, each begun at once after Stop (SetupDecode,
// Play and the first frame), with the sound on: each session's first frame, a
// key frame, is decoded, so its pictures are shown from the first group on,
// and they are the clip's own.
TEST_P(FirstKeyFrame, OfEverySessionIsDecodedAndItsGroupShown) {
  const Source source = GetParam().source;
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    const int first = session * kSessionFrames;
    ASSERT_TRUE(clip_.frames[size_t(first)].key);
    if (session > 0) c_.Call(17);
    const size_t shownBefore = window_->ShownCount();
    std::function<void()> pass;
    ASSERT_NO_FATAL_FAILURE(BeginSession(source, first, &pass));
    const std::vector<int> numbers = ShownOfSession(first, shownBefore, pass);
    ASSERT_FALSE(numbers.empty()) << "nothing shown";
    // Loading ends with a few pictures decoded and shows the newest of them:
    // one of the first key frame's group, which the others need.
    EXPECT_GE(numbers.front(), first);
    EXPECT_LT(numbers.front(), first + kGop) << "the first key frame was lost: " << testing::PrintToString(numbers);
    EXPECT_GE(numbers.back(), first + kGop);
  }
  EXPECT_EQ(testing::PrintToString(window_->Broken()), "{}");
}

INSTANTIATE_TEST_SUITE_P(Sources, FirstKeyFrame,
                         ::testing::Values(SourceCase{"pushed", Source::kPushed}, SourceCase{"udp", Source::kUdp},
                                           SourceCase{"tcp", Source::kTcp},
                                           SourceCase{"server_playback", Source::kServer},
                                           SourceCase{"device_recording", Source::kDevice}),
                         [](const auto& info) { return std::string(info.param.name); });

// The page chose TCP for its live streams: a recording server's file and a
// device recording played on that control still come over UDP and are shown,
// and the next live play comes over TCP again without the page choosing it anew.
TEST_F(PageInput, RecordingsComeOverUdpBetweenLiveStreamsOverTcp) {
  const Source sessions[] = {Source::kTcp, Source::kServer, Source::kDevice, Source::kTcpChosenBefore};
  for (int session = 0; session < 4; ++session) {
    SCOPED_TRACE(session);
    const int first = (session % 2) * kSessionFrames;
    if (session > 0) c_.Call(17);
    const size_t shownBefore = window_->ShownCount(), connectionsBefore = tcp_.Connections().size();
    std::function<void()> pass;
    ASSERT_NO_FATAL_FAILURE(BeginSession(sessions[session], first, &pass));
    const std::vector<int> numbers = ShownOfSession(first, shownBefore, pass);
    ASSERT_FALSE(numbers.empty()) << "nothing shown";
    EXPECT_GE(numbers.back(), first + kGop);
    const bool live = sessions[session] == Source::kTcp || sessions[session] == Source::kTcpChosenBefore;
    EXPECT_EQ(tcp_.Connections().size() > connectionsBefore, live);
  }
  EXPECT_EQ(testing::PrintToString(window_->Broken()), "{}");
}

class Burst : public PageInput, public ::testing::WithParamInterface<Codec> {
 protected:
  Burst() : PageInput(GetParam()) {}
};

// The page pushes its frames as they come, then a second and a half of them
// at once, more than the input holds, then on as they come: the frames after
// one the full input dropped are dropped too up to the next key frame, so
// every picture shown is the clip's own, in order, and the pictures go on to
// the clip's last group.
TEST_P(Burst, ThatOverflowsTheInputShowsNoBrokenPicture) {
  ASSERT_NO_FATAL_FAILURE(SetUpStream());
  ASSERT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
  const int frames = int(clip_.frames.size()), burst = 40 + kGop / 2;
  int n = 0, burstFrom = -1;
  auto shown = [&] { return window_->Shown(); };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end && (shown().empty() || shown().back() < frames - kGop)) {
    c_.obj->PumpEvents();
    // Playing first: the burst comes while the decoder is in the middle of a group.
    if (burstFrom < 0 && !shown().empty() && n % kGop == kGop / 2) {
      burstFrom = n;
      for (const int until = n + burst; n < until;) Push(clip_, n++, 0);
    }
    if (n < frames) Push(clip_, n++, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  const std::vector<int> seen = shown();
  ASSERT_GE(burstFrom, 0);
  ASSERT_FALSE(seen.empty());
  EXPECT_GE(seen.back(), frames - kGop) << testing::PrintToString(seen);
  EXPECT_LT(std::count_if(seen.begin(), seen.end(), [&](int k) { return k >= burstFrom; }), frames - burstFrom)
      << "nothing was dropped: no burst";
  EXPECT_EQ(testing::PrintToString(window_->Broken()), "{}") << testing::PrintToString(seen);
  for (size_t k = 1; k < seen.size(); ++k) EXPECT_GT(seen[k], seen[k - 1]) << testing::PrintToString(seen);
}

INSTANTIATE_TEST_SUITE_P(Codecs, Burst, ::testing::Values(kH264, kMpeg4),
                         [](const auto& info) { return std::string(info.param.encoder); });

// A TCP server that closes every connection after one frame: the control
// connects again at most once a second, not at once.
TEST_F(PageInput, ATcpServerThatClosesAfterOneFrameIsAskedAtMostOnceASecond) {
  const zq_test::Clip big = zq_test::EncodeVideo("libx264", 352, 288, 1, 1);  // one frame, several packets
  TcpSource oneFrame(big, 1);
  ASSERT_NO_FATAL_FAILURE(SetUpStream());
  ASSERT_EQ(c_.Call(41, {Variant::I4(1)}).second, 0);
  ASSERT_EQ(c_.Call(10, {Variant::UI4(0), Variant::I4(5000), Variant::UI4(kLoopback), Variant::I4(oneFrame.port()),
                         Variant::I4(1)}),
            std::make_pair(S_OK_COM, 0));
  ASSERT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
  ASSERT_TRUE(c_.PumpUntil([&] { return oneFrame.Connections().size() >= 3; }, 60000));
  c_.Call(17);  // the control ends before the server it reads
  const auto at = oneFrame.Connections();
  for (size_t k = 1; k < at.size(); ++k)
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(at[k] - at[k - 1]).count(), 900) << k;
}

// While something swaps a link to a file outside the data folder in and out at
// the page's recording name, the page records under that name again and again:
// the file outside is never written.
TEST_F(PageInput, ARecordingNeverFollowsALinkSwappedInAtItsName) {
  ASSERT_NO_FATAL_FAILURE(SetUpStream());
  ASSERT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
  const std::string folder = CKWPlayerAtl::UserDataFolder(), name = folder + "/race.avi";
  const std::string outside = env_.folder + "/outside.avi", link = folder + "/.link", plain = folder + "/.plain";
  ASSERT_TRUE(zq::WriteFileAtomically(outside, "kept"));
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int n = 0; !stop; ++n) {
      if (n % 2 == 0) {
        ::unlink(link.c_str());
        if (::symlink(outside.c_str(), link.c_str()) == 0) std::rename(link.c_str(), name.c_str());
      } else {
        std::FILE* f = std::fopen(plain.c_str(), "w");
        if (f) std::fclose(f);
        std::rename(plain.c_str(), name.c_str());
      }
    }
  });
  int recorded = 0;
  for (int round = 0; round < 300; ++round) {
    if (c_.Call(33, {Variant::Bstr("race.avi")}) == std::make_pair(S_OK_COM, 0)) ++recorded;
    c_.Call(34);
  }
  stop = true;
  swapper.join();
  std::string back;
  ASSERT_TRUE(zq::ReadWholeFile(outside, &back));
  EXPECT_TRUE(back == "kept") << "written: " << back.size() << " bytes";
  EXPECT_GT(recorded, 0);  // the race was run: some rounds found the plain file
}

}  // namespace
