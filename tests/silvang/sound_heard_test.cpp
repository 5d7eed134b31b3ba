// What a page's listener hears from the control while a camera's live stream
// runs, stops, pauses, drops its connection or starts again, and while the
// page stops and plays, turns the sound off and on and changes the volume.
// Every 40 ms sound frame of the camera is one mu-law code, so each frame
// heard is named (tests/common/heard_frames.h): every frame plays once, in
// order; after a cut the sound starts again at the newest frames; after the
// stream ends or pauses nothing but silence follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/stream_pack.h"
#include "devsim/stream/stream_packetizer.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "silvang/com/player_object.h"
#include "silvang/kw_player_atl.h"
#include "silvang/read_file_thread.h"
#include "tests/common/heard_frames.h"
#include "tests/common/index_clip.h"
#include "tests/common/slow_build.h"
#include "tests/common/test_clips.h"
#include "tests/silvang/dispatch_fixture.h"
#include "tests/silvang/scripted_vss_server.h"

using namespace silvang;
using namespace silvang_test;
using zq_test::HeardPiece;

namespace {

constexpr int W = 352, H = 288;
constexpr int kFrameSamples = 320;                               // 40 ms at 8 kHz
constexpr size_t kCutSilence = 2000;                             // samples of silence that tell a cut: a quarter second
constexpr size_t kPause = 4000;                                  // half a second of silence: the sound stopped
constexpr long kSlowBuildEndLoss = zq_test::kSlowBuild ? 5 : 0;  // last frames a slow build may drop late
const uint32_t kLoopback = *zq::net::ParseIp("127.0.0.1");
const std::vector<int> kVolumes = {80, 100, 50};

// A camera of the platform: one picture and one sound frame every 40 ms, over
// UDP to a port or over the TCP connection the control opens. Frames are
// numbered from 0 for the whole test; the stream's own numbering and time
// stamps start again when the camera restarts.
class Camera {
 public:
  Camera(const zq_test::Clip& clip, const zq_test::FrameCodes& codes) : clip_(clip), codes_(codes) {
    udp_.Bind(kLoopback, 0);
    thread_ = std::thread([this] { Run(); });
  }
  ~Camera() {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  uint16_t UdpPort() const { return udp_.LocalEndpoint()->port; }
  void SendToUdp(uint16_t port) {
    std::lock_guard<std::mutex> g(m_);
    udpTarget_ = port;
  }
  uint16_t ListenTcp() {
    std::lock_guard<std::mutex> g(m_);
    listener_ = zq::net::Socket::Tcp();
    listener_.Bind(kLoopback, 0);
    listener_.Listen();
    return listener_.LocalEndpoint()->port;
  }
  // Sends on, without end, or holds after the frames sent so far.
  void SendOn() { SendUpTo(LONG_MAX); }
  void SendMore(long n) {
    std::lock_guard<std::mutex> g(m_);
    limit_ = sent_ + n;
  }
  void Hold() {
    std::lock_guard<std::mutex> g(m_);
    limit_ = sent_;
  }
  long Sent() const { return sent_.load(); }
  // The TCP connection ends; frames go nowhere until the control connects again.
  void DropConnection() {
    std::lock_guard<std::mutex> g(m_);
    tcp_.Close();
    accepted_ = false;
  }
  bool Connected() const { return accepted_.load(); }
  // The frame sent first on the connection the control opened last.
  long FirstOnConnection() const { return firstOnConnection_.load(); }
  // Started again: its packets and frames count afresh, its time stamps from stamp.
  void Restart(uint32_t stamp) {
    std::lock_guard<std::mutex> g(m_);
    packetizer_ = devsim::StreamPacketizer();
    origin_ = sent_;
    originStamp_ = stamp;
  }

 private:
  void SendUpTo(long limit) {
    {
      std::lock_guard<std::mutex> g(m_);
      limit_ = limit;
    }
    cv_.notify_all();
  }
  void Run() {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> g(m_);
    while (!stop_) {
      AcceptLocked();
      if (sent_ >= limit_) {
        cv_.wait_for(g, std::chrono::milliseconds(5));
        next = std::chrono::steady_clock::now();
        continue;
      }
      if (cv_.wait_until(g, next, [&] { return stop_ || sent_ >= limit_; })) continue;
      next += std::chrono::milliseconds(40);
      // A camera late by more than a few frames sends on from now, not in a burst.
      if (std::chrono::steady_clock::now() - next > std::chrono::milliseconds(200))
        next = std::chrono::steady_clock::now();
      SendFrameLocked(sent_);
      ++sent_;
    }
  }
  void AcceptLocked() {
    if (!listener_.valid()) return;
    zq::net::Socket s = listener_.Accept(0);
    if (!s.valid()) return;
    uint8_t head[12];
    if (!s.RecvAll(head, sizeof head, 2000) || std::memcmp(head, "axoq", 4) != 0) return;
    tcp_ = std::move(s);
    firstOnConnection_ = sent_.load();
    accepted_ = true;
  }
  void SendFrameLocked(long n) {
    const long k = n - origin_;
    const auto stamp = static_cast<uint32_t>(originStamp_ + 40 * k);
    const zq_test::EncodedFrame& picture = clip_.frames[static_cast<size_t>(k) % clip_.frames.size()];
    const std::vector<uint8_t> sound(kFrameSamples, codes_.Code(n));
    std::vector<std::vector<uint8_t>> packets =
        packetizer_.Packetize(picture.data.data(), picture.data.size(), 0, picture.key, stamp);
    for (auto& p : packetizer_.Packetize(sound.data(), sound.size(), 1, true, stamp)) packets.push_back(std::move(p));
    for (const auto& p : packets) {
      if (udpTarget_) udp_.SendTo(p.data(), p.size(), {kLoopback, udpTarget_});
      if (tcp_.valid()) {
        const std::vector<uint8_t> msg = devsim::TcpMessage(p);
        if (!tcp_.SendAll(msg.data(), msg.size(), 2000)) tcp_.Close();
      }
    }
  }

  const zq_test::Clip& clip_;
  const zq_test::FrameCodes& codes_;
  zq::net::Socket udp_ = zq::net::Socket::Udp();
  zq::net::Socket listener_, tcp_;
  uint16_t udpTarget_ = 0;
  devsim::StreamPacketizer packetizer_;
  long origin_ = 0;
  uint32_t originStamp_ = 1000;
  long limit_ = 0;
  std::atomic<long> sent_{0};
  std::atomic<long> firstOnConnection_{0};
  std::atomic<bool> accepted_{false};
  bool stop_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
};

// What the page does, one step after the other.
struct Step {
  enum Kind {
    kHeard,     // wait until frame n (counted from the last cut's restart) is heard
    kSent,      // wait until the camera sent n more frames
    kHold,      // the camera stops sending ...
    kQuiet,     // ... wait until the output has played silence for a while after the last frame
    kSendOn,    // the camera sends again
    kBurst,     // the camera sends n frames, then holds again
    kSoundOff,  // SetAudioOn 0
    kSoundOn,   // SetAudioOn 1
    kPutSound,  // the AudioIsOn property, n
    kVolume,    // SetVolume n
    kBuffer,    // SetBuffer n (ms of pictures held before they show)
    kStopPlay,  // Stop, then set up and Play again
    kDrop,      // the camera drops the TCP connection; wait until the control is connected again
    kRestart,   // the camera starts its stream again, its time stamps from n ms
  } kind;
  int n = 0;
};

struct Scenario {
  const char* name;
  bool tcp;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// The sound cut by the page (off, Stop) or by the camera (a dropped connection):
// frames sent from the cut until it came back may go unheard.
struct Cut {
  long lastBefore;   // frames sent when the sound was cut
  long restart = 0;  // frames sent when it came back
  size_t heardAt;    // samples the listener had heard at the cut (the card had played more)
};

// A page with a listener, a camera and one control.
class ListeningPage : public ::testing::Test {
 protected:
  ListeningPage() = default;
  // The control in a window of the test's own.
  explicit ListeningPage(std::shared_ptr<zq::WindowSurface> window) : c_(std::move(window)) {}
  void SetUp() override { ASSERT_TRUE(ConnectPage(c_, sink_, &log_)); }

