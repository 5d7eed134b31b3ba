#include "tests/common/real_input.h"

#include <wx/uiaction.h>
#include <wx/window.h>

#include <functional>

// After wx: Xlib's macros (None, Status, Bool ...) would clash with its names.
#include <X11/Xlib.h>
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

}  // namespace

wxPoint CentreOf(const wxWindow* window) {
  wxRect r = window->GetScreenRect();
  return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
}

void Click(const wxPoint& screen, int button) {
  Simulate([&](wxUIActionSimulator& sim) {
    sim.MouseMove(screen);
    sim.MouseClick(button);
  });
}

void DoubleClick(const wxPoint& screen) {
  Simulate([&](wxUIActionSimulator& sim) {
    sim.MouseMove(screen);
    sim.MouseDblClick();
  });
}

void PressKey(int key_code) {
  Simulate([&](wxUIActionSimulator& sim) { sim.Char(key_code); });
}

bool RequestClose(const wxWindow* top_level) {
  Window xid = XidOf(top_level);
  if (xid == 0) return false;
  return WithDisplay([&](Display* display) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, xid, False, NoEventMask, &event);
  });
}

bool ResizeFromOutside(const wxWindow* top_level, int width, int height) {
  Window xid = XidOf(top_level);
  if (xid == 0) return false;
  return WithDisplay([&](Display* display) {
    XResizeWindow(display, xid, static_cast<unsigned>(width), static_cast<unsigned>(height));
  });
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
