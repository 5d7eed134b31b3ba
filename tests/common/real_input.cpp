#include "tests/common/real_input.h"

#include <wx/app.h>
#include <wx/time.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

// After wx: Xlib's macros (None, Status, Bool ...) would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zq::testing {
namespace {

// Each simulator owns its X connection; it flushes the queued events when it goes.
void Simulate(const std::function<void(wxUIActionSimulator&)>& steps) {
  wxUIActionSimulator sim;
  steps(sim);
}

Window XidOf(const wxWindow* top_level) {
  auto* widget = static_cast<GtkWidget*>(top_level->GetHandle());
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

// A connection of its own, as another client (the window manager) would have.
template <class F>
bool WithDisplay(F f) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  f(display);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

// A client message about the window: to the window itself, or to the root
// window, where the window manager takes its requests.
bool SendClientMessageTo(Window xid, const char* message, bool to_root,
                         const std::function<void(Display*, long*)>& fill) {
  if (xid == 0) return false;
  return WithDisplay([&](Display* display) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    fill(display, event.xclient.data.l);
    if (to_root)
      XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    else
      XSendEvent(display, xid, False, NoEventMask, &event);
  });
}

bool SendClientMessage(const wxWindow* top_level, const char* message, bool to_root,
                       const std::function<void(Display*, long*)>& fill) {
  return SendClientMessageTo(XidOf(top_level), message, to_root, fill);
}

// Two presses of one button close in time and place are one double click to the
// toolkit, and a row's double click starts its preview (a failed one asks in a
// modal box). A test's separate clicks stay separate: a click near the last one
// waits until the toolkit can no longer pair the two. The simulator has the X
// server process each press before it returns, so the time is counted from there.
struct LastClick {
  bool valid = false;
  wxPoint at;
  int button = 0;
  std::chrono::steady_clock::time_point done;
};
LastClick last_click;

void WaitOutDoubleClick(const wxPoint& at, int button) {
  if (!last_click.valid || last_click.button != button) return;
  int pair_ms = 400, distance = 5;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &pair_ms, "gtk-double-click-distance", &distance, nullptr);
  if (std::abs(at.x - last_click.at.x) > distance || std::abs(at.y - last_click.at.y) > distance) return;
  const auto separate = last_click.done + std::chrono::milliseconds(pair_ms + 20);
  while (std::chrono::steady_clock::now() < separate) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
}

void NoteClick(const wxPoint& at, int button) {
  last_click.valid = true;
  last_click.at = at;
  last_click.button = button;
  last_click.done = std::chrono::steady_clock::now();
}

}  // namespace

wxPoint CentreOf(const wxWindow* window) {
  wxRect r = window->GetScreenRect();
  return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
}

void Click(const wxPoint& screen, int button) {
  WaitOutDoubleClick(screen, button);
  Simulate([&](wxUIActionSimulator& sim) {
    sim.MouseMove(screen);
    sim.MouseClick(button);
  });
  NoteClick(screen, button);
}

void DoubleClick(const wxPoint& screen) {
  WaitOutDoubleClick(screen, wxMOUSE_BTN_LEFT);
  Simulate([&](wxUIActionSimulator& sim) {
    sim.MouseMove(screen);
    sim.MouseDblClick();
  });
  NoteClick(screen, wxMOUSE_BTN_LEFT);
}

void PressKey(int key_code) {
  Simulate([&](wxUIActionSimulator& sim) { sim.Char(key_code); });
}

bool TabUntilFocused(const wxWindow* target, int most_presses) {
  for (int press = 0; press < most_presses && wxWindow::FindFocus() != target; ++press) {
    const wxWindow* before = wxWindow::FindFocus();
    PressKey(WXK_TAB);
    // The toolkit moves the focus once it has read the key.
    wxLongLong end = wxGetLocalTimeMillis() + 1000;
    while (wxWindow::FindFocus() == before && wxGetLocalTimeMillis() < end) {
      wxTheApp->Yield(true);
      wxMilliSleep(5);
    }
  }
  return wxWindow::FindFocus() == target;
}

bool RequestClose(const wxWindow* top_level) {
  return SendClientMessage(top_level, "WM_PROTOCOLS", false, [](Display* display, long* data) {
    data[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    data[1] = CurrentTime;
  });
}

namespace {

Atom AtomOf(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Source indication 2: the request comes from a pager, that is from the user.
constexpr long kFromUser = 2;

bool SendToRoot(const wxWindow* top_level, const char* message, const long (&items)[5]) {
  return SendClientMessage(top_level, message, true, [&](Display*, long* data) {
    for (int i = 0; i < 5; ++i) data[i] = items[i];
  });
}

// The 32-bit items of a window's property of the given type (atoms, windows, ...).
std::vector<unsigned long> Items(Display* display, Window window, const char* property, Atom item_type) {
  std::vector<unsigned long> items;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, AtomOf(display, property), 0, 64, False, item_type, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      auto* values = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items as longs
      items.assign(values, values + count);
    }
    XFree(data);
  }
  return items;
}

}  // namespace

