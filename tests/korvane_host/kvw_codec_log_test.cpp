// libavcodec's own complaints about a key frame whose parameter sets never
// came go to Korvane's diagnostic log, never to the host's standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "tests/common/codec_log_capture.h"
#include "tests/common/media_records.h"
#include "tests/common/wait_for.h"

namespace {

int IgnorePicture(LONG, char*, LONG, FRAME_INFO*, void*, LONG) { return 0; }

TEST(KorvaneCodecLog, AKeyFrameWithoutItsParameterSetsIsReportedInTheLogOnly) {
  zq_test::LibraryLogMonitor log;
  ASSERT_TRUE(log.bound());
  const std::vector<uint8_t> key = zq_test::KeyFrameWithoutParameterSets(176, 144);
  ASSERT_FALSE(key.empty());

  zq_test::StandardErrorCapture standard_error;
  ASSERT_EQ(IP_KVW_Init(), 0);
  constexpr long kPort = 43;
  VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", 176, 144);
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0), 0);
  ASSERT_EQ(IP_KVW_SetDecCallBack(kPort, &IgnorePicture, nullptr), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, 0), 0);
  ASSERT_EQ(IP_KVW_SetPlayMode(kPort, 0), 0);
  // Offered again while the decoder opens, is full or reopens after the broken frame.
  const std::string complaint = "non-existing PPS";
  const bool logged = zq_test::WaitFor(
      [&] {
        std::vector<uint8_t> frame(key);
        IP_KVW_InputVideoData(kPort, frame.data(), frame.size(), 1, 0);
        zq_test::SleepMs(20);
        return log.Has(complaint);
      },
      30000);
  IP_KVW_Stop(kPort);
  IP_KVW_ReleaseAll();
  const std::string printed = standard_error.Restore();
  zq_test::ExpectLoggedNotPrinted(complaint, logged, log.Text(), printed);
}

}  // namespace
