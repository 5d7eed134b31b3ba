// Sessions of the library against the simulator's RTSP server on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/rtsp/rtsp_server.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "rtspclient/rtp_receiver.h"
#include "rtspclient/rtsp_object_list.h"
#include "rtspclient/rtsp_pull_class.h"
#include "scripted_server.h"
#include "sdp_stripping.h"
#include "session_fixture.h"
#include "tests/common/proc_self.h"
#include "tests/common/wait_for.h"

namespace {

using namespace rtsp_test;
using devsim::AudioCodecKind;
using devsim::RtspFault;
using devsim::VideoCodecKind;
using Clock = std::chrono::steady_clock;

class RtspSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
    ZQ_RTSP_CLINET_LIB_SetStatusEventCallBack(&Capture::OnStatus, &capture_);
  }
  void TearDown() override {
    ZQ_RTSP_CLINET_LIB_SetStatusEventCallBack(nullptr, nullptr);  // capture_ ends with the test
    EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
    if (server_) server_->Stop();
  }
  void StartServer(devsim::RtspServerOptions o, uint16_t port = 0) {
    server_ = std::make_unique<devsim::RtspServer>(std::move(o));
    ASSERT_TRUE(server_->Start("127.0.0.1", port));
  }
  // A short clip with a key frame every 5 frames.
  static devsim::RtspServerOptions ShortClip() {
    devsim::RtspServerOptions o;
    o.clip_frames = 10;
    o.gop = 5;
    return o;
  }
  // Plays the local server's default stream into capture_.
  int PlayLocal(int transport) {
    return ZQ_RTSP_CLINET_LIB_RealPlay(0, "127.0.0.1", "", "", transport, server_->port(), &Capture::OnData, &capture_);
  }
  std::string Url(const char* path) { return "rtsp://127.0.0.1:" + std::to_string(server_->port()) + path; }
  bool WaitVideo(size_t n, int ms) {
    return capture_.WaitFor([&] { return capture_.Count(RTSP_DATA_VIDEO) >= n; }, ms);
  }
  bool WaitInfos(size_t n, int ms) {
    return capture_.WaitFor([&] { return capture_.Count(RTSP_DATA_MEDIA_INFO) >= n; }, ms);
  }

  Capture capture_;
  std::deque<Capture> case_captures_;  // outlive every session of the test
  std::unique_ptr<devsim::RtspServer> server_;
};

// Every picture delivered equals the encoder's access unit, in order from the first key frame.
void ExpectClipOrder(const std::vector<Delivery>& all, const devsim::VideoClip& clip, size_t min_pictures) {
  auto expected = ExpectedAccessUnits(clip);
  auto pictures = Pictures(all);
  ASSERT_GE(pictures.size(), min_pictures);
  pictures.pop_back();  // the stop may have cut the last picture's slices short
  for (size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    ASSERT_EQ(pictures[i].data, expected[i % expected.size()]);
    if (clip.frames[i % clip.frames.size()].key) {
      EXPECT_EQ(pictures[i].key, 1);
    }
  }
}

struct StreamCase {
  const char* name;
  VideoCodecKind codec;
  AudioCodecKind audio;
  int transport;
  const char* audio_name;
  int audio_rate, audio_channels;
};

