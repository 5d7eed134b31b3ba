// Sessions against a server that floods one picture without end: a picture
// that never ends, or parameter sets that never reach a picture. The client's
// memory stays bounded and the key picture sent after the flood still plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devsim/rtsp/clip_encoder.h"
#include "scripted_server.h"
#include "session_fixture.h"
#include "tests/common/proc_self.h"

namespace {

using namespace rtsp_test;

TEST(RtspHostileServer, EndlessPictureStaysBoundedAndTheNextKeyPicturePlays) {
  devsim::VideoClipOptions o;
  o.width = 640;
  o.height = 360;
  o.frames = 2;
  auto clip = devsim::EncodeVideoClip(o);
  ASSERT_TRUE(clip);
  const std::vector<Bytes> units = ExpectedAccessUnits(*clip);
  std::vector<uint8_t> slice(1400, 0x9a), pps(1400, 0x3c);
  slice[0] = 0x41;  // a P slice that begins its picture
  pps[0] = 0x68;
  const std::vector<uint8_t>& sps = clip->parameter_sets[0];
  struct Case {
    const char* name;
    std::vector<uint8_t> head;  // sent once before the flood (none when empty)
    const std::vector<uint8_t>& flood;
  } cases[] = {
      {"slices of one picture, never ended", {}, slice},
      {"parameter sets that never reach a picture", sps, pps},
  };
  ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    Capture capture;
    int h =
        ZQ_RTSP_CLINET_LIB_RealPlayByUrl(server.url().c_str(), "", "", RTSP_TRANSPORT_TCP, &Capture::OnData, &capture);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(server.WaitPlaying(10000));
    const long before = zq_test::StatusKib("VmRSS:");
    uint32_t ts = 90000;
    if (!c.head.empty()) {
      ASSERT_TRUE(server.SendNal(c.head.data(), c.head.size(), ts, false));
    }
    constexpr size_t kFloodBytes = 48u << 20;  // more than ten times the largest picture a client takes
    for (size_t sent = 0; sent < kFloodBytes; sent += c.flood.size())
      ASSERT_TRUE(server.SendNal(c.flood.data(), c.flood.size(), ts, false));
    // The clip's key picture, then its next picture, each with a time stamp of its own.
    for (size_t f = 0; f < 2; ++f) {
      ts += 3600;
      ASSERT_TRUE(
          server.SendPicture(devsim::SplitAnnexB(clip->frames[f].data.data(), clip->frames[f].data.size()), ts));
    }
    ASSERT_TRUE(capture.WaitFor([&] { return capture.Count(RTSP_DATA_VIDEO) >= 2; }, 20000));
    const long after = zq_test::StatusKib("VmRSS:");
    auto all = capture.Snapshot();
    auto pictures = Pictures(all);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].data, units[0]);
    EXPECT_EQ(pictures[0].key, 1);
    EXPECT_EQ(pictures[1].data, units[1]);
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine keeps freed memory resident
    EXPECT_LT(after - before, 24 * 1024) << "resident memory grew from " << before << " to " << after << " KiB";
#else
    (void)before;
    (void)after;
#endif
    capture.Stop(h);
  }
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
}

}  // namespace
