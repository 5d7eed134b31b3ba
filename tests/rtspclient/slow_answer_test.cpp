// Servers that answer late or never: behind a proxy that holds back every RTSP
// answer, GStreamer's server still plays; one that never answers is given up
// on and asked again, and a stop ends the longer wait for an answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cutting_proxy.h"
#include "devsim/rtsp/rtsp_server.h"
#include "gst_server.h"
#include "session_fixture.h"
#include "tests/common/proc_self.h"
#include "tests/common/wait_for.h"

namespace {

using namespace rtsp_test;

bool IsAnswer(const uint8_t* data, size_t n) { return n >= 5 && std::memcmp(data, "RTSP/", 5) == 0; }

// Each answer reaches the client delay_ms after the server sent it; media pass at once.
Cutter DelayAnswers(int delay_ms) {
  return [delay_ms](const uint8_t* data, size_t n) {
    return IsAnswer(data, n) ? std::vector<Piece>{{0, delay_ms}, {n, 0}} : std::vector<Piece>{{n, 0}};
  };
}

class RtspSlowServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
    ZQ_RTSP_CLINET_LIB_SetStatusEventCallBack(&Capture::OnStatus, &capture_);
  }
  void TearDown() override {
    ZQ_RTSP_CLINET_LIB_SetStatusEventCallBack(nullptr, nullptr);
    EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
  }
  int DescribeFailures() {
    int n = 0;
    capture_.WaitFor([&] { return n = capture_.describe_failures(), true; }, 0);
    return n;
  }
  Capture capture_;
};

struct SlowCase {
  const char* name;
  std::vector<std::string> server_args;
  int delay_ms;
  int transport;
};

TEST_F(RtspSlowServer, EveryAnswerLatePlaysAll) {
  if (!HaveGstRtspServer()) GTEST_SKIP() << "/usr/bin/python3 cannot import GstRtspServer";
  const SlowCase cases[] = {
      {"700 ms, interleaved, video and sound", {"h264", "pcma", "none"}, 700, RTSP_TRANSPORT_TCP},
      {"2 s, UDP, video", {"h265", "none", "none"}, 2000, RTSP_TRANSPORT_UDP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GstServer server;
    ASSERT_TRUE(server.Start(c.server_args)) << server.Errors();
    CuttingProxy proxy(static_cast<uint16_t>(server.port()), DelayAnswers(c.delay_ms));
    ASSERT_TRUE(proxy.Start());
    Capture cap;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(proxy.port()) + "/live";
    const int h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "", "", c.transport, &Capture::OnData, &cap);
    ASSERT_GT(h, 0);
    const bool got = cap.WaitFor([&] { return cap.PictureCount() >= 25; }, 120000);
    EXPECT_EQ(cap.Stop(h), 0);
    proxy.Stop();
    ASSERT_TRUE(got) << cap.Snapshot().size() << " deliveries, " << proxy.connections() << " connections";
    auto all = cap.Take();
    STREAM_MEDIA_INFO info;
    ASSERT_TRUE(FirstMediaInfo(all, &info));
    EXPECT_EQ(info.sHasVideo, 1);
    EXPECT_EQ(info.sHasAudio, c.server_args[1] == "none" ? 0 : 1);
  }
}

// A server that takes the connection and never answers: the session gives up
// on each attempt and connects again (its wait is bounded even as it grows),
// and a stop during the longer wait of a later attempt ends it there.
TEST_F(RtspSlowServer, NeverAnsweredIsAskedAgainAndAStopEndsTheWait) {
  devsim::RtspServer server(devsim::RtspServerOptions{});
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  CuttingProxy proxy(server.port(), nullptr,
                     [](std::vector<uint8_t>& pending, std::vector<uint8_t>&) { pending.clear(); });
  ASSERT_TRUE(proxy.Start());
  const int threads_before = zq_test::ThreadsNamed("rtsp-session");
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(proxy.port()) + "/mpeg4";
  const int h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture_);
  ASSERT_GT(h, 0);
  // The third connection: two waits ran out, this one's is longer than the first.
  ASSERT_TRUE(zq_test::WaitFor([&] { return proxy.connections() >= 3; }, 60000))
      << proxy.connections() << " connections";
  EXPECT_EQ(capture_.Stop(h), 0);
  const int failures_at_stop = DescribeFailures();
  EXPECT_TRUE(zq_test::WaitFor([&] { return zq_test::ThreadsNamed("rtsp-session") == threads_before; }, 10000));
  // A session thread that waited its answer wait out after the stop returned
  // would report that DESCRIBE as failed before it ended.
  EXPECT_EQ(DescribeFailures(), failures_at_stop);
  EXPECT_TRUE(capture_.Snapshot().empty());
  proxy.Stop();
  server.Stop();
}

}  // namespace
