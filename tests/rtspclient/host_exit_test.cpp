// A host that ends its process while a session streams from a server that
// asks for Digest credentials: returning from main without ReleaseLib, or
// exit() from inside the frame callback. The library's clean-up at the exit
// (which tears the session down, answering the challenge again) must not
// crash the host: the process exits 0.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "gst_server.h"
#include "rtspclient/ZqRtspClientLib.h"

namespace {

using namespace rtsp_test;

std::atomic<int> g_pictures{0};

int CountPictures(LONG, int kind, unsigned char*, int, RTSP_FRAME_INFO*) {
  if (kind == RTSP_DATA_VIDEO) ++g_pictures;
  return 0;
}

int ExitAtTheFirstPicture(LONG, int kind, unsigned char*, int, RTSP_FRAME_INFO*) {
  if (kind == RTSP_DATA_VIDEO) std::exit(0);
  return 0;
}

// Runs in the death test's child process; never returns.
[[noreturn]] void StreamThenEnd(bool exit_from_callback) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::_Exit(3);  // still here: the stream never came, or the exit hangs
  }).detach();
  // Left to the exit like everything else (and kept where a leak check finds
  // it): the server ends when its input pipe closes with this process.
  static GstServer* server = new GstServer;
  if (!server->Start({"h264", "pcma", "digest"})) std::_Exit(4);
  if (ZQ_RTSP_CLINET_LIB_InitLib() != 0) std::_Exit(5);
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(server->port()) + "/live";
  RtspDataCallBack cb = exit_from_callback ? &ExitAtTheFirstPicture : &CountPictures;
  if (ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "admin", "zq-pass", RTSP_TRANSPORT_TCP, cb, nullptr) <= 0)
    std::_Exit(6);
  while (g_pictures < 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::exit(0);  // as a return from main: static destructors and exit handlers run
}

TEST(RtspHostExit, EndingTheProcessWhileStreamingWithDigestExitsCleanly) {
  if (!HaveGstRtspServer()) GTEST_SKIP() << "/usr/bin/python3 cannot import GstRtspServer";
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer counts the threads an exit leaves unjoined";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StreamThenEnd(false), ::testing::ExitedWithCode(0), "") << "return from main";
  EXPECT_EXIT(StreamThenEnd(true), ::testing::ExitedWithCode(0), "") << "exit() from the frame callback";
}

}  // namespace
