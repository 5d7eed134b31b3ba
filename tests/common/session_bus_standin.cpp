/*
 * Runs a private dbus-daemon as a child process and answers lock-state calls on it from a thread
 * of this process. The constructor starts the daemon, waits for its socket file, then starts the
 * thread and waits for its verdict in ready_ or failed_. Serve connects, registers the objects,
 * takes the bus names and runs the main loop until the destructor quits it. The handlers read the
 * public atomics at the time of a call, so a test can flip them from its own thread while the loop
 * runs.
 */
#include "tests/common/session_bus_standin.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "tests/common/wait_for.h"

namespace zq_test {

namespace {

constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c1";

// GDBus dispatches by this description and refuses methods it does not list, so a new method needs
// an entry here as well as an answer in MethodCall. Nothing here signals a change of a flag: a
// client sees the new value when it next asks.
const char* const kIntrospection =
    "<node>"
    " <interface name='org.freedesktop.login1.Manager'>"
    "  <method name='GetSession'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
    "  <method name='GetSessionByPID'><arg type='u' direction='in'/><arg type='o' direction='out'/></method>"
    " </interface>"
    " <interface name='org.freedesktop.login1.Session'>"
    "  <property name='LockedHint' type='b' access='read'/>"
    " </interface>"
    " <interface name='org.freedesktop.ScreenSaver'>"
    "  <method name='GetActive'><arg type='b' direction='out'/></method>"
    " </interface>"
    "</node>";

// Serves all the interfaces above. Every method but GetActive returns an object path, so both
// session lookups give kSessionPath whatever id or PID was asked for.
void MethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                GDBusMethodInvocation* invocation, gpointer user) {
  auto* self = static_cast<SessionBusStandIn*>(user);
  if (std::strcmp(method, "GetActive") == 0)
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", gboolean(self->screenSaverActive.load())));
  else
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
}

// LockedHint is the one property declared, so the name needs no look.
GVariant* GetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                      gpointer user) {
  return g_variant_new_boolean(static_cast<SessionBusStandIn*>(user)->lockedHint.load());
}

const GDBusInterfaceVTable kVTable = {MethodCall, GetProperty, nullptr, {}};

// Flag 4 tells the bus not to queue the request: a name held by another connection gives an answer
// other than 1, hence false, instead of a place in line.
bool OwnName(GDBusConnection* bus, const char* name) {
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!r) return false;
  guint32 answer = 0;
  g_variant_get(r, "(u)", &answer);
  g_variant_unref(r);
  return answer == 1;  // the primary owner
}

}  // namespace

SessionBusStandIn::SessionBusStandIn(bool loginManager, bool screenSaver) {
  const std::string socket = dir_.File("bus");
  address_ = "unix:path=" + socket;
  daemon_ =
      zq::StartProgram({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}, dir_.path());
  // After this return no loop or thread exists and Ready() stays false; the destructor copes with
  // both.
  if (daemon_ < 0 || !WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }, 10000)) return;
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this, loginManager, screenSaver] { Serve(loginManager, screenSaver); });
  WaitFor([&] { return ready_ || failed_; }, 10000);
}

void SessionBusStandIn::Serve(bool loginManager, bool screenSaver) {
  // GDBus delivers calls to the context that is the thread's default at registration. Without this
  // push they would go to the global one, which is not run here.
  g_main_context_push_thread_default(context_);
  // The socket file appears when the daemon binds it, a moment before it
  // listens: on a loaded machine the first connections are refused.
  GDBusConnection* bus = nullptr;
  WaitFor(
      [&] {
        bus = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        return bus != nullptr;
      },
      10000);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  bool ok = bus && node;
  auto serve = [&](const char* path, const char* iface) {
    // Once ok is false the && skips the later steps, so a null bus or node is never used.
    ok = ok && g_dbus_connection_register_object(bus, path, g_dbus_node_info_lookup_interface(node, iface), &kVTable,
                                                 this, nullptr, nullptr) > 0;
  };
  if (loginManager) {
    serve("/org/freedesktop/login1", "org.freedesktop.login1.Manager");
    serve(kSessionPath, "org.freedesktop.login1.Session");
    // The name comes after the objects, so a client that sees it finds them in place.
    ok = ok && OwnName(bus, "org.freedesktop.login1");
  }
  if (screenSaver) {
    serve("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver");
    ok = ok && OwnName(bus, "org.freedesktop.ScreenSaver");
  }
  if (ok) {
    ready_ = true;
    g_main_loop_run(loop_);
  } else {
    failed_ = true;
  }
  if (bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  if (node) g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_);
}

void SessionBusStandIn::Use() const {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

// The thread goes first, since it uses the loop, the context and the flags; the daemon ends last.
// If Serve failed, the quit source never runs and is dropped with the context.
SessionBusStandIn::~SessionBusStandIn() {
  if (thread_.joinable()) {
    // Quit from inside the loop: a quit before the loop runs would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
  if (daemon_ > 0) zq::EndProgram(daemon_);
}

}  // namespace zq_test
