// The page's Stop or Destroy while the receiver and a recording server's
// session connect to a server that never takes the connection: neither call
// waits the connects out, both threads end, and what the page does next
// plays as on a fresh control.
#include <gtest/gtest.h>

#include "tests/silvang/live_page_fixture.h"

using namespace silvang;
using namespace silvang_test;

namespace {

// The receiver connects over TCP to a server whose queue of connections is
// full, so no connect completes; then the page plays a recording from that
// server, whose session connects there too.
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

// Destroy comes back during the connects; both threads end by themselves and
// take the control along.
TEST_F(BehindAConnectingReceiver, DestroyDoesNotWaitOutTheConnect) {
  c_.obj->Destroy();
  EXPECT_TRUE(Until(AllEnded));
}

// Stop during the connects ends both threads, and a live stream plays as before.
TEST_F(BehindAConnectingReceiver, AfterAStopDuringTheConnectsALiveStreamPlays) {
  c_.Call(17);
  ASSERT_TRUE(Until(AllEnded));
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
