// A private D-Bus bus for tests of the session's lock state: a dbus-daemon
// child listening in a temporary folder, and stand-ins of the login manager
// (org.freedesktop.login1: the session's LockedHint) and of the desktop screen
// saver (org.freedesktop.ScreenSaver: GetActive) served from this process on
// their own thread. Use() points both bus variables of the environment at it;
// set them before anything starts watching.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/common/temp_dir.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace zq_test {

class SessionBusStandIn {
 public:
  SessionBusStandIn(bool loginManager, bool screenSaver);
  ~SessionBusStandIn();
  SessionBusStandIn(const SessionBusStandIn&) = delete;
  SessionBusStandIn& operator=(const SessionBusStandIn&) = delete;

  // The bus runs and the services have their names.
  bool Ready() const { return ready_; }
  const std::string& Address() const { return address_; }
  // DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS of this process.
  void Use() const;

  std::atomic<bool> lockedHint{false};
  std::atomic<bool> screenSaverActive{false};

 private:
  void Serve(bool loginManager, bool screenSaver);

  TempDir dir_;
  std::string address_;
  pid_t daemon_ = -1;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> ready_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace zq_test