TEST_F(RtspSession, DeliversEncoderAccessUnitsAndAudio) {
  const StreamCase cases[] = {
      {"h264+pcma/udp", VideoCodecKind::kH264, AudioCodecKind::kPcma, RTSP_TRANSPORT_UDP, "PCMA", 8000, 1},
      {"h264+pcmu/tcp", VideoCodecKind::kH264, AudioCodecKind::kPcmu, RTSP_TRANSPORT_TCP, "PCMU", 8000, 1},
      {"h265+aac/tcp", VideoCodecKind::kH265, AudioCodecKind::kAac, RTSP_TRANSPORT_TCP, "MPEG4-GENERIC", 16000, 2},
      {"h265+aac/udp", VideoCodecKind::kH265, AudioCodecKind::kAac, RTSP_TRANSPORT_UDP, "MPEG4-GENERIC", 16000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devsim::RtspServerOptions o;
    o.sub_codec = c.codec;
    o.main_codec = c.codec;
    o.audio = c.audio;
    o.clip_frames = 30;
    o.gop = 15;
    StartServer(o);
    // A capture of each case's own: a stop that outwaits a busy callback (a loaded machine)
    // lets that callback finish later, into the previous case's capture.
    Capture& cap = case_captures_.emplace_back();
    int h = ZQ_RTSP_CLINET_LIB_RealPlay(1, "127.0.0.1", "", "", c.transport, server_->port(), &Capture::OnData, &cap);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(cap.WaitFor([&] { return cap.Count(RTSP_DATA_VIDEO) >= 40; }, 5000));
    EXPECT_EQ(cap.Stop(h), 0);
    auto all = cap.Take();
    server_->Stop();

    STREAM_MEDIA_INFO info;
    ASSERT_TRUE(FirstMediaInfo(all, &info));  // frames start after PLAY's answer
    EXPECT_STREQ(info.szTag, "ZqKalvoner");
    EXPECT_EQ(info.sHasVideo, 1);
    EXPECT_EQ(info.sHasAudio, 1);
    EXPECT_STREQ(info.stVideo.szCodecName, c.codec == VideoCodecKind::kH264 ? "H264" : "H265");
    EXPECT_EQ(info.stVideo.nWidth, 640);
    EXPECT_EQ(info.stVideo.nHeight, 360);
    EXPECT_EQ(info.stVideo.nFrameRate, 25);
    EXPECT_GT(info.stVideo.nConfigLen, 0);
    EXPECT_STREQ(info.stAudio.szCodecName, c.audio_name);
    EXPECT_EQ(info.stAudio.nSampleRate, c.audio_rate);
    EXPECT_EQ(info.stAudio.nChannels, c.audio_channels);

    ExpectClipOrder(all, server_->sub_clip(), 40);
    const auto& frames = server_->audio_clip().frames;
    size_t k = 0;
    for (const auto& d : all) {
      if (d.kind != RTSP_DATA_AUDIO) continue;
      ASSERT_EQ(d.data, frames[k % frames.size()]) << "audio frame " << k;
      EXPECT_EQ(d.key, 1);
      ++k;
    }
    EXPECT_GT(k, 10u);
  }
}

TEST_F(RtspSession, ParameterSetsOnlyInSdpAndMultiSliceKeyPictures) {
  devsim::RtspServerOptions o;
  o.headers_out_of_band = true;
  o.slices = 4;
  o.device_sdp = false;  // a standard server: no x-dimensions, the size comes from the SPS
  o.clip_frames = 20;
  o.gop = 10;
  o.audio = AudioCodecKind::kNone;
  StartServer(o);
  int h = ZQ_RTSP_CLINET_LIB_RealPlayBySimple("127.0.0.1", "", "", &Capture::OnData, 1, server_->port(),
                                              RTSP_TRANSPORT_TCP, &capture_, 0);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(WaitVideo(100, 6000));  // slices of P pictures come one by one
  capture_.Stop(h);
  auto all = capture_.Take();
  STREAM_MEDIA_INFO info;
  ASSERT_TRUE(FirstMediaInfo(all, &info));
  EXPECT_EQ(info.stVideo.nWidth, 640);
  EXPECT_EQ(info.stVideo.nHeight, 360);
  EXPECT_EQ(info.sHasAudio, 0);
  ExpectClipOrder(all, server_->sub_clip(), 20);
  // Key pictures arrive as one delivery each.
  size_t keys = 0;
  for (const auto& d : all)
    if (d.kind == RTSP_DATA_VIDEO && d.key && (d.data[4] & 0x1F) == 7) {
      ++keys;
      EXPECT_EQ(std::count(d.data.begin(), d.data.end(), 0x65) >= 1, true);
    }
  EXPECT_GE(keys, 2u);
}

TEST_F(RtspSession, LostPacketsNeverPassDamagedUnits) {
  devsim::RtspServerOptions o;
  o.clip_frames = 20;
  o.gop = 5;
  o.audio = AudioCodecKind::kNone;
  StartServer(o);
  server_->SetFault(RtspFault::kDropPackets);
  int h = ZQ_RTSP_CLINET_LIB_RealPlay(1, "127.0.0.1", "", "", RTSP_TRANSPORT_UDP, server_->port(), &Capture::OnData,
                                      &capture_);
  WaitVideo(1000, 4000);  // four seconds of a damaged stream
  capture_.Stop(h);
  auto expected = ExpectedAccessUnits(server_->sub_clip());
  size_t whole = 0;
  for (const auto& d : Pictures(capture_.Take())) {
    bool known = std::find(expected.begin(), expected.end(), d.data) != expected.end();
    EXPECT_TRUE(known) << "a damaged access unit was delivered";
    whole += known;
  }
  EXPECT_GE(whole, 5u);
}

TEST_F(RtspSession, DigestLoginAndWrongPassword) {
  devsim::RtspServerOptions o = ShortClip();
  o.user = "admin";
  o.password = "s3cret";
  StartServer(o);
  int bad = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url("/mpeg4").c_str(), "admin", "wrong", 1, &Capture::OnData, &capture_);
  ASSERT_GT(bad, 0);
  EXPECT_TRUE(capture_.WaitFor([&] { return capture_.describe_failures() >= 2; }, 4000));
  EXPECT_EQ(capture_.Stop(bad), 0);
  EXPECT_EQ(capture_.Take().size(), 0u);

  int good = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url("/mpeg4").c_str(), "admin", "s3cret", 1, &Capture::OnData, &capture_);
  EXPECT_TRUE(WaitVideo(10, 5000));
  capture_.Stop(good);

  devsim::RtspServerOptions basic = o;
  basic.auth = devsim::RtspAuthMode::kBasic;
  server_->Stop();
  capture_.Take();
  StartServer(basic);
  int b = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url("/video1").c_str(), "admin", "s3cret", 0, &Capture::OnData, &capture_);
  EXPECT_TRUE(WaitVideo(10, 5000));
  capture_.Stop(b);
}

// A camera that refuses every request, and what the session sends it: each
// failed attempt is reported once it has failed, with the DESCRIBEs the camera
// had had by then.
struct RefusalLog {
  const devsim::RtspServer* server = nullptr;
  std::mutex m;
  std::vector<int> describes_at_failure;
  static int OnStatus(LONG, int event, int, void* user) {
    auto* self = static_cast<RefusalLog*>(user);
    std::lock_guard<std::mutex> g(self->m);
    if (event == RTSP_EVENT_DESCRIBE_FAILED) self->describes_at_failure.push_back(self->server->describe_requests());
    return 0;
  }
  size_t failures() {
    std::lock_guard<std::mutex> g(m);
    return describes_at_failure.size();
  }
};

