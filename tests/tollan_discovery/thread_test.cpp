// The search thread against a device played on loopback (the tests run in a
// private network namespace, so nothing leaves it).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "tests/tollan_discovery/captured_log.h"
#include "tollan/discovery/discovery_messages.h"
#include "tollan/discovery/discovery_thread.h"

namespace tollan {
namespace {

const uint32_t kLoopback = *zq::net::ParseIp("127.0.0.1");

// A device on loopback: records what it hears and answers every search with a reply.
class LoopbackDevice {
 public:
  explicit LoopbackDevice(std::string reply, uint32_t bind_ip = kLoopback) : reply_(std::move(reply)) {
    socket_ = zq::net::Socket::Udp();
    EXPECT_TRUE(socket_.Bind(bind_ip, 0));
    port_ = socket_.LocalEndpoint()->port;
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackDevice() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return port_; }
  std::vector<std::string> Heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }
  std::vector<uint16_t> Senders() {
    std::lock_guard<std::mutex> lock(mutex_);
    return senders_;
  }
  // Waits up to 5 s for at least n texts.
  bool WaitHeard(size_t n) {
    for (int i = 0; i < 500; ++i) {
      if (Heard().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void SendTo(const zq::net::Endpoint& to, const std::string& text) { socket_.SendTo(text.data(), text.size(), to); }

 private:
  void Run() {
    char buf[16384];
    while (!stop_) {
      zq::net::Endpoint from;
      int n = socket_.RecvFrom(buf, sizeof(buf), &from, 50);
      if (n <= 0) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.emplace_back(buf, n);
        senders_.push_back(from.port);
      }
      if (!reply_.empty()) socket_.SendTo(reply_.data(), reply_.size(), from);
    }
  }

  std::string reply_;
  zq::net::Socket socket_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> heard_;
  std::vector<uint16_t> senders_;
  std::thread thread_;
};

std::string ReplyText(const std::string& serial, const std::string& padding = "") {
  return BuildSearchMessage(3, ("<IPC_SERIALNUMBER SerialNumber=\"" + serial +
                                "\" /><DEVICE_TYPE DeviceType=\"NVS\" /><LANConfig IPAddress=\"127.0.0.1\" />"
                                "<MediaStreamConfig/><UserConfig/>" + padding)
                                   .c_str());
}

SearchNetwork LoopbackNetwork(uint16_t port) {
  SearchNetwork net;
  net.adapters = [] {
    AdapterMap map;
    zq::net::Adapter lo;
    lo.name = "lo";
    lo.ip = kLoopback;
    map[lo.ip] = lo;
    return map;
  };
  net.destination = {kLoopback, port};
  return net;
}

struct Heard {
  std::mutex mutex;
  std::vector<std::string> adapters;
  std::vector<std::string> texts;
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts.size();
  }
};

CSearchThread::ReplySink SinkInto(Heard* heard) {
  return [heard](const char* text, int length, const std::string& adapter, uint32_t) {
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->texts.emplace_back(text, length);
    heard->adapters.push_back(adapter);
  };
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Read as the search thread's sink: holds the thread inside it until released.
class HeldSink {
 public:
  CSearchThread::ReplySink Sink() {
    return [this](const char* text, int length, const std::string&, uint32_t) {
      std::unique_lock<std::mutex> lock(mutex_);
      texts_.emplace_back(text, length);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    };
  }
  // Waits (60 s at most) for the thread to be inside the sink.
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  std::vector<std::string> texts_;
};

// Also when a check fails: the thread leaves the sink before the search ends.
struct ReleaseOnExit {
  HeldSink& sink;
  ~ReleaseOnExit() { sink.Release(); }
};

// Waits (60 s at most) for a condition that another thread makes true.
bool WaitLong(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A thread held in its sink past the stop's bound (its log on a stalled folder)
// is left to finish: the stop says that it did not end, and what the sink was
// handed lives on until the thread lets go of it, whoever else drops it.
TEST(SearchThread, AStopThatCannotEndTheThreadSaysSoAndKeepsWhatItWasHanded) {
  LoopbackDevice device("");
  HeldSink held;
  auto handed = std::make_shared<std::atomic<int>>(0);
  const std::weak_ptr<std::atomic<int>> watch = handed;
  CSearchThread search;
  search.SetNetwork(LoopbackNetwork(device.port()));
  ReleaseOnExit release_on_exit{held};
  CSearchThread::ReplySink inner = held.Sink();
  ASSERT_TRUE(search.Start(kLoopback,
                           [handed, inner](const char* text, int length, const std::string& adapter, uint32_t source) {
                             inner(text, length, adapter, source);
                             ++*handed;  // once released, with its owner gone
                           }));
  ASSERT_TRUE(device.WaitHeard(1));
  device.SendTo({kLoopback, device.Senders()[0]}, ReplyText("LATE"));
  ASSERT_TRUE(held.WaitEntered());
  EXPECT_FALSE(search.Stop());
  EXPECT_FALSE(search.IsRunning());
  handed.reset();
  EXPECT_FALSE(watch.expired());
  held.Release();
  EXPECT_TRUE(WaitLong([&] { return watch.expired(); })) << "the thread never let go";
}

TEST(SearchThread, EveryAdapterChoiceSendsOncePerSocketAndHearsReplies) {
  LoopbackDevice device(ReplyText("LOOP1"));
  CSearchThread search;
  search.SetNetwork(LoopbackNetwork(device.port()));
  Heard heard;
  ASSERT_TRUE(search.Start(0, SinkInto(&heard)));
  // One socket on the adapter and one on all adapters: the first search goes out twice.
  ASSERT_TRUE(device.WaitHeard(2));
  EXPECT_EQ(search.SocketCount(), 2);
  EXPECT_EQ(device.Heard()[0], BuildSearchMessage(1, nullptr));
  ASSERT_TRUE(WaitFor([&] { return heard.size() >= 2; }));
  {
    std::lock_guard<std::mutex> lock(heard.mutex);
    std::vector<std::string> adapters = heard.adapters;
    std::sort(adapters.begin(), adapters.end());
    EXPECT_EQ(adapters, (std::vector<std::string>{"0.0.0.0", "127.0.0.1"}));
    EXPECT_NE(heard.texts[0].find("LOOP1"), std::string::npos);
  }
  EXPECT_TRUE(search.Post(BuildSearchMessage(7, BuildSerialBody("LOOP1").c_str())));
  ASSERT_TRUE(device.WaitHeard(4));
  EXPECT_TRUE(search.Stop());
  EXPECT_FALSE(search.IsRunning());
  EXPECT_FALSE(search.Post("late"));
  EXPECT_FALSE(search.Stop());
}

TEST(SearchThread, ChosenAdapterMakesOnlyItsSocket) {
  LoopbackDevice device(ReplyText("LOOP2"));
  CSearchThread search;
  search.SetNetwork(LoopbackNetwork(device.port()));
  Heard heard;
  ASSERT_TRUE(search.Start(kLoopback, SinkInto(&heard)));
  ASSERT_TRUE(WaitFor([&] { return heard.size() >= 1; }));
  EXPECT_EQ(search.SocketCount(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(device.Heard().size(), 1u);
  std::lock_guard<std::mutex> lock(heard.mutex);
  EXPECT_EQ(heard.adapters[0], "127.0.0.1");
}

TEST(SearchThread, OnlyReplyCodesReachTheSinkAndOversizedDatagramsAreDropped) {
  LoopbackDevice device("");
  CSearchThread search;
  search.SetNetwork(LoopbackNetwork(device.port()));
  Heard heard;
  testlog::Clear();
  ASSERT_TRUE(search.Start(kLoopback, SinkInto(&heard)));
  ASSERT_TRUE(device.WaitHeard(1));
  zq::net::Endpoint thread_socket{kLoopback, device.Senders()[0]};
  device.SendTo(thread_socket, BuildSearchMessage(1, nullptr));                      // not a reply
  std::string huge = ReplyText("BIG");
  huge.insert(huge.find("<UserConfig/>"), std::string(kMaxSearchDatagram, ' '));
  device.SendTo(thread_socket, huge);                                                // too long
  device.SendTo(thread_socket, "<XML_MARVEX></XML_MARVEX garbage");                  // malformed
  device.SendTo(thread_socket, ReplyText("GOOD"));
  ASSERT_TRUE(WaitFor([&] { return heard.size() >= 1; }));
  search.Stop();
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_NE(heard.texts[0].find("GOOD"), std::string::npos);
  EXPECT_TRUE(testlog::Contains("dropped a datagram of"));
  EXPECT_TRUE(testlog::Contains("recv message:"));
}

TEST(SearchThread, ACommandQueuedJustBeforeStopReachesTheDevice) {
  LoopbackDevice device("");
  CSearchThread search;
  search.SetNetwork(LoopbackNetwork(device.port()));
  Heard heard;
  ASSERT_TRUE(search.Start(kLoopback, SinkInto(&heard)));
  ASSERT_TRUE(device.WaitHeard(1));
  const std::string reboot = BuildSearchMessage(7, BuildSerialBody("LOOP3").c_str());
  EXPECT_TRUE(search.Post(reboot));
  EXPECT_TRUE(search.Stop());
  EXPECT_FALSE(search.IsRunning());
  ASSERT_TRUE(device.WaitHeard(2));
  EXPECT_EQ(device.Heard()[1], reboot);
  EXPECT_FALSE(search.Post("after stop"));
  // A new search starts clean: only its own request goes out.
  ASSERT_TRUE(search.Start(kLoopback, SinkInto(&heard)));
  ASSERT_TRUE(device.WaitHeard(3));
  EXPECT_TRUE(search.Stop());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(device.Heard().size(), 3u);
  EXPECT_EQ(device.Heard()[2], BuildSearchMessage(1, nullptr));
}

TEST(SearchThread, AFailedSendDoesNotKeepTheTextFromTheOtherSockets) {
  // Without a default route the socket on all adapters cannot broadcast; it comes
  // first in the adapter order, and the adapter's own socket must still send.
  LoopbackDevice device(ReplyText("BCAST"), 0);
  SearchNetwork net = LoopbackNetwork(device.port());
  net.destination.ip = 0xFFFFFFFFu;
  CSearchThread search;
  search.SetNetwork(net);
  Heard heard;
  testlog::Clear();
  ASSERT_TRUE(search.Start(0, SinkInto(&heard)));
  ASSERT_TRUE(device.WaitHeard(1));
  ASSERT_TRUE(WaitFor([&] { return heard.size() >= 1; }));
  search.Stop();
  EXPECT_EQ(device.Heard().size(), 1u);
  EXPECT_TRUE(testlog::Contains("sendto failed on 0.0.0.0"));
  std::lock_guard<std::mutex> lock(heard.mutex);
  EXPECT_EQ(heard.adapters[0], "127.0.0.1");
}

TEST(SearchThread, RepliesArrivingWhileTheSinkIsBusyAreAllHandedOnOnceItIsFree) {
  // Devices answer a search all at once, more than a socket's default buffer holds,
  // while the search thread may still be busy with the first answers.
  LoopbackDevice device("");
  HeldSink sink;
  CSearchThread search;
  search.SetNetwork(LoopbackNetwork(device.port()));
  ReleaseOnExit release_on_exit{sink};
  ASSERT_TRUE(search.Start(kLoopback, sink.Sink()));
  ASSERT_TRUE(device.WaitHeard(1));
  zq::net::Endpoint thread_socket{kLoopback, device.Senders()[0]};
  device.SendTo(thread_socket, ReplyText("FIRST"));
  ASSERT_TRUE(sink.WaitEntered());

  // 600 replies of about 1.4 KB: 840 KB of text, more than twice the buffer a socket
  // gets by default. Sent in groups that fit in that default buffer, each after the
  // one before has been taken off the socket, so nothing depends on how fast the
  // machine is.
  constexpr int kBurst = 600, kGroup = 32;
  const std::string padding(1000, ' ');
  std::set<std::string> expected = {"FIRST"};
  for (int sent = 0; sent < kBurst;) {
    for (int k = 0; k < kGroup && sent < kBurst; ++k, ++sent) {
      std::string serial = "BURST" + std::to_string(sent);
      device.SendTo(thread_socket, ReplyText(serial, padding));
      expected.insert(serial);
    }
    const int taken = 1 + sent;
    ASSERT_TRUE(WaitLong([&] { return search.ReceivedCount() >= taken; }))
        << "taken off the socket: " << search.ReceivedCount() << " of " << taken;
  }
  EXPECT_EQ(sink.Texts().size(), 1u);  // the thread is still held
  sink.Release();
  ASSERT_TRUE(WaitLong([&] { return sink.Texts().size() >= expected.size(); }));
  search.Stop();
  std::vector<std::string> texts = sink.Texts();
  std::multiset<std::string> heard;
  for (const std::string& t : texts) {
    size_t at = t.find("SerialNumber=\"") + 14;
    heard.insert(t.substr(at, t.find('"', at) - at));
  }
  EXPECT_EQ(std::set<std::string>(heard.begin(), heard.end()), expected);
  EXPECT_EQ(heard.size(), expected.size()) << "a reply was handed on twice";
}

// The receive buffer a search socket gets when made by a process of the given uid.
int ReceiveBufferAs(uid_t uid) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    int granted = -1;
    if (setgid(uid) == 0 && setuid(uid) == 0) {
      zq::net::Socket s = CreateBroadcastSocket(0, "", 0);
      socklen_t len = sizeof(granted);
      if (!s.valid() || getsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) granted = -2;
    }
    _exit(write(fds[1], &granted, sizeof(granted)) == sizeof(granted) ? 0 : 1);
  }
  close(fds[1]);
  int granted = -1;
  if (read(fds[0], &granted, sizeof(granted)) != sizeof(granted)) granted = -1;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return granted;
}

TEST(SearchThread, SocketsGetTheLargeReceiveBufferAnOrdinaryUserIsAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root in the namespace to act as an ordinary user";
  long rmem_max = 0;
  std::ifstream("/proc/sys/net/core/rmem_max") >> rmem_max;
  ASSERT_GT(rmem_max, 0);
  // The kernel doubles what it grants for its own bookkeeping.
  const long allowed = 2 * std::min<long>(kSearchReceiveBuffer, rmem_max);
  constexpr uid_t kNobody = 65534;
  int user = ReceiveBufferAs(kNobody);
  if (user == -1) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_GE(user, allowed) << "rmem_max " << rmem_max;
  EXPECT_GE(ReceiveBufferAs(0), user);
}

TEST(SearchThread, OneShotBroadcastSendsFromEverySocket) {
  LoopbackDevice device("");
  BroadcastOnAllAdapters("one-shot", LoopbackNetwork(device.port()));
  ASSERT_TRUE(device.WaitHeard(2));
  EXPECT_EQ(device.Heard()[0], "one-shot");
}

}  // namespace
}  // namespace tollan
