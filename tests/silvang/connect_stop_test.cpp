// A page whose controls connect over TCP to a camera that never answers (an
// offline camera behind a firewall: its SYNs are lost on a private network),
// with a connect time-out of a minute: Stop, the next Play and the page's
// close come back without waiting the connect out, and leave no attempt or
// receiver behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devsim/stream/stream_server.h"
#include "tests/silvang/live_page_fixture.h"

using namespace silvang;
using namespace silvang_test;

namespace {

constexpr int kConnectTimeOutMs = 60000;
// Far from any call's own work, far below the time-out it must not wait out.
constexpr long long kWellWithinTimeOut = kConnectTimeOutMs / 2;
const uint32_t kSilentCamera = *zq::net::ParseIp("10.77.0.2");
constexpr uint16_t kCameraPort = 7070;

// A private network of one host that this thread enters (threads it starts
// live there too), where frames to kSilentCamera go to a hardware address no
// host has: nothing answers and nothing reports an error.
class SilentNet {
 public:
  SilentNet() : name_("cs" + std::to_string(getpid() % 1000000)) {
    if (getuid() != 0) {
      why_ = "needs root in a private namespace (run under tools/in-private-net)";
      return;
    }
    if (!Run("create " + name_ + " 10.77.0.1/24") ||
        !Run("exec " + name_ + " 1 ip neigh add 10.77.0.2 lladdr 02:00:00:00:77:02 dev eth0 nud permanent")) {
      why_ = "cannot create network namespaces here";
      return;
    }
    home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int host = open(("/run/netns/" + name_ + "-1").c_str(), O_RDONLY | O_CLOEXEC);
    if (home_ >= 0 && host >= 0 && setns(host, CLONE_NEWNET) == 0) entered_ = true;
    if (host >= 0) close(host);
    if (!entered_) why_ = "cannot enter the private network";
  }
  ~SilentNet() {
    if (home_ >= 0) {
      if (entered_ && setns(home_, CLONE_NEWNET) != 0) std::perror("setns");
      close(home_);
    }
    Run("destroy " + name_);
  }
  bool ok() const { return entered_; }
  const std::string& why() const { return why_; }

 private:
  static bool Run(const std::string& args) {
    return std::system((std::string(ZQ_SOURCE_DIR "/tools/netns ") + args + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string name_, why_;
  int home_ = -1;
  bool entered_ = false;
};

// Connections of this network under way to ip:port (SYN sent, no answer yet).
int AttemptsTo(uint32_t ip, uint16_t port) {
  char remote[16];
  std::snprintf(remote, sizeof remote, "%08X:%04X", ip, port);  // as the kernel prints the address it holds
  std::ifstream table("/proc/thread-self/net/tcp");
  std::string line;
  int n = 0;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, rem, state;
    fields >> slot >> local >> rem >> state;
    n += rem == remote && state == "02";
  }
  return n;
}

class ConnectingToASilentCamera : public LivePage {
 protected:
  static void SetUpTestSuite() { net_ = new SilentNet(); }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }
  void SetUp() override {
    if (!net_->ok()) GTEST_SKIP() << net_->why();
    LivePage::SetUp();
  }
  // A TCP stream from ip:port, video only (Play answers -4 and plays on).
  static void PlayTcp(Control& c, uint32_t ip, uint16_t port) {
    ASSERT_EQ(c.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}),
              std::make_pair(S_OK_COM, 0));
    ASSERT_EQ(c.Call(41, {Variant::I4(1)}), std::make_pair(S_OK_COM, 0));
    ASSERT_EQ(c.obj->SetTimeOuts(0, kConnectTimeOutMs), S_OK_COM);
    ASSERT_EQ(c.Call(10, {Variant::UI4(0), Variant::I4(5000), Variant::UI4(ip), Variant::I4(port), Variant::I4(1)}),
              std::make_pair(S_OK_COM, 0));
    ASSERT_EQ(c.Call(9), std::make_pair(S_OK_COM, -4));
  }
  bool PicturesShown() {
    Variant r;
    c_.obj->Invoke(36, DISPATCH_METHOD_, {Variant::Bstr("gethaveplayed")}, &r);
    return r.text == "1";
  }

  static SilentNet* net_;
};

SilentNet* ConnectingToASilentCamera::net_ = nullptr;

// Stop ends the attempt and the receiver with it; Play then connects again at
// once, to a camera that answers this time, and its pictures are shown.
TEST_F(ConnectingToASilentCamera, StopEndsTheAttemptAndTheNextPlayConnects) {
  ASSERT_NO_FATAL_FAILURE(PlayTcp(c_, kSilentCamera, kCameraPort));
  ASSERT_TRUE(Until([] { return AttemptsTo(kSilentCamera, kCameraPort) == 1; }));
  EXPECT_LT(Took([&] { EXPECT_EQ(c_.Call(17).first, S_OK_COM); }), kWellWithinTimeOut);
  EXPECT_TRUE(Until([] { return AttemptsTo(kSilentCamera, kCameraPort) == 0 && ThreadsNamed("RTPRecvThread") == 0; },
                    kWellWithinTimeOut / 2));

  devsim::StreamServerOptions o;
  o.video.width = W;
  o.video.height = H;
  o.video.frames = 25;
  o.video.gop = 10;
  devsim::StreamPacketServer camera(o);
  ASSERT_TRUE(camera.Start("127.0.0.1", 0, 0));
  EXPECT_LT(Took([&] { PlayTcp(c_, kLoopback, camera.tcp_port()); }), kWellWithinTimeOut);
  EXPECT_TRUE(Until([&] { return PicturesShown(); }, 20000));
  c_.Call(17);
}

// A page of several controls, all connecting, is closed (each control
// destroyed and released): the close comes back and every attempt ends.
TEST_F(ConnectingToASilentCamera, ClosingThePageEndsEveryAttempt) {
  constexpr int kControls = 4;
  std::vector<std::unique_ptr<Control>> page;
  for (int i = 0; i < kControls; ++i) {
    page.push_back(std::make_unique<Control>());
    ASSERT_NO_FATAL_FAILURE(PlayTcp(*page.back(), kSilentCamera, kCameraPort));
  }
  ASSERT_TRUE(Until([] { return AttemptsTo(kSilentCamera, kCameraPort) == kControls; }));
  EXPECT_LT(Took([&] {
              for (auto& c : page) c->obj->Destroy();
              page.clear();
            }),
            kWellWithinTimeOut);
  EXPECT_TRUE(Until([] { return AttemptsTo(kSilentCamera, kCameraPort) == 0 && ThreadsNamed("RTPRecvThread") == 0; },
                    kWellWithinTimeOut / 2));
}

}  // namespace
