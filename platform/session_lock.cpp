#include "platform/session_lock.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/thread.h"

namespace zq {

namespace {

constexpr uint32_t kCallMs = 1000;
constexpr uint32_t kPollMs = 500;
constexpr uint32_t kStopMs = 4 * kCallMs + 1000;  // the calls of one look

std::string SystemBusAddress() {
  if (const char* a = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); a && *a) return a;
  return access("/run/dbus/system_bus_socket", F_OK) == 0 ? "unix:path=/run/dbus/system_bus_socket" : "";
}

// The session bus of the environment, or the per-user socket; never an autolaunched one.
std::string SessionBusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return "";
  const std::string path = std::string(runtime) + "/bus";
  return access(path.c_str(), F_OK) == 0 ? "unix:path=" + path : "";
}

GDBusConnection* Connect(const std::string& address) {
  if (address.empty()) return nullptr;
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// A method call answered with one value of the type; null on any failure.
GVariant* Call(GDBusConnection* bus, const char* name, const char* path, const char* iface, const char* method,
               GVariant* args, const char* type) {
  if (!bus) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, iface, method, args, G_VARIANT_TYPE(type),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(kCallMs), nullptr, nullptr);
  if (!reply) return nullptr;
  GVariant* value = g_variant_get_child_value(reply, 0);
  g_variant_unref(reply);
  return value;
}

bool BoolOf(GVariant* v) {
  if (!v) return false;
  GVariant* inner = g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(v) : g_variant_ref(v);
  const bool on = g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  g_variant_unref(inner);
  g_variant_unref(v);
  return on;
}

// The two services' answers over connections kept between looks.
class LockQuery {
 public:
  ~LockQuery() {
    Drop(&system_);
    Drop(&session_);
  }
  bool Locked() { return LoginManagerLocked() || ScreenSaverActive(); }

 private:
  static void Drop(GDBusConnection** bus) {
    if (*bus) g_object_unref(*bus);
    *bus = nullptr;
  }
  // A closed connection (the bus went away) is made again at the next look.
  static GDBusConnection* Ensure(GDBusConnection** bus, const std::string& address) {
    if (*bus && g_dbus_connection_is_closed(*bus)) Drop(bus);
    if (!*bus) *bus = Connect(address);
    return *bus;
  }

  bool LoginManagerLocked() {
    GDBusConnection* bus = Ensure(&system_, SystemBusAddress());
    if (!bus) return false;
    if (sessionPath_.empty()) {
      const char* id = std::getenv("XDG_SESSION_ID");
      GVariant* path =
          id && *id ? Call(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "GetSession", g_variant_new("(s)", id), "(o)")
                    : Call(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)");
      if (!path) return false;
      sessionPath_ = g_variant_get_string(path, nullptr);
      g_variant_unref(path);
    }
    GVariant* hint = Call(bus, "org.freedesktop.login1", sessionPath_.c_str(), "org.freedesktop.DBus.Properties",
                          "Get", g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), "(v)");
    if (!hint) sessionPath_.clear();  // asked again next time: the manager may have restarted
    return BoolOf(hint);
  }

  bool ScreenSaverActive() {
    GDBusConnection* bus = Ensure(&session_, SessionBusAddress());
    return BoolOf(Call(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                       "org.freedesktop.ScreenSaver", "GetActive", nullptr, "(b)"));
  }

  GDBusConnection* system_ = nullptr;
  GDBusConnection* session_ = nullptr;
  std::string sessionPath_;
};

struct Listener {
  SessionLockListener call;
  bool reported = false;  // listeners start from "unlocked"
};

struct Watch {
  std::mutex lock;  // the listeners, and held while one is called
  std::map<int, Listener> listeners;
  int nextId = 0;
  std::mutex threadLock;  // starting and stopping the thread
  WorkerThread thread;
};

Watch& TheWatch() {
  static Watch* w = new Watch;  // lives to the process's end: listeners may leave during exit
  return *w;
}

void Run(const StopToken& stop) {
  Watch& w = TheWatch();
  LockQuery query;
  do {
    const bool locked = query.Locked();
    std::lock_guard<std::mutex> g(w.lock);
    for (auto& [id, l] : w.listeners)
      if (l.reported != locked) {
        l.reported = locked;
        l.call(locked);
      }
  } while (!stop.WaitForStop(kPollMs));
}

}  // namespace

int RegisterSessionLockListener(SessionLockListener listener) {
  Watch& w = TheWatch();
  int id;
  {
    std::lock_guard<std::mutex> g(w.lock);
    id = ++w.nextId;
    w.listeners[id] = Listener{std::move(listener)};
  }
  std::lock_guard<std::mutex> t(w.threadLock);
  if (!w.thread.IsRunning()) w.thread.Start("SessionLock", Run);
  return id;
}

void UnregisterSessionLockListener(int id) {
  Watch& w = TheWatch();
  bool last;
  {
    std::lock_guard<std::mutex> g(w.lock);
    w.listeners.erase(id);
    last = w.listeners.empty();
  }
  if (!last) return;
  std::lock_guard<std::mutex> t(w.threadLock);
  {
    std::lock_guard<std::mutex> g(w.lock);
    if (!w.listeners.empty()) return;  // one registered meanwhile keeps the watch running
  }
  // Ended here, not at the process's exit: the look under way finishes first (a bus
  // that does not answer leaves it to end on its own).
  w.thread.Stop(kStopMs);
}

bool SessionLockedNow() {
  LockQuery query;
  return query.Locked();
}

}  // namespace zq
