// A device that logs in and then stops reading: the calls queue and return at
// once, keep their order, are refused when the queue is full, and logout,
// clean-up and the stall's own failure still end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "netsdk/recorder.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "outside/netsdk/protocol.h"
#include "outside/netsdk/wire_io.h"
#include "platform/net.h"

namespace {

using netsdk::proto::Encode;
using netsdk::proto::Message;
using netsdk::proto::MessageReader;
using netsdk::proto::Op;
using netsdk_test::Recorder;

// Ends the process if a call the test makes has not returned by a generous
// bound: a call blocked on the stalled device would otherwise hang the run.
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : thread_([this, what] {
          std::unique_lock<std::mutex> lock(mu_);
          if (!cv_.wait_for(lock, std::chrono::seconds(60), [&] { return done_; })) {
            std::fprintf(stderr, "watchdog: %s did not return\n", what);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Accepts one login, then reads nothing until Release(); after that it records
// the commands of the requests it reads, in order, until the connection ends.
class StalledDevice {
 public:
  StalledDevice() {
    listener_ = zq::net::Socket::Tcp();
    listener_.Bind(*zq::net::ParseIp("127.0.0.1"), 0);
    listener_.Listen();
    port = listener_.LocalEndpoint()->port;
    thread_ = std::thread([this] { Run(); });
  }
  ~StalledDevice() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      released_ = quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  bool read_anything() {
    std::lock_guard<std::mutex> lock(mu_);
    return read_anything_;
  }
  // Waits until the connection has ended.
  bool WaitClosed() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return closed_; });
  }
  // Waits until n requests were read or the connection has ended.
  void WaitCommands(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return closed_ || commands_.size() >= n; });
  }
  std::vector<uint32_t> commands() {
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
  }

  uint16_t port = 0;

 private:
  void Run() {
    zq::net::Socket c = listener_.Accept(10000);
    MessageReader reader;
    Message m;
    if (c.valid()) {
      std::string challenge = Encode(Op::kChallenge, 0, 0, 0, netsdk::proto::NewNonce());
      c.SendAll(challenge.data(), challenge.size());
      if (netsdk::proto::ReadMessage(c, reader, &m, 5000)) {
        std::string ok = Encode(Op::kLoginReply, 0, 0, 0, {});
        c.SendAll(ok.data(), ok.size());
      }
    }
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return released_; });
    char buf[65536];
    while (c.valid() && !quit_) {
      lock.unlock();
      int n = c.Recv(buf, sizeof buf, 200);
      lock.lock();
      if (n == -2) continue;
      if (n <= 0) break;
      read_anything_ = true;
      reader.Append(buf, static_cast<size_t>(n));
      while (reader.Next(&m) == netsdk::proto::DecodeStatus::kMessage) {
        if (m.header.op == Op::kSystemControl || m.header.op == Op::kSetConfig) commands_.push_back(m.header.command);
      }
      cv_.notify_all();
    }
    closed_ = true;
    cv_.notify_all();
  }

  zq::net::Socket listener_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false, quit_ = false, closed_ = false, read_anything_ = false;
  std::vector<uint32_t> commands_;
};

int LoginToStalled(Recorder& rec, StalledDevice& dev) {
  int h = ZQ_NETSDK_IPC_Login("127.0.0.1", dev.port, "admin", "x", 0);
  if (h > 0) {
    EXPECT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_CONNECTED));
  }
  return h;
}

const std::string kBigXml = "<Big>" + std::string(1024 * 1024, 'x') + "</Big>";

// Sends big blocks (commands from `first`) until one is refused; returns the accepted commands.
std::vector<uint32_t> FillUntilRefused(int h, uint32_t first) {
  std::vector<uint32_t> accepted;
  for (uint32_t c = first; c < first + 64; ++c) {
    int r = ZQ_NETSDK_IPC_SetDVRConfig(h, static_cast<int>(c), 0, kBigXml.c_str(), static_cast<int>(kBigXml.size()));
    if (r != 0) {
      EXPECT_EQ(r, ZQ_NETSDK_ERR_SEND);
      return accepted;
    }
    accepted.push_back(c);
  }
  ADD_FAILURE() << "the queue never filled";
  return accepted;
}

// Logged in to a device that then reads nothing.
class NetSdkStalledLogin : public testing::Test {
 protected:
  void SetUp() override {
    h = LoginToStalled(rec, dev);
    ASSERT_GT(h, 0);
    from = rec.count();
  }
  Recorder rec;
  StalledDevice dev;
  int h = 0;
  size_t from = 0;
};