// A stale nonce is answered once, with the fresh nonce; the second 401 fails
// the attempt as wrong credentials do: two DESCRIBEs per attempt, each attempt
// reported, the next one later, never a burst of requests.
TEST_F(RtspSession, StaleNonceIsAnsweredOnceThenTheAttemptFailsAsAWrongPassword) {
  struct Case {
    const char* name;
    RtspFault fault;
    const char* password;
  } cases[] = {
      {"every nonce stale", RtspFault::kStaleNonce, "s3cret"},
      {"wrong password", RtspFault::kNone, "wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devsim::RtspServerOptions o = ShortClip();
    o.user = "admin";
    o.password = "s3cret";
    StartServer(o);
    server_->SetFault(c.fault);
    RefusalLog log;
    log.server = server_.get();
    ZQ_RTSP_CLINET_LIB_SetStatusEventCallBack(&RefusalLog::OnStatus, &log);
    Capture capture;
    int h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(Url("/mpeg4").c_str(), "admin", c.password, RTSP_TRANSPORT_TCP,
                                             &Capture::OnData, &capture);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(zq_test::WaitFor([&] { return log.failures() >= 3; }, 60000));
    EXPECT_EQ(capture.Stop(h), 0);
    ZQ_RTSP_CLINET_LIB_SetStatusEventCallBack(&Capture::OnStatus, &capture_);
    std::lock_guard<std::mutex> g(log.m);
    ASSERT_GE(log.describes_at_failure.size(), 3u);
    log.describes_at_failure.resize(3);
    EXPECT_EQ(log.describes_at_failure, (std::vector<int>{2, 4, 6}));
    EXPECT_TRUE(capture.Take().empty());
    server_->Stop();
  }
}

// A camera that answers DESCRIBE, SETUP and PLAY, sends one key picture and
// closes: each connection delivered, yet none streamed for long, so the
// attempts are spaced as failed ones are, and never less than a second apart
// (1 s, 1 s, 1.2 s, 2.4 s before the fifth).
TEST_F(RtspSession, CameraThatDropsAfterItsFirstPictureIsAskedAtMostOnceASecond) {
  StartServer(ShortClip());
  server_->SetFault(RtspFault::kDropAfterFirstPicture);
  const auto start = Clock::now();
  int dropping = PlayLocal(RTSP_TRANSPORT_TCP);
  ASSERT_GT(dropping, 0);
  ASSERT_TRUE(capture_.WaitFor([&] { return server_->describe_requests() >= 5; }, 60000));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(capture_.Stop(dropping), 0);
  EXPECT_GE(took, 5600 - 50) << "the camera is asked again too soon after each picture";
  // Each of those connections did deliver: the description and its picture.
  EXPECT_GE(capture_.CountNow(RTSP_DATA_MEDIA_INFO), 4u);
  EXPECT_GE(capture_.CountNow(RTSP_DATA_VIDEO), 4u);
}

// The waits between failed attempts, on the sessions' own clock: from the
// 300 ms pause, doubling to 5 s and no further; each ends when the clock has
// moved by its length, and not a millisecond before.
TEST_F(RtspSession, FailedAttemptsKeepThePaceAndGrowOnlyToFiveSeconds) {
  // The clock moves only when the test moves it; it counts the session
  // thread's looks at it, so that the test knows the session has seen a time.
  struct PaceClock : zq::ClockSource {
    std::atomic<uint64_t> now{1000000};
    std::mutex m;
    std::thread::id session;
    int session_looks = 0, looks_at_failure = 0, failures = 0;
    uint64_t NowMs() override {
      std::lock_guard<std::mutex> g(m);
      if (std::this_thread::get_id() == session) ++session_looks;
      return now;
    }
    void SleepMs(uint32_t ms) override { zq::Sleep(ms); }
    static int OnStatus(LONG, int event, int, void* user) {
      auto* self = static_cast<PaceClock*>(user);
      std::lock_guard<std::mutex> g(self->m);
      if (event != RTSP_EVENT_DESCRIBE_FAILED) return 0;
      self->session = std::this_thread::get_id();
      self->looks_at_failure = self->session_looks;
      ++self->failures;
      return 0;
    }
    // Waits until the session has looked at the clock looks times since the check began.
    bool Looked(int looks) {
      int from;
      {
        std::lock_guard<std::mutex> g(m);
        from = session_looks;
      }
      return zq_test::WaitFor(
          [&] {
            std::lock_guard<std::mutex> g(m);
            return session_looks >= from + looks;
          },
          30000);
    }
    int Failures() {
      std::lock_guard<std::mutex> g(m);
      return failures;
    }
  } clock;
  rtsp::CRtspObjectList registry(&clock);
  ASSERT_EQ(registry.InitLib(), 0);
  registry.SetStatusEventCallBack(&PaceClock::OnStatus, &clock);
  // Nothing listens on this port: each attempt fails its DESCRIBE at once.
  const int h = registry.RealPlayByUrl("rtsp://127.0.0.1:1/live", "", "", RTSP_TRANSPORT_TCP, nullptr, nullptr);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return clock.Failures() == 1; }, 30000));
  int failures = 1;
  for (uint32_t wait : {300u, 600u, 1200u, 2400u, 4800u, 5000u, 5000u}) {
    SCOPED_TRACE("the wait of " + std::to_string(wait) + " ms after failure " + std::to_string(failures));
    // Its wait has begun once the session has looked at the clock twice since it failed.
    ASSERT_TRUE(zq_test::WaitFor(
        [&] {
          std::lock_guard<std::mutex> g(clock.m);
          return clock.session_looks >= clock.looks_at_failure + 2;
        },
        30000));
    clock.now += wait - 1;
    // More looks than an attempt takes: one that had begun would have failed by then.
    ASSERT_TRUE(clock.Looked(25));
    ASSERT_EQ(clock.Failures(), failures) << "the wait ended early";
    clock.now += 1;
    ASSERT_TRUE(zq_test::WaitFor([&] { return clock.Failures() == failures + 1; }, 30000));
    ++failures;
  }
  // The clock stands still: only the stop ends the wait.
  EXPECT_EQ(registry.StopRealPlay(h), 0);
  EXPECT_EQ(registry.ReleaseLib(), 0);
}

