// Collects what the SDK's callbacks deliver, with the delivering thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devsim/sim_fixture.h"
#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/net.h"

namespace netsdk_test {

// One callback call, copied whole, so it stays valid after the SDK's own buffers are gone.
struct Delivery {
  bool aux;
  int handle;
  // For an aux delivery the low 24 bits are the command and the bits above tell failure.
  int code;  // event type, or the response code
  std::string data;
  std::thread::id thread;
};

class Recorder {
 public:
  // The callbacks are registered without a handle and get this object as user, so a second
  // Recorder would take over the first one's deliveries.
  Recorder() {
    ZQ_NETSDK_IPC_Init();
    ZQ_NETSDK_IPC_SetStatusEventCallBack(&Recorder::OnStatus, this);
    ZQ_NETSDK_IPC_SetAUXResponseCallBack(&Recorder::OnAux, this);
  }
  // Logs out while the callbacks still point to a live object, then turns reconnection off so the
  // setting does not reach the next test, and unregisters last.
  ~Recorder() {
    ZQ_NETSDK_IPC_LogoutAll();
    ZQ_NETSDK_IPC_SetAutoReconnect(0, 0);
    ZQ_NETSDK_IPC_SetStatusEventCallBack(nullptr, nullptr);
    ZQ_NETSDK_IPC_SetAUXResponseCallBack(nullptr, nullptr);
  }

  // The first delivery after `from` that matches, waiting up to ms.
  bool WaitFor(const std::function<bool(const Delivery&)>& match, Delivery* out = nullptr, int ms = 5000,
               size_t from = 0) {
    // The search restarts at index from on each wake-up, so deliveries made before the call count
    // as well. Take count() before an action and pass it here: with 4 recorded, index 4 is the
    // first one looked at. match runs under mu_, so it must not call count() or all().
    std::unique_lock<std::mutex> lock(mu_);
    bool ok = cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (size_t i = from; i < all_.size(); ++i) {
        if (match(all_[i])) {
          if (out) *out = all_[i];
          return true;
        }
      }
      return false;
    });
    return ok;
  }
  bool WaitEvent(int handle, int type, Delivery* out = nullptr, int ms = 5000, size_t from = 0) {
    return WaitFor([&](const Delivery& d) { return !d.aux && d.handle == handle && d.code == type; }, out, ms, from);
  }
  bool WaitAux(int handle, int command, Delivery* out = nullptr, int ms = 5000, size_t from = 0) {
    // A failed answer matches too: 1 << 24 | 999 masked with 0xFFFFFF is 999. Callers check the
    // full code themselves.
    return WaitFor([&](const Delivery& d) { return d.aux && d.handle == handle && (d.code & 0xFFFFFF) == command; },
                   out, ms, from);
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mu_);
    return all_.size();
  }
  std::vector<Delivery> all() {
    std::lock_guard<std::mutex> lock(mu_);
    return all_;
  }

 private:
  // Types with a fixed-size binary record, which may hold zero bytes and must be copied by length.
  // 0 means text that ends at its terminator.
  static size_t RecordSize(int type) {
    switch (type) {
      case 23: return 168;
      case 24: return 536;
      case 25: return 276;
      case 30: return 1360;
      default: return 0;
    }
  }
  static int OnStatus(int handle, int type, const char* data, void* user) {
    auto* self = static_cast<Recorder*>(user);
    size_t n = RecordSize(type);
    self->Add({false, handle, type, n ? std::string(data, n) : std::string(data), std::this_thread::get_id()});
    return 0;
  }
  static int OnAux(int handle, int code, const char* text, void* user) {
    static_cast<Recorder*>(user)->Add({true, handle, code, text, std::this_thread::get_id()});
    return 0;
  }
  void Add(Delivery d) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      all_.push_back(std::move(d));
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Delivery> all_;
};

inline int LoginTo(const devsim::Simulator& sim, size_t i, const char* password = "870913") {
  devsim::DeviceSetup s = sim.Setup(i);
  return ZQ_NETSDK_IPC_Login(zq::net::IpToString(s.ip).c_str(), s.ptz_port, "admin", password, 0);
}

// One simulated device, logged in, its connection reported.
class OneDevice : public testing::Test {
 protected:
  void SetUp() override {
    sim = devsim_test::StartSim(devsim_test::LoopbackOptions(1));
    ASSERT_TRUE(sim);
    h = LoginTo(*sim, 0);
    ASSERT_GT(h, 0);
    // Waiting here keeps the first connected event ahead of any count() a test takes.
    ASSERT_TRUE(rec.WaitEvent(h, ZQ_NETSDK_EVENT_CONNECTED));
  }
  // Declared before sim, so it is registered before the login and destroyed after the simulator.
  Recorder rec;
  std::unique_ptr<devsim::Simulator> sim;
  int h = 0;
};

}  // namespace netsdk_test
