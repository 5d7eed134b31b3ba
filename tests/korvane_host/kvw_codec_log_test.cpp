// libavcodec's own complaints about a key frame whose parameter sets never
// came go to Korvane's diagnostic log, never to the host's standard error.
#include <gtest/gtest.h>

#include <string>

#include "korvane/Korvane.h"
#include "tests/common/codec_log_capture.h"
#include "tests/korvane_host/kvw_broken_key_frame.h"

namespace {

TEST(KorvaneCodecLog, AKeyFrameWithoutItsParameterSetsIsReportedInTheLogOnly) {
  zq_test::LibraryLogMonitor log;
  ASSERT_TRUE(log.bound());
  zq_test::StandardErrorCapture standard_error;
  ASSERT_EQ(IP_KVW_Init(), 0);
  const std::string complaint = "non-existing PPS";
  const bool logged = zq_test::OfferBrokenKeyFrameUntil(43, [&] { return log.Has(complaint); });
  IP_KVW_ReleaseAll();
  const std::string printed = standard_error.Restore();
  zq_test::ExpectLoggedNotPrinted(complaint, logged, log.Text(), printed);
}

}  // namespace