TEST_F(RtspSession, WatchdogReconnectsAStalledStream) {
  devsim::RtspServerOptions o = ShortClip();
  StartServer(o);
  int h = PlayLocal(RTSP_TRANSPORT_UDP);
  ASSERT_TRUE(WaitInfos(1, 3000));
  ASSERT_TRUE(WaitVideo(5, 3000));
  server_->SetFault(RtspFault::kStopSending);
  auto stalled = Clock::now();
  capture_.Take();
  ASSERT_TRUE(WaitInfos(1, 60000));  // the description comes again after the new PLAY
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stalled).count();
  EXPECT_GE(waited, 5500);
  EXPECT_EQ(server_->describe_requests(), 2);
  EXPECT_GE(server_->receiver_reports(), 1);  // sent while the stream flowed and stalled
  server_->SetFault(RtspFault::kNone);
  EXPECT_TRUE(WaitVideo(5, 3000));
  capture_.Stop(h);
}

// A session may store its data tick just after a watchdog pass read the clock:
// that tick is newer than the pass's clock, and the stream is healthy, not
// four billion milliseconds old. (The pass is driven here on this binary's own
// copy of the registry, with a clock one second behind the session's tick.)
TEST_F(RtspSession, WatchdogTakesATickNewerThanItsClockAsFresh) {
  StartServer(ShortClip());
  rtsp::CRtspObjectList& registry = rtsp::Registry();
  ASSERT_EQ(registry.InitLib(), 0);
  int h = registry.RealPlayByUrl(Url("/video1"), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture_);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(WaitVideo(3, 5000));
  registry.CheckSessions(zq::GetTickCount() - 1000);
  const size_t seen = capture_.CountNow(RTSP_DATA_VIDEO);
  EXPECT_TRUE(WaitVideo(seen + 10, 5000));
  EXPECT_EQ(server_->describe_requests(), 1);
  EXPECT_EQ(capture_.CountNow(RTSP_DATA_MEDIA_INFO), 1u);
  EXPECT_EQ(registry.StopRealPlay(h), 0);
  EXPECT_EQ(registry.ReleaseLib(), 0);
}

TEST_F(RtspSession, ByeAndServerRestartReconnect) {
  devsim::RtspServerOptions o = ShortClip();
  StartServer(o);
  int h = PlayLocal(RTSP_TRANSPORT_TCP);
  ASSERT_TRUE(WaitVideo(5, 3000));
  server_->SetFault(RtspFault::kSendBye);
  capture_.Take();
  // BYE on every subsession: a new connection, after the first wait (this one streamed only briefly).
  ASSERT_TRUE(WaitInfos(1, 10000));
  ASSERT_TRUE(WaitVideo(5, 10000));

  uint16_t port = server_->port();
  int failures = 0;
  capture_.WaitFor([&] { return failures = capture_.describe_failures(), true; }, 0);
  server_->Stop();
  // Frames of the old connection still in the socket come first; the attempt after them fails.
  ASSERT_TRUE(capture_.WaitFor([&] { return capture_.describe_failures() > failures; }, 20000));
  capture_.Take();
  StartServer(o, port);
  ASSERT_TRUE(WaitInfos(1, 30000));  // after the grown wait: no connection so far streamed for long
  auto all = capture_.Snapshot();
  EXPECT_EQ(all.front().kind, RTSP_DATA_MEDIA_INFO);
  EXPECT_TRUE(WaitVideo(5, 3000));
  capture_.Stop(h);
}