  // Sets the control up for the camera's stream and plays it, as a page does
  // (turning the sound on after the set-up, unless asked not to).
  void PlayLive(bool tcp, bool soundOn = true) {
    ASSERT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}),
              std::make_pair(S_OK_COM, 0));
    ASSERT_EQ(c_.Call(5, {Variant::Bstr(AudioRecordText()), Variant::I4(52), Variant::I4(1)}),
              std::make_pair(S_OK_COM, 0));
    int32_t port = 5000;
    uint16_t server = camera_.UdpPort();
    if (tcp) {
      ASSERT_EQ(c_.Call(41, {Variant::I4(1)}).second, 0);
      c_.obj->SetTimeOuts(0, 500);
      server = tcpPort_ ? tcpPort_ : (tcpPort_ = camera_.ListenTcp());
    } else {
      port = c_.Call(25).second;
      ASSERT_GE(port, 5530);
    }
    ASSERT_EQ(
        c_.Call(10, {Variant::UI4(0), Variant::I4(port), Variant::UI4(kLoopback), Variant::I4(server), Variant::I4(1)}),
        std::make_pair(S_OK_COM, 0));
    if (soundOn) c_.Call(12, {Variant::I4(1)});
    ASSERT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
    if (!tcp) camera_.SendToUdp(static_cast<uint16_t>(port));
  }
  // Pumps the page's events until cond holds; false after ms.
  bool Until(const std::function<bool()>& cond, int ms = 30000) { return c_.PumpUntil(cond, ms); }
  std::vector<HeardPiece> Pieces() { return heard_.Pieces(codes_); }
  // The newest frame heard so far (-1: none).
  long LastHeard() {
    const std::vector<HeardPiece> p = Pieces();
    for (auto it = p.rbegin(); it != p.rend(); ++it)
      if (it->kind == HeardPiece::kFrame) return it->frame;
    return -1;
  }
  // Silence (or a closed device) heard for at least `samples` after the last frame.
  bool QuietFor(size_t samples) {
    const std::vector<HeardPiece> p = Pieces();
    size_t quiet = 0;
    for (auto it = p.rbegin(); it != p.rend() && it->kind != HeardPiece::kFrame; ++it) {
      if (it->kind == HeardPiece::kNoise) return false;
      quiet += it->samples;
    }
    return quiet >= samples || (!p.empty() && p.back().kind == HeardPiece::kDeviceClosed);
  }

