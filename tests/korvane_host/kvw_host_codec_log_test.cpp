// A host that installed its own FFmpeg log callback before the library
// started keeps it: libavcodec's complaints about a key frame whose parameter
// sets never came reach the host's callback, not Korvane's log. (A process of
// its own: which callback libavutil has is the process's one setting.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "korvane/Korvane.h"
#include "tests/common/codec_log_capture.h"
#include "tests/common/wait_for.h"
#include "tests/korvane_host/kvw_broken_key_frame.h"

namespace {

std::mutex g_hostLogLock;
std::string g_hostLog;

void HostLog(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  char line[1024];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (n <= 0) return;
  const std::string text(line, std::min(size_t(n), sizeof line - 1));
  std::lock_guard<std::mutex> g(g_hostLogLock);
  g_hostLog += text;
}

bool HostHeard(const std::string& text) {
  std::lock_guard<std::mutex> g(g_hostLogLock);
  return g_hostLog.find(text) != std::string::npos;
}

TEST(KorvaneHostCodecLog, AHostsOwnCallbackKeepsTheCodecsMessages) {
  zq_test::LibraryLogMonitor log;
  ASSERT_TRUE(log.bound());
  av_log_set_callback(&HostLog);
  zq_test::StandardErrorCapture standard_error;
  ASSERT_EQ(IP_KVW_Init(), 0);
  const std::string complaint = "non-existing PPS";
  const bool heard = zq_test::OfferBrokenKeyFrameUntil(44, [&] { return HostHeard(complaint); });
  // The library's log says why it has none of them.
  EXPECT_TRUE(zq_test::WaitFor([&] { return log.Has("codec log callback is left in place"); }, 5000)) << log.Text();
  IP_KVW_ReleaseAll();
  const std::string printed = standard_error.Restore();
  EXPECT_TRUE(heard) << "the host's callback lost the codec's messages; Korvane's log: " << log.Text();
  EXPECT_FALSE(log.Has(complaint)) << log.Text();
  EXPECT_EQ(printed.find(complaint), std::string::npos) << printed;
  av_log_set_callback(&av_log_default_callback);
}

}  // namespace
