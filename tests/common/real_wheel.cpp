/*
 * Sends wheel turns as XTest button events over a short-lived X connection, and asks GTK where its
 * keyboard focus lies.
 */
#include "tests/common/real_wheel.h"

#include <wx/window.h>

#include <cstdlib>

// After wx: the toolkit's own focus.
#include <gtk/gtk.h>

// After wx: Xlib's macros would clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zq::testing {

bool TurnWheel(const wxPoint& screen, int notches) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool sent = XTestFakeMotionEvent(display, -1, screen.x, screen.y, CurrentTime) != 0;
  const unsigned button = notches > 0 ? 4 : 5;
  // Each notch is a press and a release: -3 gives three of button 5, and 0 only moves the pointer.
  for (int i = 0; i < std::abs(notches); ++i)
    sent = sent && XTestFakeButtonEvent(display, button, True, CurrentTime) != 0 &&
           XTestFakeButtonEvent(display, button, False, CurrentTime) != 0;
  // Makes the server process the buffered events before the connection closes.
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

bool HasToolkitFocus(const wxWindow* control) {
  auto* widget = static_cast<GtkWidget*>(control->GetHandle());
  GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
  GtkWidget* focus = top != nullptr && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  // A window remembers its focus widget even while inactive, hence the gtk_widget_has_focus test.
  return focus != nullptr && gtk_widget_has_focus(focus) && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

}  // namespace zq::testing