  static void Restarted(Cut& cut, long sent, long* restart) { *restart = cut.restart = sent; }

  // Every frame heard once, whole and in order; a frame left out only across a
  // cut, and the first frame after a cut one the camera sent after it. The
  // first heard is firstSent, or up to startSkip later: a live view starts at
  // the newest picture it has, a few frames in, and its sound with it.
  void ExpectHeardOnceInOrder(const std::vector<Cut>& cuts, long firstSent, long lastSent, long startSkip = 0) {
    const std::vector<HeardPiece> pieces = Pieces();
    SCOPED_TRACE(zq_test::Describe(pieces));
    std::vector<const HeardPiece*> frames;
    for (const HeardPiece& p : pieces) {
      EXPECT_NE(p.kind, HeardPiece::kNoise) << "a sound no frame carries at sample " << p.at;
      if (p.kind == HeardPiece::kFrame) frames.push_back(&p);
    }
    ASSERT_FALSE(frames.empty());
    if (firstSent >= 0) {
      EXPECT_GE(frames.front()->frame, firstSent) << "the start of the stream is heard";
      EXPECT_LE(frames.front()->frame, firstSent + startSkip) << "the start of the stream is heard";
    }
    EXPECT_LE(frames.back()->frame, lastSent - 1) << "the end of the stream is heard";
    EXPECT_GE(frames.back()->frame, lastSent - 1 - kSlowBuildEndLoss) << "the end of the stream is heard";
    size_t cut = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const HeardPiece& f = *frames[i];
      const bool beforeCut = cut < cuts.size() && i + 1 < frames.size() && frames[i + 1]->frame != f.frame + 1;
      // A slow build drops late sound in whole frames, as a player on a machine that cannot keep up does.
      const bool dropped = zq_test::kSlowBuild && i + 1 < frames.size() && frames[i + 1]->frame > f.frame &&
                           (cut >= cuts.size() || frames[i + 1]->frame <= cuts[cut].lastBefore);
      if (i + 1 < frames.size() && frames[i + 1]->frame != f.frame + 1 && !dropped) {
        ASSERT_LT(cut, cuts.size()) << "frame " << f.frame << " followed by " << frames[i + 1]->frame;
        EXPECT_LE(f.frame, cuts[cut].lastBefore) << "heard after the cut";
        // In flight when the sound came back: a frame or two the camera sent just before.
        EXPECT_GE(frames[i + 1]->frame, cuts[cut].restart - 2) << "older sound after the restart";
        EXPECT_GT(frames[i + 1]->frame, f.frame);
        ++cut;
      }
      // Whole, but for the frame the cut silenced.
      if (!beforeCut) {
        EXPECT_EQ(f.samples, size_t(kFrameSamples)) << "frame " << f.frame;
      }
    }
    // Sound that starts (again) starts with its picture: it does not stop to wait for it after its first blocks.
    size_t run = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const HeardPiece& p = pieces[i];
      if (p.kind == HeardPiece::kFrame) ++run;
      const bool pause = p.kind == HeardPiece::kDeviceClosed || (p.kind == HeardPiece::kSilence && p.samples >= kPause);
      if (pause && run > 0 && i + 1 < pieces.size() && !zq_test::kSlowBuild) {
        EXPECT_GT(run, 2u) << "a short start before a pause at sample " << p.at;
      }
      if (pause) run = 0;
    }
    // After the silence that follows a cut, only frames sent after the restart.
    for (const Cut& c : cuts) {
      size_t after = SIZE_MAX;
      for (const HeardPiece& p : pieces) {
        if (p.at < c.heardAt) continue;
        if (p.kind == HeardPiece::kDeviceClosed || (p.kind == HeardPiece::kSilence && p.samples >= kCutSilence)) {
          after = p.at + p.samples;
          break;
        }
      }
      EXPECT_NE(after, SIZE_MAX) << "no silence after the cut of frame " << c.lastBefore;
      for (const HeardPiece* f : frames) {
        if (f->at >= after) {
          EXPECT_GE(f->frame, c.restart - 2) << "older sound after the restart";
        }
      }
    }
    // After the end: silence only.
    EXPECT_TRUE(pieces.back().kind == HeardPiece::kSilence || pieces.back().kind == HeardPiece::kDeviceClosed);
  }

  zq_test::HeardSound heard_;  // outlives the control, whose devices it drains
  zq_test::FrameCodes codes_{kVolumes};
  zq_test::Clip clip_ = zq_test::EncodeVideo("libx264", W, H, 25, 25);
  Camera camera_{clip_, codes_};
  uint16_t tcpPort_ = 0;
  Env env_;
  Sink sink_;
  Control c_;
  std::vector<std::string> log_;
};

