// The session's lock state against stand-ins of the login manager and the
// screen saver on a private bus, and without either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/session_lock.h"
#include "tests/common/session_bus_standin.h"
#include "tests/common/wait_for.h"

namespace {

// What a listener was told, in order.
struct Told {
  std::mutex m;
  std::vector<bool> states;
  std::vector<bool> Get() {
    std::lock_guard<std::mutex> g(m);
    return states;
  }
};

TEST(SessionLock, EitherServiceLocksAndUnlocks) {
  struct Case {
    bool loginManager;
    const char* name;
  };
  for (const Case c : {Case{true, "login manager"}, Case{false, "screen saver"}}) {
    SCOPED_TRACE(c.name);
    zq_test::SessionBusStandIn bus(c.loginManager, !c.loginManager);
    ASSERT_TRUE(bus.Ready());
    bus.Use();
    auto setLocked = [&](bool on) { (c.loginManager ? bus.lockedHint : bus.screenSaverActive) = on; };
    EXPECT_FALSE(zq::SessionLockedNow());
    Told told;
    const int id = zq::RegisterSessionLockListener([&](bool locked) {
      std::lock_guard<std::mutex> g(told.m);
      told.states.push_back(locked);
    });
    setLocked(true);
    EXPECT_TRUE(zq::SessionLockedNow());
    EXPECT_TRUE(zq_test::WaitFor([&] { return told.Get() == std::vector<bool>{true}; }, 10000));
    setLocked(false);
    EXPECT_TRUE(zq_test::WaitFor([&] { return told.Get() == std::vector<bool>{true, false}; }, 10000));
    zq::UnregisterSessionLockListener(id);
    // Gone: a lock now is told to nobody.
    setLocked(true);
    zq_test::SleepMs(1200);
    EXPECT_EQ(told.Get(), (std::vector<bool>{true, false}));
  }
}

TEST(SessionLock, WithoutTheServicesNeverLocked) {
  zq_test::SessionBusStandIn bus(false, false);  // a bus, but nobody on it
  ASSERT_TRUE(bus.Ready());
  bus.Use();
  EXPECT_FALSE(zq::SessionLockedNow());
  // No bus at all (and none started in its place).
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus", 1);
  EXPECT_FALSE(zq::SessionLockedNow());
}

}  // namespace
