// Whether the user's session is locked, for players that stop presenting
// while it is: the login manager's LockedHint of this session
// (org.freedesktop.login1 on the system bus) or the desktop screen saver's
// active state (org.freedesktop.ScreenSaver on the session bus), asked about
// every half second. Without either service the session is never locked.
// Buses: $DBUS_SYSTEM_BUS_ADDRESS and $DBUS_SESSION_BUS_ADDRESS, else their
// usual sockets; no bus is ever started.
//
// Threads: listeners are called on the watch's own thread, first when the
// session is found locked and then at every change. A listener must not
// register or unregister; after UnregisterSessionLockListener returns its
// listener is never called again. The watch runs while any listener is
// registered.
#pragma once
#include <functional>

namespace zq {

using SessionLockListener = std::function<void(bool locked)>;
// An id for UnregisterSessionLockListener (never 0).
int RegisterSessionLockListener(SessionLockListener listener);
void UnregisterSessionLockListener(int id);

// One look at both services now (the watch's question); true when either says locked.
bool SessionLockedNow();

}  // namespace zq
