// Threads that outlive the page's Stop or Destroy: the receiver waiting out
// a TCP connect, and a recording server's session waiting for that receiver.
// Neither call waits them out, and they touch nothing of what the page does
// next.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/silvang/live_page_fixture.h"

using namespace silvang;
using namespace silvang_test;

namespace {

// The receiver connects over TCP to a server whose queue of connections is
// full, so the connect waits out its time-out, and a recording server's
// session waits for that receiver to stop.
class BehindAConnectingReceiver : public LivePage {
 protected:
  void SetUp() override {
    LivePage::SetUp();
    ASSERT_TRUE(full_.Bind(kLoopback, 0) && full_.Listen(0));
    const uint16_t port = full_.LocalEndpoint()->port;
    ASSERT_TRUE(queued_.Connect({kLoopback, port}, 2000));  // fills the queue: further connects hang
    c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
    ASSERT_EQ(c_.Call(41, {Variant::I4(1)}), std::make_pair(S_OK_COM, 0));
    ASSERT_EQ(
        c_.Call(10, {Variant::UI4(0), Variant::I4(5000), Variant::UI4(kLoopback), Variant::I4(port), Variant::I4(0)}),
        std::make_pair(S_OK_COM, 0));
    ASSERT_EQ(c_.Call(9).first, S_OK_COM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c_.Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(port), Variant::Bstr("admin"), Variant::Bstr("cam1"),
                 Variant::Bstr("rec_0001.avi"), Variant::I4(1)});
    ASSERT_TRUE(Until([] { return ThreadsNamed("ConnectVssServe") == 1; }));
  }
  static bool AllEnded() {
    return ThreadsNamed("RTPRecvThread") + ThreadsNamed("ConnectVssServe") + ThreadsNamed("SilvangRelease") == 0;
  }

  zq::net::Socket full_ = zq::net::Socket::Tcp(), queued_ = zq::net::Socket::Tcp();
};

// Destroy comes back while the receiver is still connecting (the session,
// which waits for it, ends when its wait runs out or the receiver has gone);
// both end by themselves and take the control along.
TEST_F(BehindAConnectingReceiver, DestroyDoesNotWaitOutTheConnect) {
  c_.obj->Destroy();
  EXPECT_EQ(ThreadsNamed("RTPRecvThread"), 1);
  EXPECT_TRUE(Until(AllEnded));
}

// Stop gives up on the session after its bounded waits; when the session ends
// at last the page does not hear of it, and a live stream plays as before.
TEST_F(BehindAConnectingReceiver, ASessionThatOutlivesStopIsNotHeardFromAgain) {
  c_.Call(17);
  EXPECT_EQ(ThreadsNamed("ConnectVssServe"), 1);
  log_.clear();
  ASSERT_TRUE(Until(AllEnded));
  c_.obj->PumpEvents();
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const std::string& e) { return e.rfind("page:9:", 0) == 0; }),
            0);
  ASSERT_EQ(c_.Call(41, {Variant::I4(0)}), std::make_pair(S_OK_COM, 0));
  ASSERT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}),
            std::make_pair(S_OK_COM, 0));
  const auto [bindHr, port] = c_.Call(25);
  ASSERT_EQ(bindHr, S_OK_COM);
  EXPECT_EQ(c_.Call(9), std::make_pair(S_OK_COM, -4));
  LiveSender camera(clip_);
  camera.Start(uint16_t(port));
  EXPECT_GE(DistinctPictures(15), 15u);
  c_.Call(17);
}

}  // namespace