// A camera whose clock is far from the PC's, reconnected: each connection's
// time stamps go from the PC's clock to the sender's (its first report comes
// with its first picture) without a jump; the new connection goes on from the
// old by about the time it was away; picture and sound share the line.
TEST_F(RtspSession, TimeStampsRunOnThroughTheSendersClockAndReconnections) {
  for (int64_t offset_ms : {int64_t{-3600000}, int64_t{3600000}}) {
    SCOPED_TRACE("sender's clock off by " + std::to_string(offset_ms) + " ms");
    devsim::RtspServerOptions o = ShortClip();
    o.sender_clock_offset_ms = offset_ms;
    StartServer(o);
    capture_.Take();
    int h = PlayLocal(RTSP_TRANSPORT_TCP);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(WaitVideo(50, 10000));  // 2 s: the reports at its start and a second later
    int before = 0;
    capture_.WaitFor([&] { return before = capture_.describe_failures(), true; }, 0);
    const uint16_t port = server_->port();
    const auto down = Clock::now();
    server_->Stop();
    ASSERT_TRUE(capture_.WaitFor([&] { return capture_.describe_failures() > before; }, 10000));
    StartServer(o, port);
    ASSERT_TRUE(capture_.WaitFor(
        [&] { return capture_.Count(RTSP_DATA_MEDIA_INFO) >= 2 && capture_.PictureCount() >= 100; }, 20000));
    capture_.Stop(h);
    const double away_ms = std::chrono::duration<double, std::milli>(Clock::now() - down).count();

    // Per medium: the last time stamp, whether this connection delivered it.
    struct Line {
      double last = -1;
      bool this_connection = false;
    } video, audio;
    int connections = 0, steps = 0;
    std::vector<double> reconnection_steps;
    for (const Delivery& d : capture_.Take()) {
      if (d.kind == RTSP_DATA_MEDIA_INFO) {
        ++connections;
        video.this_connection = audio.this_connection = false;
        continue;
      }
      Line& line = d.kind == RTSP_DATA_VIDEO ? video : audio;
      if (line.last >= 0 && d.ts != line.last) {
        const double step = d.ts - line.last;
        if (!line.this_connection) {
          reconnection_steps.push_back(step);
        } else {
          ++steps;
          // 40 ms pictures, 20 ms sound; a sender report moves a stream by no more than the jitter of its sending.
          EXPECT_GT(step, -100) << "a step back, " << steps << " steps in";
          EXPECT_LT(step, 200) << "a leap, " << steps << " steps in";
        }
      }
      line.last = d.ts;
      line.this_connection = true;
      if (video.this_connection && audio.this_connection) {
        EXPECT_NEAR(audio.last, video.last, 300) << "sound and picture apart, " << steps << " steps in";
      }
    }
    EXPECT_EQ(connections, 2);
    EXPECT_GT(steps, 150);
    ASSERT_EQ(reconnection_steps.size(), 2u);  // picture and sound
    for (double step : reconnection_steps) {
      EXPECT_GT(step, 0);
      EXPECT_LT(step, away_ms + 1000) << "the new connection's time is not the time that passed";
    }
    server_->Stop();
  }
}

TEST_F(RtspSession, StopIsPromptInEveryState) {
  // Each stop is made with the sessions' clock standing still: no wait of a
  // session can end by its time-out then, so a session thread that is gone
  // afterwards was ended by the stop. The clock is the sessions' own (a
  // registry of this binary's, as the exports forward to theirs): the server
  // and every other thread keep the process clock.
  struct SessionClock : zq::ClockSource {
    std::atomic<uint64_t> still_at{0};  // 0: running
    uint64_t NowMs() override {
      const uint64_t at = still_at.load();
      return at ? at : zq::GetTickCount64();
    }
    void SleepMs(uint32_t ms) override { zq::Sleep(ms); }
  } clock;
  rtsp::CRtspObjectList registry(&clock);
  ASSERT_EQ(registry.InitLib(), 0);
  devsim::RtspServerOptions o = ShortClip();
  StartServer(o);
  const int threads = zq_test::ThreadsNamed("rtsp-session");
  auto stop_with_the_clock_still = [&](const std::function<int()>& stop) {
    clock.still_at = zq::GetTickCount64();
    EXPECT_EQ(stop(), 0);
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (zq_test::ThreadsNamed("rtsp-session") != threads && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(zq_test::ThreadsNamed("rtsp-session"), threads) << "sessions still waiting";
    clock.still_at = 0;
  };
  int streaming = registry.RealPlayByUrl(Url("/mpeg4"), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture_);
  ASSERT_GT(streaming, 0);
  ASSERT_TRUE(WaitVideo(3, 30000));
  stop_with_the_clock_still([&] { return registry.StopRealPlay(streaming); });

  // A server that reads the first request and never answers: the session waits for its answer.
  zq::net::Socket mute = zq::net::Socket::Tcp();
  ASSERT_TRUE(mute.Bind(*zq::net::ParseIp("127.0.0.1"), 0) && mute.Listen());
  const std::string mute_url = "rtsp://127.0.0.1:" + std::to_string(mute.LocalEndpoint()->port) + "/live";
  int waiting = registry.RealPlayByUrl(mute_url, "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture_);
  ASSERT_GT(waiting, 0);
  zq::net::Socket asked = mute.Accept(60000);
  ASSERT_TRUE(asked.valid());
  std::string request;
  char buf[512];
  for (int n; request.find("\r\n\r\n") == std::string::npos && (n = asked.Recv(buf, sizeof buf, 60000)) > 0;)
    request.append(buf, static_cast<size_t>(n));
  ASSERT_NE(request.find("\r\n\r\n"), std::string::npos);
  stop_with_the_clock_still([&] { return registry.StopRealPlay(waiting); });
  EXPECT_EQ(registry.StopRealPlay(waiting), RTSP_ERR_BAD_HANDLE);

  // Several sessions at once end together, in whatever state each is.
  server_->SetFault(RtspFault::kNoAnswer);
  for (int i = 0; i < 8; ++i) registry.RealPlayByUrl(Url("/mpeg4"), "", "", RTSP_TRANSPORT_TCP, nullptr, nullptr);
  stop_with_the_clock_still([&] { return registry.StopAllRealPlay(); });
  EXPECT_EQ(registry.ReleaseLib(), 0);
}

TEST_F(RtspSession, UnreachableDeviceRetriesAndReportsEachFailure) {
  // Nothing listens on this port: each attempt fails its DESCRIBE.
  int h = ZQ_RTSP_CLINET_LIB_RealPlay(0, "127.0.0.1", "", "", 0, 1, &Capture::OnData, &capture_);
  ASSERT_GT(h, 0);
  // Each a little later than the last (300 ms, 600 ms ...).
  EXPECT_TRUE(capture_.WaitFor([&] { return capture_.describe_failures() >= 3; }, 10000));
  EXPECT_EQ(capture_.Stop(h), 0);
}

TEST(RtspLibrary, ResultCodes) {
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_StopRealPlay(1), RTSP_ERR_NOT_INIT);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_RealPlay(0, "127.0.0.1", "", "", 0, 554, nullptr, nullptr), RTSP_ERR_NOT_INIT);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_SetStatusEventCallBack(nullptr, nullptr), RTSP_ERR_NOT_INIT);
  ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_RealPlay(2, "127.0.0.1", "", "", 0, 554, nullptr, nullptr), RTSP_ERR_BAD_STREAM);
  int h = ZQ_RTSP_CLINET_LIB_RealPlay(1, "127.0.0.1", "", "", 2, 1, nullptr, nullptr);
  int h2 = ZQ_RTSP_CLINET_LIB_RealPlayBySimple("127.0.0.1", "", "", nullptr, 3, 1, 0, nullptr, 0);
  ASSERT_GT(h, 0);
  EXPECT_GT(h2, h);  // handles count up
  uint8_t video[sizeof(VIDEO_MEDIA_INFO)];
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_GetVideoParam(h, video), 0);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_GetAudioParam(h, video), 0);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_GetVideoParam(h + 100, video), RTSP_ERR_BAD_HANDLE);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_StopRealPlay(h), 0);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_StopRealPlay(h), RTSP_ERR_BAD_HANDLE);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_StopRealPlay(h2), RTSP_ERR_NOT_INIT);
}