class SoundHeard : public ListeningPage, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SoundHeard, EveryFrameOnceInOrderAndSilenceAfter) {
  const Scenario& s = GetParam();
  PlayLive(s.tcp);
  if (HasFatalFailure()) return;
  if (s.tcp) {
    ASSERT_TRUE(Until([&] { return camera_.Connected(); }));
  }
  camera_.SendOn();
  std::vector<Cut> cuts;
  long restart = 0;  // frames sent when the sound last came back
  bool soundOff = false;
  for (const Step& step : s.steps) {
    SCOPED_TRACE(testing::Message() << "step " << step.kind << " " << step.n);
    switch (step.kind) {
      case Step::kHeard:
        ASSERT_TRUE(Until([&] { return LastHeard() >= restart + step.n; })) << zq_test::Describe(Pieces());
        break;
      case Step::kSent: {
        const long to = camera_.Sent() + step.n;
        ASSERT_TRUE(Until([&] { return camera_.Sent() >= to; }));
        break;
      }
      case Step::kHold:
        camera_.Hold();
        break;
      case Step::kQuiet:
        ASSERT_TRUE(Until([&] { return QuietFor(8000); })) << zq_test::Describe(Pieces());
        break;
      case Step::kSendOn:
        camera_.SendOn();
        break;
      case Step::kBurst: {
        const long to = camera_.Sent() + step.n;
        camera_.SendMore(step.n);
        ASSERT_TRUE(Until([&] { return camera_.Sent() >= to; }));
        break;
      }
      case Step::kSoundOff:
      case Step::kSoundOn:
      case Step::kPutSound: {
        const bool on = step.kind == Step::kSoundOn || (step.kind == Step::kPutSound && step.n);
        if (!on && !soundOff) cuts.push_back({camera_.Sent(), 0, heard_.Samples().size()});
        if (step.kind == Step::kPutSound)
          c_.Call(19, {Variant::I4(on)}, DISPATCH_PROPERTYPUT_);
        else
          c_.Call(12, {Variant::I4(on)});
        if (on && soundOff) Restarted(cuts.back(), camera_.Sent(), &restart);
        soundOff = !on;
        break;
      }
      case Step::kVolume:
        EXPECT_EQ(c_.Call(22, {Variant::I4(step.n)}).first, S_OK_COM);
        break;
      case Step::kBuffer:
        EXPECT_EQ(c_.Call(23, {Variant::I4(step.n)}).second, step.n);
        break;
      case Step::kStopPlay:
        cuts.push_back({camera_.Sent(), 0, heard_.Samples().size()});
        c_.Call(17);
        PlayLive(s.tcp);
        if (HasFatalFailure()) return;
        Restarted(cuts.back(), camera_.Sent(), &restart);
        break;
      case Step::kDrop:
        cuts.push_back({camera_.Sent(), 0, heard_.Samples().size()});
        camera_.DropConnection();
        ASSERT_TRUE(Until([&] { return camera_.Connected(); }));
        Restarted(cuts.back(), camera_.FirstOnConnection(), &restart);
        break;
      case Step::kRestart:
        camera_.Restart(uint32_t(step.n));
        break;
    }
  }
  camera_.Hold();
  const long lastSent = camera_.Sent();
  ASSERT_TRUE(Until([&] { return LastHeard() >= lastSent - 1 - kSlowBuildEndLoss && QuietFor(8000); }))
      << zq_test::Describe(Pieces());
  constexpr long kNewestPictureAtStart = 8;  // the decoder's output holds 8 pictures
  ExpectHeardOnceInOrder(cuts, 0, lastSent, kNewestPictureAtStart);
  c_.Call(17);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Page, SoundHeard,
    ::testing::Values(
        Scenario{"StreamEnds", false, {{S::kHeard, 40}}},
        Scenario{"StreamPausesTwice",
                 false,
                 {{S::kHeard, 30},
                  {S::kHold},
                  {S::kQuiet},
                  {S::kSendOn},
                  {S::kHeard, 50},
                  {S::kHold},
                  {S::kQuiet},
                  {S::kSendOn},
                  {S::kHeard, 70}}},
        Scenario{"SoundOffAndOn",
                 false,
                 {{S::kHeard, 30}, {S::kSoundOff}, {S::kQuiet}, {S::kSent, 25}, {S::kSoundOn}, {S::kHeard, 40}}},
        Scenario{"SoundOffWhileFramesWait",
                 false,
                 {{S::kHeard, 30},
                  {S::kHold},
                  {S::kQuiet},
                  {S::kBurst, 2},
                  {S::kSoundOff},
                  {S::kSendOn},
                  {S::kSent, 25},
                  {S::kSoundOn},
                  {S::kHeard, 40}}},
        Scenario{"SoundPropertyOffAndOn",
                 false,
                 {{S::kHeard, 30}, {S::kPutSound, 0}, {S::kQuiet}, {S::kSent, 25}, {S::kPutSound, 1}, {S::kHeard, 40}}},
        Scenario{
            "SoundOnWhileOn", false, {{S::kHeard, 30}, {S::kSoundOn}, {S::kHeard, 40}, {S::kSoundOn}, {S::kHeard, 60}}},
        Scenario{"VolumeChanges",
                 false,
                 {{S::kHeard, 25},
                  {S::kVolume, 100},
                  {S::kHeard, 40},
                  {S::kVolume, 50},
                  {S::kHeard, 55},
                  {S::kVolume, 50},
                  {S::kHeard, 70},
                  {S::kVolume, 80},
                  {S::kHeard, 85}}},
        Scenario{"StopAndPlayAgain", false, {{S::kHeard, 30}, {S::kStopPlay}, {S::kHeard, 40}}},
        Scenario{"LongBufferPlayAndPlayAgain",
                 false,
                 {{S::kBuffer, 1333}, {S::kHeard, 40}, {S::kStopPlay}, {S::kHeard, 40}}},
        Scenario{"CameraStartsAgainEarlier", false, {{S::kHeard, 40}, {S::kRestart, 0}, {S::kHeard, 80}}},
        Scenario{"CameraComesBackEarlier",
                 false,
                 {{S::kHeard, 40}, {S::kHold}, {S::kQuiet}, {S::kRestart, 0}, {S::kSendOn}, {S::kHeard, 80}}},
        Scenario{"CameraComesBackLater",
                 false,
                 {{S::kHeard, 40}, {S::kHold}, {S::kQuiet}, {S::kRestart, 60000}, {S::kSendOn}, {S::kHeard, 80}}},
        Scenario{"CameraStartsAgainLater", false, {{S::kHeard, 40}, {S::kRestart, 60000}, {S::kHeard, 80}}},
        Scenario{"TcpStreamEnds", true, {{S::kHeard, 40}}},
        Scenario{"TcpConnectionDrops", true, {{S::kHeard, 30}, {S::kDrop}, {S::kHeard, 40}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A recording of the camera's frames: a picture and one sound chunk each.
bool WriteRecording(const std::string& path, const zq_test::Clip& clip, const zq_test::FrameCodes& codes, int frames) {
  RECORD_TASK_PARAM p{};
  p.video_type = 1;
  p.width = clip.width;
  p.height = clip.height;
  p.bitrate = 400000;
  p.framerate = 25;
  p.audio_enable = 1;
  p.audio_type = 0;
  p.samplerate = 8000;
  p.bitspersample = 16;
  p.channels = 1;
  p.duration = 3600;
  p.max_file_seconds = 3600;
  CRecordTask task(p);
  if (!task.SetStorageBase(path.c_str()) || task.RecordBegin() != 0) return false;
  for (int n = 0; n < frames; ++n) {
    const zq_test::EncodedFrame& f = clip.frames[size_t(n) % clip.frames.size()];
    const std::vector<uint8_t> sound(kFrameSamples, codes.Code(n));
    if (task.RecordOneVideoFrame(f.key, f.data.data(), int(f.data.size())) != 0 ||
        task.RecordOneAudioFrame(sound.data(), int(sound.size())) != 0)
      return false;
  }
  return task.RecordEnd() == 0;
}

using FileSoundHeard = ListeningPage;

// A recording paused on its bar and played on: its sound stops with the
// pictures and goes on from where it stopped; nothing is heard twice.
TEST_F(FileSoundHeard, PausedOnTheBarAndPlayedOn) {
  constexpr int kFrames = 150;
  ASSERT_TRUE(zq::CreateFolders(CKWPlayerAtl::UserDataFolder()));
  ASSERT_TRUE(WriteRecording(CKWPlayerAtl::UserDataFolder() + "/heard.avi", clip_, codes_, kFrames));
  ASSERT_EQ(c_.Call(24, {Variant::Bstr("heard.avi")}), std::make_pair(S_OK_COM, 0));
  c_.Call(12, {Variant::I4(1)});  // the sound is off when a recording starts
  ASSERT_TRUE(Until([&] { return LastHeard() >= 40; })) << zq_test::Describe(Pieces());
  c_.obj->ForwardWindowMessage(0x111, 9212, 0);  // pause
  ASSERT_TRUE(Until([&] { return QuietFor(8000); })) << zq_test::Describe(Pieces());
  const long paused = LastHeard();
  c_.obj->ForwardWindowMessage(0x111, 9241, 0);  // play
  ASSERT_TRUE(Until([&] { return LastHeard() > paused; })) << zq_test::Describe(Pieces());
  ASSERT_TRUE(Until([&] { return c_.Call(28).second == 8 && QuietFor(8000); })) << zq_test::Describe(Pieces());
  ExpectHeardOnceInOrder({}, -1, kFrames);
}

// Where a page's stream comes from.
enum class Source { kNetwork, kFile, kServer, kDeviceRecording };
struct SoundFirstCase {
  const char* name;
  Source source;
};
void PrintTo(const SoundFirstCase& k, std::ostream* os) { *os << k.name; }

class SoundAskedFirst : public ListeningPage, public ::testing::WithParamInterface<SoundFirstCase> {
 protected:
  // Frames heard so far, whole or not.
  size_t FramesHeard() {
    const std::vector<HeardPiece> p = Pieces();
    return size_t(std::count_if(p.begin(), p.end(), [](const HeardPiece& h) { return h.kind == HeardPiece::kFrame; }));
  }
  std::pair<HRESULT_, int32_t> SoundOn() { return c_.Call(12, {Variant::I4(1)}); }
  int32_t AudioIsOn() { return c_.Call(19, {}, silvang::DISPATCH_PROPERTYGET_).second; }

  // A recording server whose PLAY (or a device recording's DVR_PLAY) answer
  // sets up video and the camera's sound; the stream is the camera's.
  ScriptedVssServer server_{[this](zq::net::Socket& s, uint32_t seq) {
    const uint32_t kind = server_.PlayType() == zqcommon::RTSP_MSG_DVR_PLAY ? zqcommon::RTSP_MSG_DVR_PLAY_ACK
                                                                            : zqcommon::RTSP_MSG_PLAY_ACK;
    s.SendAll(ScriptedVssServer::CameraPlayAck(seq, W, H, "PCMU", kind).b, zqcommon::kVssMsgSize);
    return true;
  }};
};

// The page turns the sound on before the stream is set up (for a server's
// recording right after asking for it, before its answer sets the stream up):
// the call answers 0, AudioIsOn answers 1 once the stream plays, and its sound
// is heard, session after session of one control.
TEST_P(SoundAskedFirst, IsOnWhenTheStreamComes) {
  const Source source = GetParam().source;
  constexpr int kFileFrames = 150;
  ASSERT_TRUE(zq::CreateFolders(CKWPlayerAtl::UserDataFolder()));
  ASSERT_TRUE(WriteRecording(CKWPlayerAtl::UserDataFolder() + "/heard.avi", clip_, codes_, kFileFrames));
  camera_.SendOn();
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    const size_t heardBefore = FramesHeard();
    auto playServer = [&](int type) {
      c_.Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(server_.port()), Variant::Bstr("admin"),
                   Variant::Bstr("cam1"), Variant::Bstr("rec_0001.avi"), Variant::I4(type)});
      EXPECT_EQ(SoundOn(), std::make_pair(S_OK_COM, 0));
      // Set up by the answer (the bar has the length); the stream then comes to the receiver's port.
      ASSERT_TRUE(Until([&] { return c_.obj->PlayBar() && c_.obj->PlayBar()->Total() > 0; }));
      const int32_t port = c_.Call(25).second;
      ASSERT_GT(port, 0);
      camera_.SendToUdp(uint16_t(port));
    };
    switch (source) {
      case Source::kNetwork:
        EXPECT_EQ(SoundOn(), std::make_pair(S_OK_COM, 0));
        PlayLive(false, false);
        break;
      case Source::kFile:
        EXPECT_EQ(SoundOn(), std::make_pair(S_OK_COM, 0));
        ASSERT_EQ(c_.Call(24, {Variant::Bstr("heard.avi")}), std::make_pair(S_OK_COM, 0));
        break;
      case Source::kServer:
        playServer(1);
        break;
      case Source::kDeviceRecording:
        playServer(3);
        break;
    }
    if (HasFatalFailure()) break;
    // No stream of the scripted server reaches the control: AudioIsOn tells the set-up entry's sound.
    const bool streamed = source == Source::kNetwork || source == Source::kFile;
    EXPECT_TRUE(Until([&] { return AudioIsOn() == 1 && (!streamed || FramesHeard() >= heardBefore + 25); }))
        << "AudioIsOn " << AudioIsOn() << ", status " << c_.Call(28).second << "\n"
        << ::testing::PrintToString(log_) << "\n"
        << zq_test::Describe(Pieces());
    c_.Call(17);
    camera_.SendToUdp(0);
  }
  c_.Call(17);
  RecordProperty("events", ::testing::PrintToString(log_));
}

INSTANTIATE_TEST_SUITE_P(Page, SoundAskedFirst,
                         ::testing::Values(SoundFirstCase{"Network", Source::kNetwork},
                                           SoundFirstCase{"File", Source::kFile},
                                           SoundFirstCase{"Server", Source::kServer},
                                           SoundFirstCase{"DeviceRecording", Source::kDeviceRecording}),
                         [](const auto& info) { return std::string(info.param.name); });

// The control's window: the number each new picture carries (an empty window
// is none), and how much sound had been heard when it was shown.
class ShownWindow : public zq::WindowSurface {
 public:
  struct Shown {
    int picture;
    size_t heard;  // samples
    std::chrono::steady_clock::time_point at;
  };
  SIZE ClientSize() override { return SIZE{zq_test::kIndexWidth, zq_test::kIndexHeight}; }
  void Present(const uint8_t* bgra, int width, int height, int stride) override {
    zq_test::HeardSound* heard = heard_.load();
    if (width < zq_test::kIndexBits * zq_test::kIndexStripe || !heard) return;
    const uint8_t* row = bgra + size_t(height / 2) * stride;
    const int picture = zq_test::ReadPictureNumber([&](int x) { return row[x * 4 + 1]; });
    if (picture < 0) return;
    const size_t at = heard->Samples().size();
    std::lock_guard<std::mutex> g(m_);
    if (shown_.empty() || shown_.back().picture != picture)
      shown_.push_back({picture, at, std::chrono::steady_clock::now()});
  }
  void SetCursor(zq::SurfaceCursor) override {}
  void Listen(zq_test::HeardSound* heard) { heard_ = heard; }
  std::vector<Shown> All() {
    std::lock_guard<std::mutex> g(m_);
    return shown_;
  }
  int Last() {
    std::lock_guard<std::mutex> g(m_);
    return shown_.empty() ? -1 : shown_.back().picture;
  }