bool WindowManagerRunning() {
  bool running = false;
  WithDisplay([&](Display* display) {
    running = Items(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).size() == 1;
  });
  return running;
}

bool WmManages(const wxWindow* top_level) {
  Window xid = XidOf(top_level);
  bool managed = false;
  if (xid == 0) return false;
  WithDisplay([&](Display* display) {
    std::vector<unsigned long> state = Items(display, xid, "WM_STATE", AtomOf(display, "WM_STATE"));
    managed = !state.empty() && state[0] == NormalState;
  });
  return managed;
}

bool Settled(const wxWindow* top_level) {
  const wxSize client = XClientRect(top_level).GetSize();
  if (client != top_level->GetClientSize() || client == wxSize(2, 1)) return false;
  if (!WindowManagerRunning()) return true;
  if (!WmManages(top_level)) return false;
  // The toolkit's size of the window counts the frame the window manager has given it.
  std::vector<unsigned long> frame;
  Window xid = XidOf(top_level);
  WithDisplay([&](Display* display) { frame = Items(display, xid, "_NET_FRAME_EXTENTS", XA_CARDINAL); });
  return frame.size() == 4 && top_level->GetSize() == client + wxSize(static_cast<int>(frame[0] + frame[1]),
                                                                      static_cast<int>(frame[2] + frame[3]));
}

bool WmMoveResize(const wxWindow* top_level, int x, int y, int width, int height) {
  // Gravity north-west, x, y, width and height given.
  const long flags = 1 | (0xF << 8) | (kFromUser << 12);
  return SendToRoot(top_level, "_NET_MOVERESIZE_WINDOW", {flags, x, y, width, height});
}

bool WmMaximize(const wxWindow* top_level, bool maximized) {
  long vert = 0, horz = 0;
  bool connected = WithDisplay([&](Display* display) {
    vert = static_cast<long>(AtomOf(display, "_NET_WM_STATE_MAXIMIZED_VERT"));
    horz = static_cast<long>(AtomOf(display, "_NET_WM_STATE_MAXIMIZED_HORZ"));
  });
  return connected && SendToRoot(top_level, "_NET_WM_STATE", {maximized ? 1 : 0, vert, horz, kFromUser, 0});
}

bool WmClose(const wxWindow* top_level) { return WmCloseWindowId(XidOf(top_level)); }

bool WmCloseWindowId(unsigned long xid) {
  return SendClientMessageTo(xid, "_NET_CLOSE_WINDOW", true, [](Display*, long* data) {
    data[0] = CurrentTime;
    data[1] = kFromUser;
  });
}

bool WmIsMaximized(const wxWindow* top_level) {
  Window xid = XidOf(top_level);
  int found = 0;
  if (xid == 0) return false;
  WithDisplay([&](Display* display) {
    for (unsigned long atom : Items(display, xid, "_NET_WM_STATE", XA_ATOM))
      if (atom == AtomOf(display, "_NET_WM_STATE_MAXIMIZED_VERT") ||
          atom == AtomOf(display, "_NET_WM_STATE_MAXIMIZED_HORZ"))
        ++found;
  });
  return found == 2;
}

wxRect XClientRect(const wxWindow* top_level) { return XWindowRect(top_level); }

wxRect XWindowRect(const wxWindow* window) {
  Window xid = XidOf(window);
  wxRect rect;
  if (xid == 0) return rect;
  WithDisplay([&](Display* display) {
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, xid, &root, &x, &y, &width, &height, &border, &depth)) return;
    if (!XTranslateCoordinates(display, xid, root, 0, 0, &x, &y, &child)) return;
    rect = wxRect(x, y, static_cast<int>(width), static_cast<int>(height));
  });
  return rect;
}

wxRect XFrameRect(const wxWindow* top_level) {
  wxRect rect = XClientRect(top_level);
  std::vector<unsigned long> frame;  // left, right, top, bottom
  WithDisplay([&](Display* display) { frame = Items(display, XidOf(top_level), "_NET_FRAME_EXTENTS", XA_CARDINAL); });
  if (frame.size() != 4 || rect.IsEmpty()) return rect;
  const int left = static_cast<int>(frame[0]), right = static_cast<int>(frame[1]);
  const int top = static_cast<int>(frame[2]), bottom = static_cast<int>(frame[3]);
  return wxRect(rect.x - left, rect.y - top, rect.width + left + right, rect.height + top + bottom);
}

bool CaptureWindow(const wxWindow* top_level, const std::string& png_path) {
  auto* widget = static_cast<GtkWidget*>(top_level->GetHandle());
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  if (gdk == nullptr) return false;
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  if (pixels == nullptr) return false;
  size_t slash = png_path.rfind('/');
  if (slash != std::string::npos) g_mkdir_with_parents(png_path.substr(0, slash).c_str(), 0755);
  bool ok = gdk_pixbuf_save(pixels, png_path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixels);
  return ok;
}

}  // namespace zq::testing