// The status callback changed while sessions report: each call gets the user
// pointer given with its own callback, never the other one's. (Driven on this
// binary's own copy of the registry, with a session that never starts.)
int g_status_tag_a = 0, g_status_tag_b = 0;
std::atomic<int> g_status_mismatches{0};
int StatusA(LONG, int, int, void* user) { return g_status_mismatches += user != &g_status_tag_a, 0; }
int StatusB(LONG, int, int, void* user) { return g_status_mismatches += user != &g_status_tag_b, 0; }

TEST(RtspLibrary, StatusCallbackAndItsUserPointerChangeTogether) {
  rtsp::CRtspObjectList& registry = rtsp::Registry();
  ASSERT_EQ(registry.InitLib(), 0);
  rtsp::CRtspPullClass session(&registry, 1, "rtsp://127.0.0.1:1/", "", "", 0);
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; !done; ++i) {
      if (i % 2)
        registry.SetStatusEventCallBack(&StatusA, &g_status_tag_a);
      else
        registry.SetStatusEventCallBack(&StatusB, &g_status_tag_b);
    }
  });
  for (int i = 0; i < 2000000 && g_status_mismatches == 0; ++i)
    registry.NotifyStatus(&session, RTSP_EVENT_DESCRIBE_FAILED, 0);
  done = true;
  changer.join();
  EXPECT_EQ(g_status_mismatches.load(), 0);
  registry.SetStatusEventCallBack(nullptr, nullptr);
  EXPECT_EQ(registry.ReleaseLib(), 0);
}

// ReleaseLib on one thread while another starts a session: the session is
// either refused or stopped by the release, never left running where no
// handle reaches it.
TEST(RtspLibrary, ReleaseRacingRealPlayLeavesNoSessionRunning) {
  const int before = zq_test::ThreadsNamed("rtsp-session");
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
    std::atomic<bool> go{false};
    int h = 0;
    std::thread player([&] {
      while (!go.load()) std::this_thread::yield();
      h = ZQ_RTSP_CLINET_LIB_RealPlay(0, "127.0.0.1", "", "", 0, 1, nullptr, nullptr);
    });
    go = true;
    EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
    player.join();
    EXPECT_TRUE(h > 0 || h == RTSP_ERR_NOT_INIT) << h;
  }
  EXPECT_TRUE(zq_test::WaitFor([&] { return zq_test::ThreadsNamed("rtsp-session") == before; }, 10000))
      << zq_test::ThreadsNamed("rtsp-session") - before << " sessions left running";
}

}  // namespace