 private:
  std::atomic<zq_test::HeardSound*> heard_{nullptr};
  std::mutex m_;
  std::vector<Shown> shown_;
};

struct WithShownWindow {
  std::shared_ptr<ShownWindow> window = std::make_shared<ShownWindow>();
};

constexpr int kNumbered = 500;  // 20 s
constexpr int kKeyEvery = 100;  // a key frame every 4 s: the last one at 16 s

// A page plays a recording of 20 s whose pictures carry their numbers, each
// with a sound frame of its own, in a window that tells which it showed.
class NumberedFileHeard : protected WithShownWindow, public ListeningPage {
 protected:
  NumberedFileHeard() : ListeningPage(window) { window->Listen(&heard_); }
  static const zq_test::Clip& Numbered() {
    static const zq_test::Clip clip = [] {
      zq_test::VideoClipSpec spec;
      spec.width = zq_test::kIndexWidth;
      spec.height = zq_test::kIndexHeight;
      spec.frames = kNumbered;
      spec.gop = kKeyEvery;
      spec.crf = "18";
      spec.draw = zq_test::DrawPictureNumber;
      return zq_test::EncodeVideo(spec);
    }();
    return clip;
  }
  void PlayNumbered(bool soundOn = true) {
    ASSERT_TRUE(zq::CreateFolders(CKWPlayerAtl::UserDataFolder()));
    ASSERT_TRUE(WriteRecording(CKWPlayerAtl::UserDataFolder() + "/numbered.avi", Numbered(), codes_, kNumbered));
    ASSERT_EQ(c_.Call(24, {Variant::Bstr("numbered.avi")}), std::make_pair(S_OK_COM, 0));
    if (soundOn) c_.Call(12, {Variant::I4(1)});  // the sound is off when a recording starts
  }
  int Status() { return c_.Call(28).second; }
  // Played to its end, and its sound heard to its end when it is on.
  bool PlayedToTheEnd(bool soundOn) {
    return Until(
        [&] {
          return Status() == 8 && (!soundOn || (LastHeard() >= kNumbered - 1 - kSlowBuildEndLoss && QuietFor(8000)));
        },
        120000);
  }
  // How many pictures the picture shown ran ahead of the sound frame heard
  // when it came, least and most over the pictures that came while sound was heard.
  struct Lag {
    int least = INT_MAX, most = INT_MIN, compared = 0;
    std::vector<int> each;  // of every picture compared
  };
  Lag PictureAheadOfSound() {
    const std::vector<ShownWindow::Shown> shown = window->All();
    const std::vector<HeardPiece> pieces = Pieces();
    Lag lag;
    auto piece = pieces.begin();
    for (size_t i = 0; i < shown.size(); ++i) {
      // The sound frame heard last when the picture came.
      while (piece != pieces.end() && piece->at + piece->samples < shown[i].heard) ++piece;
      if (piece == pieces.end() || piece->kind != HeardPiece::kFrame || piece->at >= shown[i].heard) continue;
      const int ahead = shown[i].picture - int(piece->frame);
      lag.most = std::max(lag.most, ahead);
      lag.least = std::min(lag.least, ahead);
      lag.each.push_back(ahead);
      ++lag.compared;
    }
    return lag;
  }
  // Pictures show as they come and the sound is heard after what waits for the
  // card; the capture is told in 4096-byte writes (6.4 frames) behind that.
  // stallFrames: how far a stall of a busy machine may put them apart for a
  // while (nineteen in twenty pictures stay within the bounds).
  void ExpectInStep(const Lag& lag, int stallFrames = 0) {
    EXPECT_GT(lag.compared, kNumbered / 2);
    const int lead = ReadFileThread::kSoundLeadMs / 40 + 2, capture = 7, slow = int(zq_test::kSlowBuildSlackMs / 40);
    EXPECT_LE(lag.most, lead + capture + slow + stallFrames) << "the picture ran ahead of its sound";
    EXPECT_GE(lag.least, -2 - slow - stallFrames) << "the sound ran ahead of its picture";
    if (stallFrames == 0 || lag.each.empty()) return;
    std::vector<int> sorted = lag.each;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LE(sorted[sorted.size() * 19 / 20], lead + capture + slow) << "the picture ran ahead of its sound";
    EXPECT_GE(sorted[sorted.size() / 20], -2 - slow) << "the sound ran ahead of its picture";
  }
};

// Played to its end at normal speed: every sound frame is heard once, whole
// and in order, from the first to the last, and each while its own picture or
// one close to it shows.
TEST_F(NumberedFileHeard, EverySoundFrameOnceInStepWithItsPicture) {
  PlayNumbered();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PlayedToTheEnd(true)) << zq_test::Describe(Pieces());
  ExpectHeardOnceInOrder({}, 0, kNumbered);
  const std::vector<ShownWindow::Shown> shown = window->All();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().picture, kNumbered - 1);
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GT(shown[i].picture, shown[i - 1].picture) << "pictures out of order";
  }
  ExpectInStep(PictureAheadOfSound());
}

