// Device logins on workers, with a login that waits until the test lets it go.
#include "tollan/device_work/login_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tollan {
namespace {

using namespace std::chrono_literals;

// Logins to addresses in `held` wait until released; the others answer at once
// with the port as handle.
struct FakeDevices {
  std::mutex m;
  std::condition_variable cv;
  std::set<std::string> held;
  std::map<uint64_t, int> results;  // ticket -> handle
  int waiting = 0;

  int Login(const LoginRequest& r) {
    std::unique_lock<std::mutex> lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [&] { return held.count(r.ip) == 0; });
    --waiting;
    return r.port;
  }
  void Deliver(uint64_t ticket, int handle) {
    std::lock_guard<std::mutex> lock(m);
    results[ticket] = handle;
    cv.notify_all();
  }
  void Release(const std::string& ip) {
    std::lock_guard<std::mutex> lock(m);
    held.erase(ip);
    cv.notify_all();
  }
  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, 20s, pred);
  }
};

std::unique_ptr<CLoginWorkers> MakeWorkers(const std::shared_ptr<FakeDevices>& devices, size_t threads) {
  return std::make_unique<CLoginWorkers>([devices](const LoginRequest& r) { return devices->Login(r); },
                                         [devices](uint64_t t, int h) { devices->Deliver(t, h); }, threads);
}

LoginRequest Request(uint64_t ticket, const std::string& ip, uint16_t port, uintptr_t row = 0) {
  LoginRequest r;
  r.ticket = ticket;
  r.ip = ip;
  r.port = port;
  r.row = row;
  return r;
}

// A device that does not answer holds one worker only: the others log in meanwhile.
TEST(LoginWorkers, SilentDeviceDoesNotHoldTheOthers) {
  auto devices = std::make_shared<FakeDevices>();
  devices->held = {"10.9.0.9"};
  auto workers = MakeWorkers(devices, 4);
  workers->Start(Request(1, "10.9.0.9", 91));
  ASSERT_TRUE(devices->WaitFor([&] { return devices->waiting == 1; }));
  for (uint64_t t = 2; t <= 6; ++t) workers->Start(Request(t, "10.9.0." + std::to_string(t), uint16_t(90 + t)));
  ASSERT_TRUE(devices->WaitFor([&] { return devices->results.size() == 5; }));
  EXPECT_EQ(devices->results.count(1), 0u);
  EXPECT_EQ(devices->results[6], 96);
  devices->Release("10.9.0.9");
  ASSERT_TRUE(devices->WaitFor([&] { return devices->results.size() == 6; }));
  EXPECT_EQ(devices->results[1], 91);
}

// The owner goes while a login hangs: queued logins are dropped, the owner does
// not wait past its drain time, and the hanging login still hands its result over.
TEST(LoginWorkers, OwnerGoesWhileALoginHangs) {
  auto devices = std::make_shared<FakeDevices>();
  devices->held = {"10.9.0.9"};
  auto workers = MakeWorkers(devices, 1);
  workers->SetDrainTime(50);
  workers->Start(Request(1, "10.9.0.9", 91));
  ASSERT_TRUE(devices->WaitFor([&] { return devices->waiting == 1; }));
  workers->Start(Request(2, "10.9.0.2", 92));  // queued behind the hanging one
  workers.reset();
  devices->Release("10.9.0.9");
  ASSERT_TRUE(devices->WaitFor([&] { return devices->results.size() == 1; }));
  EXPECT_EQ(devices->results[1], 91);
  std::this_thread::sleep_for(100ms);
  std::lock_guard<std::mutex> lock(devices->m);
  EXPECT_EQ(devices->results.count(2), 0u);
}

// A new search drops the logins still queued for the rows it deleted: the one
// running finishes and delivers, the queued ones never start, and logins queued
// afterwards run as soon as a worker is free.
TEST(LoginWorkers, DroppedQueueNeverStartsAndLaterLoginsGoFirst) {
  auto devices = std::make_shared<FakeDevices>();
  devices->held = {"10.9.0.9"};
  auto workers = MakeWorkers(devices, 1);
  workers->Start(Request(1, "10.9.0.9", 91));
  ASSERT_TRUE(devices->WaitFor([&] { return devices->waiting == 1; }));
  for (uint64_t t = 2; t <= 4; ++t) workers->Start(Request(t, "10.9.0." + std::to_string(t), uint16_t(90 + t)));
  EXPECT_EQ(workers->DropQueued(), 3u);
  workers->Start(Request(5, "10.9.0.5", 95));
  devices->Release("10.9.0.9");
  ASSERT_TRUE(devices->WaitFor([&] { return devices->results.size() == 2; }));
  std::lock_guard<std::mutex> lock(devices->m);
  EXPECT_EQ(devices->results[1], 91);
  EXPECT_EQ(devices->results[5], 95);
}

// Rows that keep changing their address while every worker hangs: each row
// keeps one waiting login, its latest, in the place of its first; the running
// ones are untouched. Requests without a row are never merged.
TEST(LoginWorkers, ALaterLoginOfARowTakesThePlaceOfItsWaitingOne) {
  auto devices = std::make_shared<FakeDevices>();
  devices->held = {"10.9.0.9"};
  auto workers = MakeWorkers(devices, 1);
  workers->Start(Request(1, "10.9.0.9", 91, 7));  // runs and hangs: row 7's first login
  ASSERT_TRUE(devices->WaitFor([&] { return devices->waiting == 1; }));
  uint64_t ticket = 2;
  for (int change = 0; change < 50; ++change) {
    for (uintptr_t row = 1; row <= 3; ++row)
      workers->Start(Request(ticket++, "10.8." + std::to_string(change % 2) + "." + std::to_string(row),
                             uint16_t(1000 + change * 10 + row), row));
    workers->Start(Request(ticket++, "10.9.0.9", 91, 7));  // row 7 again, behind its running login
    workers->Start(Request(ticket++, "10.7.0.1", 70));     // no row: each one counts
  }
  EXPECT_EQ(workers->Waiting(), 4u + 50u);
  devices->Release("10.9.0.9");
  ASSERT_TRUE(devices->WaitFor([&] { return devices->results.size() == 1 + 4 + 50; }));
  std::lock_guard<std::mutex> lock(devices->m);
  // Each row's latest request is the one that ran: the ports of the last change.
  for (uintptr_t row = 1; row <= 3; ++row) {
    int port = 0;
    for (const auto& [t, handle] : devices->results)
      if (handle % 10 == static_cast<int>(row) && handle >= 1000) port = std::max(port, handle);
    EXPECT_EQ(port, 1000 + 49 * 10 + static_cast<int>(row)) << row;
  }
  EXPECT_EQ(devices->results.count(1), 1u);
}

}  // namespace
}  // namespace tollan
