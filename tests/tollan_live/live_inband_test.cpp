// The live view with cameras that describe neither the picture size nor the
// parameter sets in their SDP and send the sets only in the stream:
// GStreamer's RTSP server behind a proxy that takes those SDP lines out. The
// cell must show the camera's moving picture.
#include <gtest/gtest.h>

#include <memory>

#include "live_fixture.h"
#include "platform/paths.h"
#include "platform/ui/video_panel.h"
#include "tests/rtspclient/gst_server.h"
#include "tests/rtspclient/sdp_stripping.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/live/wnd_manager.h"

namespace tollan::testing {
namespace {

TEST(LiveInBandParameterSets, CellShowsThePicture) {
  if (!rtsp_test::HaveGstRtspServer()) GTEST_SKIP() << "/usr/bin/python3 cannot import GstRtspServer";
  for (const char* codec : {"h264", "h265"}) {
    SCOPED_TRACE(codec);
    rtsp_test::GstServer server;
    ASSERT_TRUE(server.Start({codec, "pcma", "none", "--moving", "--no-framerate", "--mounts=/mpeg4"}));
    rtsp_test::SdpStripper stripper;
    rtsp_test::CuttingProxy proxy(static_cast<uint16_t>(server.port()), nullptr, stripper.rewriter());
    ASSERT_TRUE(proxy.Start());
    FakeHost host{zq::PrivateTempFolder() + "/inband_cfg.xml"};
    host.rows.push_back(MakeRow("GST00000001", "127.0.0.1", proxy.port(), 0));
    CPreviewSessions sessions(host);
    sessions.Create();
    sessions.VideoWindow()->SetSize(50, 50, 808, 468);
    host.selected = 0;
    host.settings.m_nFullSwitchStream = 0;  // the main stream: "/mpeg4"
    sessions.OnListDblClk();
    ASSERT_EQ(sessions.SessionCount(), 1);
    CVideoPanel* panel = sessions.Grid()->Cell(0)->VideoChild();
    ASSERT_TRUE(PumpUntil([&] { return panel->HasPicture(); }, kFirstPictureWaitMs));
    PictureWatch pictures(panel);
    EXPECT_GE(DistinctLevels(pictures.first()), 4);
    EXPECT_TRUE(PumpUntil([&] { return pictures.Changed(); }, kStateWaitMs));
    EXPECT_GE(stripper.removed(), 1);  // the server did describe its sets
    sessions.StopAllPreview();
  }
}

}  // namespace
}  // namespace tollan::testing