TEST_F(NetSdkStalledLogin, CallsReturnKeepOrderAndAreRefusedWhenTheQueueIsFull) {
  std::vector<uint32_t> accepted;
  {
    Watchdog guard("a request to a device that reads nothing");
    for (uint32_t c = 1000; c < 1005; ++c) {
      ASSERT_EQ(ZQ_NETSDK_IPC_SystemControl(h, static_cast<int>(c), 0, "<REQUEST_PARAM />"), 0);
      accepted.push_back(c);
    }
    std::vector<uint32_t> big = FillUntilRefused(h, 2000);
    ASSERT_FALSE(big.empty());
    accepted.insert(accepted.end(), big.begin(), big.end());
    // A small request still fits beside what is queued, and goes after it.
    ASSERT_EQ(ZQ_NETSDK_IPC_SystemControl(h, 3000, 0, "<REQUEST_PARAM />"), 0);
    accepted.push_back(3000);
  }
  // Every call above returned while the device had read nothing.
  EXPECT_FALSE(dev.read_anything());
  dev.Release();
  // The device reads in the order of the calls. Should the stall have outlasted
  // the send time-out on a slow machine, the connection was dropped (and that
  // reported) and the device has the first of them, still in order.
  dev.WaitCommands(accepted.size());
  std::vector<uint32_t> got = dev.commands();
  ASSERT_LE(got.size(), accepted.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), accepted.begin()));
  if (got.size() < accepted.size()) {
    EXPECT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DISCONNECTED, nullptr, 5000, from));
  }
  Watchdog guard("logout");
  EXPECT_EQ(ZQ_NETSDK_IPC_Logout(h), 0);
}

// Logging out does not wait for a device that reads nothing, and what was
// queued before still reaches a device that reads (in order, then the close).
TEST(NetSdkStalledDevice, LogoutAndCleanupReturnAndSendWhatWasQueued) {
  struct Case {
    const char* name;
    int (*end)(int handle);
    bool reading;
  } cases[] = {
      {"logout, device reading", [](int h) { return ZQ_NETSDK_IPC_Logout(h); }, true},
      {"cleanup, device reading", [](int) { return ZQ_NETSDK_IPC_Cleanup(); }, true},
      {"logout, device stalled", [](int h) { return ZQ_NETSDK_IPC_Logout(h); }, false},
      {"logout all, device stalled", [](int) { return ZQ_NETSDK_IPC_LogoutAll(); }, false},
      {"cleanup, device stalled", [](int) { return ZQ_NETSDK_IPC_Cleanup(); }, false},
  };
  for (const Case& c : cases) {
    Recorder rec;
    StalledDevice dev;
    int h = LoginToStalled(rec, dev);
    ASSERT_GT(h, 0) << c.name;
    if (c.reading) dev.Release();
    std::vector<uint32_t> accepted;
    {
      Watchdog guard(c.name);
      if (!c.reading) accepted = FillUntilRefused(h, 2000);
      ASSERT_EQ(ZQ_NETSDK_IPC_SystemControl(h, 3000, 0, "<REQUEST_PARAM />"), 0) << c.name;
      accepted.push_back(3000);
      EXPECT_EQ(c.end(h), 0) << c.name;
    }
    if (!c.reading) {
      EXPECT_FALSE(dev.read_anything()) << c.name;
    }
    EXPECT_EQ(ZQ_NETSDK_IPC_SystemControl(h, 1000, 0, ""), ZQ_NETSDK_ERR_HANDLE) << c.name;
    dev.Release();
    ASSERT_TRUE(dev.WaitClosed()) << c.name;
    std::vector<uint32_t> got = dev.commands();
    ASSERT_LE(got.size(), accepted.size()) << c.name;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), accepted.begin())) << c.name;
    // A device that reads gets every one; a stalled one may lose the tail to the close.
    if (c.reading) {
      EXPECT_EQ(got, accepted) << c.name;
    }
  }
}

TEST_F(NetSdkStalledLogin, AStallIsTheConnectionsFailure) {
  {
    Watchdog guard("filling the queue");
    ASSERT_FALSE(FillUntilRefused(h, 2000).empty());
  }
  // Nothing is read: the writer's stall ends the connection, which is reported.
  ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_DISCONNECTED, nullptr, 60000, from));
  EXPECT_EQ(ZQ_NETSDK_IPC_SystemControl(h, 1000, 0, ""), ZQ_NETSDK_ERR_OFFLINE);
  EXPECT_FALSE(dev.read_anything());
  Watchdog guard("logout");
  EXPECT_EQ(ZQ_NETSDK_IPC_Logout(h), 0);
}

}  // namespace
