// A stream whose SPS declares a picture of about 16000 x 16000 (a few
// kilobytes of stream that would ask for hundreds of MB per picture), through
// the client and the player as Tollan joins them: declared in the stream
// description, the player's set-up refuses it with an error; declared only in
// band after a plain description, its pictures are refused and the stream's
// next plain key picture plays. Memory stays bounded either way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "devsim/rtsp/clip_encoder.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"
#include "rtspclient/ZqRtspClientLib.h"
#include "scripted_server.h"
#include "tests/common/oversized_h264.h"
#include "tests/common/proc_self.h"
#include "tests/common/wait_for.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The glue between the two libraries: description -> set-up, frames -> player.
struct Path {
  int player = 0;
  std::atomic<int> setup{1};
  std::atomic<int> described_width{0};
  std::atomic<int> pictures{0};
  std::atomic<int> widest{0};
  static int OnData(LONG, int kind, unsigned char* data, int n, RTSP_FRAME_INFO* fi) {
    auto* self = static_cast<Path*>(fi->pUser);
    if (kind == RTSP_DATA_MEDIA_INFO) {
      STREAM_MEDIA_INFO info;
      std::memcpy(&info, data, sizeof info);
      self->described_width = info.stVideo.nWidth;
      self->setup = ZQ_PLAYER_SetupDecoder(self->player, 1, &info.stVideo, sizeof info.stVideo);
    } else if (kind == RTSP_DATA_VIDEO) {
      PLAYER_FRAME_INFO pi{fi->nType, 0, fi->dTimeStamp};
      ZQ_PLAYER_DecodeFrame(self->player, 1, data, n, &pi, sizeof pi);
    }
    return 0;
  }
  static int OnPicture(LONG, char*, LONG, FRAME_INFO* info, void* user, LONG) {
    auto* self = static_cast<Path*>(user);
    ++self->pictures;
    if (info->nWidth > self->widest) self->widest = info->nWidth;
    return 0;
  }
};

TEST(OversizedPicture, RefusedThroughTheClientAndThePlayer) {
  devsim::VideoClipOptions o;
  o.width = 352;
  o.height = 288;
  o.frames = 10;
  o.gop = 10;
  const auto clip = devsim::EncodeVideoClip(o);
  ASSERT_TRUE(clip);
  const std::vector<Bytes> huge = zq_test::OversizedH264Picture();
  struct Case {
    const char* name;
    const char* sdp_size;  // empty: the description waits for the stream's SPS
    bool plays_after;      // the plain key picture that follows is presented
  } cases[] = {
      {"declared in the description", "", false},
      {"declared in band after a plain description", "a=x-dimensions:352,288\r\n", true},
  };
  ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  const long peak_before = zq_test::StatusKib("VmHWM:");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = std::make_shared<zq::MemorySurface>(352, 288);
    HWND hwnd = zq::RegisterSurface(surface);
    Path path;
    path.player = ZQ_PLAYER_CreatePlayer(hwnd);
    ASSERT_GE(path.player, 1);
    ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(path.player, &Path::OnPicture, &path), 0);
    rtsp_test::ScriptedServer server(std::string(rtsp_test::ScriptedServer::kPlainH264) + c.sdp_size);
    int h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(server.url().c_str(), "", "", RTSP_TRANSPORT_TCP, &Path::OnData, &path);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(server.WaitPlaying(10000));
    uint32_t ts = 90000;
    for (int i = 0; i < 25; ++i, ts += 3600)
      ASSERT_TRUE(server.SendPicture(
          {{huge[0].data(), huge[0].size()}, {huge[1].data(), huge[1].size()}, {huge[2].data(), huge[2].size()}}, ts));
    ASSERT_TRUE(zq_test::WaitFor([&] { return path.setup != 1; }, 10000));
    if (c.plays_after) {
      EXPECT_EQ(path.setup, 0);
    } else {
      EXPECT_EQ(path.described_width, 16000);
      EXPECT_EQ(path.setup, -100001);
    }
    // Then the plain stream, looped, for as long as its pictures take to show.
    for (int i = 0; i < 200 && !(c.plays_after && path.pictures >= 10); ++i, ts += 3600) {
      const auto& f = clip->frames[i % clip->frames.size()].data;
      ASSERT_TRUE(server.SendPicture(devsim::SplitAnnexB(f.data(), f.size()), ts));
      zq_test::SleepMs(40);
    }
    if (c.plays_after) {
      EXPECT_GE(path.pictures, 10);
      EXPECT_EQ(path.widest, 352);
    } else {
      EXPECT_EQ(path.pictures, 0);
    }
    EXPECT_EQ(ZQ_RTSP_CLINET_LIB_StopRealPlay(h), 0);
    EXPECT_EQ(ZQ_PLAYER_DeletePlayer(path.player), 0);
    zq::UnregisterSurface(hwnd);
  }
  // One picture of that size is 384 MB; the queue would hold eight.
  EXPECT_LT(zq_test::StatusKib("VmHWM:") - peak_before, 200 * 1024) << "peak grew from " << peak_before << " kB";
  ZQ_PLAYER_ReleaseAll();
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
}

}  // namespace