namespace {

struct PathCase {
  const char* path;  // the one the server knows ("/": none)
  std::function<int(uint16_t port, Capture* cap)> play;
};

// Each play call asks for its stream by path; the server answers only that
// path, so the description arrives only when the call built the right URL.
TEST_F(RtspSession, PlayCallsAskForTheirStreamsPath) {
  auto real_play = [](int stream, int transport) {
    return [=](uint16_t port, Capture* cap) {
      return ZQ_RTSP_CLINET_LIB_RealPlay(stream, "127.0.0.1", "", "", transport, port, &Capture::OnData, cap);
    };
  };
  auto simple = [](int type) {
    return [=](uint16_t port, Capture* cap) {
      return ZQ_RTSP_CLINET_LIB_RealPlayBySimple("127.0.0.1", "", "", &Capture::OnData, type, port, RTSP_TRANSPORT_TCP,
                                                 cap, 0);
    };
  };
  const PathCase cases[] = {
      {"/mpeg4", real_play(0, RTSP_TRANSPORT_TCP)},
      {"/mpeg4cif", real_play(1, RTSP_TRANSPORT_UDP)},
      {"/mcast1", real_play(0, RTSP_TRANSPORT_MULTICAST)},
      {"/mcast2", real_play(1, RTSP_TRANSPORT_MULTICAST)},
      {"/video1", simple(0)},
      {"/video2", simple(1)},
      {"/audio", simple(2)},
      {"/", simple(3)},
      {"/", simple(-1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    devsim::RtspServerOptions o = ShortClip();
    o.only_path = c.path;
    StartServer(o);
    Capture& cap = case_captures_.emplace_back();
    int h = c.play(server_->port(), &cap);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(cap.WaitFor([&] { return cap.Count(RTSP_DATA_MEDIA_INFO) >= 1; }, 10000));
    EXPECT_EQ(cap.Stop(h), 0);
    server_->Stop();
  }
  EXPECT_EQ(capture_.describe_failures(), 0);
}

// A stream whose sets are neither in the SDP nor in band cannot show a
// picture, but its sound still plays: once the wait for an SPS is over the
// sound is described alone (never video without a size), and audio frames
// follow it.
TEST_F(RtspSession, WithoutAnySpsTheDescriptionStillComes) {
  devsim::RtspServerOptions o = ShortClip();
  o.headers_out_of_band = true;
  o.device_sdp = false;
  StartServer(o);
  SdpStripper stripper;
  CuttingProxy proxy(server_->port(), nullptr, stripper.rewriter());
  ASSERT_TRUE(proxy.Start());
  int h = ZQ_RTSP_CLINET_LIB_RealPlay(0, "127.0.0.1", "", "", RTSP_TRANSPORT_TCP, proxy.port(), &Capture::OnData,
                                      &capture_);
  bool got = capture_.WaitFor([&] { return capture_.Count(RTSP_DATA_AUDIO) >= 5; }, 30000);
  EXPECT_EQ(capture_.Stop(h), 0);
  ASSERT_TRUE(got);
  EXPECT_GE(stripper.removed(), 1);
  STREAM_MEDIA_INFO info;
  ASSERT_TRUE(FirstMediaInfo(capture_.Take(), &info));
  EXPECT_EQ(info.sHasVideo, 0);
  EXPECT_EQ(info.sHasAudio, 1);
  EXPECT_STREQ(info.stAudio.szCodecName, "PCMA");
}

TEST_F(RtspSession, MulticastSessionsShareOneGroup) {
  devsim::RtspServerOptions o = ShortClip();
  o.audio = AudioCodecKind::kPcmu;
  StartServer(o);
  Capture second;
  int a = ZQ_RTSP_CLINET_LIB_RealPlay(1, "127.0.0.1", "", "", RTSP_TRANSPORT_MULTICAST, server_->port(),
                                      &Capture::OnData, &capture_);
  int b = ZQ_RTSP_CLINET_LIB_RealPlay(1, "127.0.0.1", "", "", RTSP_TRANSPORT_MULTICAST, server_->port(),
                                      &Capture::OnData, &second);
  ASSERT_TRUE(WaitVideo(20, 5000));
  ASSERT_TRUE(second.WaitFor([&] { return second.Count(RTSP_DATA_VIDEO) >= 20; }, 3000));
  capture_.Stop(a);
  second.Stop(b);
  for (Capture* c : {&capture_, &second}) {
    auto all = c->Take();
    EXPECT_EQ(all.front().kind, RTSP_DATA_MEDIA_INFO);
    // The group's stream may have been running already: start at the first key picture.
    auto pictures = Pictures(all);
    auto expected = ExpectedAccessUnits(server_->sub_clip());
    for (const auto& p : pictures) EXPECT_NE(std::find(expected.begin(), expected.end(), p.data), expected.end());
    EXPECT_GT(std::count_if(all.begin(), all.end(), [](const Delivery& d) { return d.kind == RTSP_DATA_AUDIO; }), 0);
  }
}

}  // namespace

namespace {

// RTP and RTCP reach a session only from the server it talks to, and over
// unicast only from the ports its SETUP answer named.
TEST(RtpReceiverSource, AcceptsOnlyTheServersPorts) {
  struct Count : rtsp::UnitSink {
    int units = 0;
    void OnUnit(const uint8_t*, size_t, const timeval&, bool) override { ++units; }
    void OnLoss() override {}
  };
  using Sender = rtsp_test::UdpPeer;
  rtsp::SdpMedia m;
  m.medium = "audio";
  m.codec = "PCMA";
  m.payload_type = 8;
  m.clock_rate = 8000;
  Sender server_rtp("127.0.0.1"), server_rtcp("127.0.0.1"), other_port("127.0.0.1"), other_host("127.0.0.2");
  const uint8_t bye[8] = {0x81, 203, 0, 1, 0, 0, 0, 9};
  struct Case {
    const char* name;
    const Sender& from;
    bool ports_named;  // the SETUP answer gave server_port
    bool accepted;
  } cases[] = {
      {"server's ports", server_rtp, true, true},
      {"another port of the server's host", other_port, true, false},
      {"another host", other_host, true, false},
      {"no ports named: the server's host on any port", other_port, false, true},
      {"no ports named: another host", other_host, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Count sink;
    rtsp::RtpReceiver receiver(m, 4096, &sink);
    ASSERT_TRUE(receiver.OpenUnicast());
    receiver.SetServer(*rtsp::io::ResolveIpv4("127.0.0.1"), server_rtcp.port());
    if (c.ports_named) receiver.AcceptOnlyPorts(server_rtp.port(), server_rtcp.port());
    const Sender& rtcp_from = &c.from == &server_rtp ? server_rtcp : c.from;
    for (uint16_t seq = 1; seq <= 3; ++seq) {
      const uint8_t pkt[14] = {0x80, 8, 0, static_cast<uint8_t>(seq), 0, 0, 0, 1, 0, 0, 0, 9, 0xd5, 0xd5};
      c.from.SendTo(receiver.client_port(), pkt, sizeof(pkt));
    }
    rtcp_from.SendTo(receiver.client_port() + 1, bye, sizeof(bye));
    // Loopback datagrams are queued by the time sendto returns; read until the queue is empty.
    for (int i = 0; i < 20 && sink.units < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      receiver.ReadSocket(receiver.rtp_fd(), 1000);
    }
    receiver.ReadSocket(receiver.rtcp_fd(), 1000);
    EXPECT_EQ(sink.units, c.accepted ? 3 : 0);
    EXPECT_EQ(receiver.bye_received(), c.accepted);
  }
}

}  // namespace

namespace {

// Video other than H.264/H.265 is skipped: alone it gives no session at all,
// beside audio an audio-only one.
TEST_F(RtspSession, Mpeg4VideoIsSkipped) {
  devsim::RtspServerOptions o = ShortClip();
  o.main_codec = VideoCodecKind::kMpeg4;
  o.audio = AudioCodecKind::kNone;
  StartServer(o);
  int h = PlayLocal(1);
  ASSERT_TRUE(zq_test::WaitFor([&] { return server_->describe_requests() >= 2; }, 10000));  // tried again, later
  EXPECT_EQ(server_->playing_sessions(), 0);
  capture_.Stop(h);
  EXPECT_TRUE(capture_.Take().empty());

  server_->Stop();
  o.audio = AudioCodecKind::kPcma;
  StartServer(o);
  h = PlayLocal(1);
  ASSERT_TRUE(capture_.WaitFor([&] { return capture_.Count(RTSP_DATA_AUDIO) >= 5; }, 3000));
  capture_.Stop(h);
  auto all = capture_.Take();
  STREAM_MEDIA_INFO info;
  ASSERT_TRUE(FirstMediaInfo(all, &info));
  EXPECT_EQ(info.sHasVideo, 0);
  EXPECT_EQ(info.sHasAudio, 1);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Delivery& d) { return d.kind == RTSP_DATA_VIDEO; }), 0);
}

}  // namespace

