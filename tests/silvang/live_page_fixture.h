// A page's view of one control for the tests of what follows a playback: a
// camera that sends a live stream to the port the control bound, and a page
// that reads back the pictures it is shown.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "devsim/stream/stream_packetizer.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "silvang/kw_player_atl.h"
#include "tests/common/test_clips.h"
#include "tests/silvang/dispatch_fixture.h"

namespace silvang_test {

using namespace silvang;

constexpr int W = 352, H = 288;
inline const uint32_t kLoopback = *zq::net::ParseIp("127.0.0.1");

// A camera that sends its stream packets over UDP to a port, 25 pictures a second, until it goes.
class LiveSender {
 public:
  explicit LiveSender(const zq_test::Clip& clip) : clip_(clip) { socket_.Bind(kLoopback, 0); }
  ~LiveSender() { Stop(); }
  uint16_t port() const { return socket_.LocalEndpoint()->port; }
  void Start(uint16_t to) {
    thread_ = std::thread([this, to] {
      devsim::StreamPacketizer packetizer;
      for (uint32_t n = 0; !stop_; ++n) {
        const zq_test::EncodedFrame& f = clip_.frames[n % clip_.frames.size()];
        for (const auto& p : packetizer.Packetize(f.data.data(), f.data.size(), 0, f.key, 40 * n))
          socket_.SendTo(p.data(), p.size(), {kLoopback, to});
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  const zq_test::Clip& clip_;
  zq::net::Socket socket_ = zq::net::Socket::Udp();
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Milliseconds a call takes.
inline long long Took(const std::function<void()>& call) {
  const auto t0 = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

class LivePage : public ::testing::Test {
 protected:
  LivePage() = default;
  // A page in a window of the test's own kind.
  explicit LivePage(std::shared_ptr<zq::WindowSurface> window) : c_(std::move(window)) {}
  void SetUp() override {
    ASSERT_TRUE(ConnectPage(c_, sink_, &log_));
    ASSERT_TRUE(zq::CreateFolders(CKWPlayerAtl::UserDataFolder()));
  }
  bool Until(const std::function<bool()>& cond, int ms = 15000) { return c_.PumpUntil(cond, ms); }
  int Seen(const std::string& event) const { return int(std::count(log_.begin(), log_.end(), "page:" + event)); }
  int32_t Status() { return c_.Call(28).second; }
  // The pictures the page reads back, told apart by their bytes.
  size_t DistinctPictures(size_t enough) {
    std::vector<uint8_t> buffer(W * H * 2);
    int32_t width = 0, height = 0;
    std::set<std::string> seen;
    Until(
        [&] {
          const int32_t len =
              c_.Call(43, {Variant::Bytes(buffer.data(), int32_t(buffer.size())), Variant::I4(int32_t(buffer.size())),
                           Variant::I4Ref(&width), Variant::I4Ref(&height)})
                  .second;
          if (len > 0) seen.emplace(reinterpret_cast<const char*>(buffer.data()), size_t(len));
          return seen.size() >= enough;
        },
        20000);
    return seen.size();
  }

  Env env_;
  Sink sink_;  // outlives the control, which holds it
  Control c_;
  std::vector<std::string> log_;
  zq_test::Clip clip_ = zq_test::EncodeVideo("libx264", W, H, 25, 25);
};

}  // namespace silvang_test