// The card's time for each chunk it takes (512 samples, 64 ms at 8 kHz),
// set before the control opens it: longer, the card runs slow; shorter, fast.
struct CardCase {
  const char* name;
  int chunkMs;
  bool soundOn;
};
void PrintTo(const CardCase& k, std::ostream* os) { *os << k.name; }

class CardPeriod {
 public:
  explicit CardPeriod(int ms) { setenv("SDL_DISKAUDIODELAY", std::to_string(ms).c_str(), 1); }
  ~CardPeriod() { unsetenv("SDL_DISKAUDIODELAY"); }
  CardPeriod(const CardPeriod&) = delete;
  CardPeriod& operator=(const CardPeriod&) = delete;
};

class NumberedFileOnCard : public NumberedFileHeard, public ::testing::WithParamInterface<CardCase> {};

// Played to its end at normal speed, its sound heard on a card a little slow
// or fast, or muted: every picture is shown, in order, at about the
// recording's rate (the heard sound's, which the card sets), and the page is
// told of running out of pictures at most once; heard, the sound stays with
// its pictures.
TEST_P(NumberedFileOnCard, EveryPictureAtTheRecordingsRateAndNoRunningOut) {
  const CardCase& k = GetParam();
  CardPeriod card(k.chunkMs);
  PlayNumbered(k.soundOn);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PlayedToTheEnd(k.soundOn)) << zq_test::Describe(Pieces());
  std::vector<int> numbers, want;
  std::vector<double> gaps;
  const std::vector<ShownWindow::Shown> shown = window->All();
  for (size_t i = 0; i < shown.size(); ++i) {
    numbers.push_back(shown[i].picture);
    if (i > 0) gaps.push_back(std::chrono::duration<double, std::milli>(shown[i].at - shown[i - 1].at).count());
  }
  for (int i = 0; i < kNumbered; ++i) want.push_back(i);
  EXPECT_EQ(::testing::PrintToString(numbers), ::testing::PrintToString(want));
  // Told only where the pictures really stopped for three intervals (a busy machine's stall), or at the end.
  const long outOfPictures =
      std::count_if(log_.begin(), log_.end(), [](const std::string& e) { return e.rfind("page:4:", 0) == 0; });
  const long stalls = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 3 * 40; });
  EXPECT_LE(outOfPictures, 1 + stalls) << ::testing::PrintToString(log_);
  RecordProperty("outOfPictures", int(outOfPictures));
  ASSERT_GT(gaps.size(), 100u);
  std::sort(gaps.begin(), gaps.end());
  auto at = [&](double share) { return gaps[size_t(double(gaps.size() - 1) * share)]; };
  const std::string spread = "gaps: least " + std::to_string(gaps.front()) + ", tenth " + std::to_string(at(0.1)) +
                             ", median " + std::to_string(at(0.5)) + ", ninth tenth " + std::to_string(at(0.9)) +
                             ", most " + std::to_string(gaps.back()) + " ms";
  RecordProperty("spread", spread);
  // A picture every 40 ms of the wall clock, muted; heard, of the card's
  // playing, which a busy machine slows too.
  EXPECT_GT(at(0.5), 40 * 0.96) << spread;
  EXPECT_LT(at(0.5), 40 * (k.soundOn ? 1.15 : 1.04)) << spread;
  // Even, but where a busy machine was late now and then (a picture late by
  // less than three intervals is shown at once, and the next ones catch up).
  if (!zq_test::kSlowBuild) {
    EXPECT_GT(at(0.1), 40 * 0.25) << spread;
    EXPECT_LT(at(0.9), 40 * 2.5) << spread;
  }
  if (!k.soundOn) return;
  // Heard to the end (PlayedToTheEnd); a stall may have cost a frame too old for its picture.
  ExpectInStep(PictureAheadOfSound(), 6);
}

