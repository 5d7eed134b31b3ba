// libavcodec's own complaints about a stream joined between key frames go to
// the library's diagnostic log, never to the host's standard error.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media_fixtures.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"
#include "tests/common/codec_log_capture.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"

namespace {

// The H.265 decoder takes every frame: those before the first key frame lack
// their parameter sets, which libavcodec reports for each one.
TEST(PlayerCodecLog, FramesBeforeTheFirstKeyFrameAreReportedInTheLogOnly) {
  zq_test::LibraryLogMonitor log;
  ASSERT_TRUE(log.bound());
  zq_test::VideoClipSpec spec;
  spec.encoder = "libx265";
  spec.width = 176;
  spec.height = 144;
  spec.frames = 10;
  spec.gop = 10;
  const zq_test::Clip clip = zq_test::EncodeVideo(spec);
  ASSERT_EQ(clip.frames.size(), 10u);

  zq_test::StandardErrorCapture standard_error;
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  auto surface = std::make_shared<zq::MemorySurface>(176, 144);
  const HWND hwnd = zq::RegisterSurface(surface);
  const LONG id = ZQ_PLAYER_CreatePlayer(hwnd);
  ASSERT_GE(id, 1);
  VIDEO_MEDIA_INFO video = H264Info(spec.width, spec.height);
  std::strcpy(video.szCodecName, "H265");
  ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), 0);
  // The frames after the key frame go round until the decoder complains of them.
  const std::string complaint = "PPS id out of range";
  int i = 0;
  const bool logged = zq_test::WaitFor(
      [&] {
        const zq_test::EncodedFrame& f = clip.frames[size_t(1 + i++ % 9)];
        PLAYER_FRAME_INFO info{0, 0, 40.0 * i};
        std::vector<uint8_t> frame(f.data);
        ZQ_PLAYER_DecodeFrame(id, 1, frame.data(), static_cast<int>(frame.size()), &info, 16);
        zq_test::SleepMs(20);
        return log.Has(complaint);
      },
      30000);
  ZQ_PLAYER_ReleaseAll();
  zq::UnregisterSurface(hwnd);
  const std::string printed = standard_error.Restore();
  zq_test::ExpectLoggedNotPrinted(complaint, logged, log.Text(), printed);
}

// A flood of complaints is cut to a few lines a second, with the count of
// those left out; messages below a warning are not kept.
TEST(PlayerCodecLog, AFloodIsCutAndTheCountOfTheRestLogged) {
  zq_test::LibraryLogMonitor log;
  ASSERT_TRUE(log.bound());
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  constexpr int kFlood = 2000;
  const auto start = std::chrono::steady_clock::now();
  av_log(nullptr, AV_LOG_INFO, "an informative line\n");
  for (int i = 0; i < kFlood; ++i) av_log(nullptr, AV_LOG_ERROR, "flood line %d\n", i);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  // The count comes with the first line of a later second.
  EXPECT_TRUE(zq_test::WaitFor(
      [&] {
        av_log(nullptr, AV_LOG_WARNING, "a later line\n");
        zq_test::SleepMs(50);
        return log.Has("codec messages not logged");
      },
      30000));
  ZQ_PLAYER_ReleaseAll();
  const std::string text = log.Text();
  int flood_lines = 0;
  for (size_t at = text.find("flood line "); at != std::string::npos; at = text.find("flood line ", at + 1))
    ++flood_lines;
  EXPECT_GE(flood_lines, 1);
  EXPECT_LE(flood_lines, 20 * (seconds.count() + 2)) << text;
  EXPECT_EQ(text.find("an informative line"), std::string::npos);
}

}  // namespace