namespace {

// The video SETUP answer comes after its wait: that attempt is given up (the
// late answer is not taken for the audio SETUP's, nor the video left out), and
// the next one, which waits longer, plays both.
TEST_F(RtspSession, LateSetupAnswerIsWaitedForByTheNextAttempt) {
  devsim::RtspServerOptions o = ShortClip();
  StartServer(o);
  server_->SetFault(RtspFault::kLateFirstSetup);
  int h = PlayLocal(RTSP_TRANSPORT_TCP);
  ASSERT_TRUE(capture_.WaitFor(
      [&] { return capture_.Count(RTSP_DATA_AUDIO) >= 10 && capture_.Count(RTSP_DATA_VIDEO) >= 10; }, 30000));
  capture_.Stop(h);
  auto all = capture_.Take();
  STREAM_MEDIA_INFO info;
  ASSERT_TRUE(FirstMediaInfo(all, &info));
  EXPECT_EQ(info.sHasVideo, 1);
  EXPECT_EQ(info.sHasAudio, 1);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Delivery& d) { return d.kind == RTSP_DATA_MEDIA_INFO; }), 1);
  ExpectClipOrder(all, server_->main_clip(), 10);
  const auto& frames = server_->audio_clip().frames;
  size_t k = 0;
  for (const auto& d : all) {
    if (d.kind == RTSP_DATA_AUDIO) {
      EXPECT_EQ(d.data, frames[k++ % frames.size()]);
    }
  }
}

}  // namespace

namespace {

TEST_F(RtspSession, AudioPathServesAudioOnly) {
  devsim::RtspServerOptions o = ShortClip();
  o.audio = AudioCodecKind::kAac;
  StartServer(o);
  int h = ZQ_RTSP_CLINET_LIB_RealPlayBySimple("127.0.0.1", "", "", &Capture::OnData, 2, server_->port(),
                                              RTSP_TRANSPORT_UDP, &capture_, 0);
  ASSERT_TRUE(capture_.WaitFor([&] { return capture_.Count(RTSP_DATA_AUDIO) >= 5; }, 3000));
  AUDIO_MEDIA_INFO audio;
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_GetAudioParam(h, &audio), 0);
  EXPECT_EQ(audio.nSampleRate, 16000);
  capture_.Stop(h);
  auto all = capture_.Take();
  STREAM_MEDIA_INFO info;
  ASSERT_TRUE(FirstMediaInfo(all, &info));
  EXPECT_EQ(info.sHasVideo, 0);
  EXPECT_STREQ(info.stAudio.szCodecName, "MPEG4-GENERIC");
}

}  // namespace