INSTANTIATE_TEST_SUITE_P(Card, NumberedFileOnCard,
                         ::testing::Values(CardCase{"Slow", 65, true}, CardCase{"Fast", 63, true},
                                           CardCase{"Muted", 64, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A rewind pressed after the recording's last key frame goes back from there:
// the status is fast backward and the pictures step back through the key
// frames before the position, not to the recording's start.
TEST_F(NumberedFileHeard, RewindAfterTheLastKeyFrameGoesBackFromThere) {
  PlayNumbered();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Until([&] { return window->Last() >= 0; })) << zq_test::Describe(Pieces());
  c_.obj->ForwardWindowMessage(0x114, 16, 0);  // the bar's thumb to 16 s: the last key frame
  ASSERT_TRUE(Until([&] { return window->Last() >= 4 * kKeyEvery + 10; }));
  const size_t pressed = window->All().size();
  const int before = window->Last();
  c_.obj->ForwardWindowMessage(0x111, 9214, 0);  // rewind
  bool fastBackward = false;
  std::vector<int> back;  // the pictures shown since the first step back
  ASSERT_TRUE(Until([&] {
    fastBackward = fastBackward || Status() == 3;
    back.clear();
    const std::vector<ShownWindow::Shown> shown = window->All();
    for (size_t i = pressed; i < shown.size(); ++i)
      if (!back.empty() || shown[i].picture < before) back.push_back(shown[i].picture);
    return fastBackward && !back.empty() && back.back() <= 3 * kKeyEvery;
  })) << "fast backward "
      << fastBackward << ", first back " << (back.empty() ? -1 : back.front());
  EXPECT_EQ(Status(), 3);
  // Key frames only, each before the last: the one the position was in, then the one before.
  EXPECT_EQ(back, (std::vector<int>{4 * kKeyEvery, 3 * kKeyEvery}));
  c_.Call(17);
}

}  // namespace
