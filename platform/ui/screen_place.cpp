/*
 * Connects callbacks to GTK signals of a top-level window's native widget, and reads the window's
 * geometry from GDK rather than from wx. Both hooks go through Connect, which gives the signal
 * connection its own heap copy of the callback. Both queries go through ShownNative and fall back
 * to wx's numbers while the window is not mapped.
 */
#include "platform/ui/screen_place.h"

#include <gtk/gtk.h>
#include <wx/window.h>

#include <utility>

namespace zq::ui {
namespace {

using Call = std::function<void()>;

gboolean OnConfigureEvent(GtkWidget*, GdkEventConfigure*, gpointer data) {
  (*static_cast<Call*>(data))();
  return FALSE;  // the toolkit's own handling goes on
}

gboolean OnMapEvent(GtkWidget*, GdkEvent*, gpointer data) {
  (*static_cast<Call*>(data))();
  return FALSE;
}

// GLib calls this once the handler is disconnected, at the latest when the widget is destroyed, so
// the callback's captures live that long.
void FreeCall(gpointer data, GClosure*) { delete static_cast<Call*>(data); }

void Connect(wxWindow* top_level, const char* signal, GCallback handler, std::function<void()> call) {
  GtkWidget* widget = top_level != nullptr ? static_cast<GtkWidget*>(top_level->GetHandle()) : nullptr;
  // Without a native window nothing is connected and the callback is dropped without a word.
  if (widget == nullptr || !GTK_IS_WINDOW(widget)) return;
  g_signal_connect_data(widget, signal, handler, new Call(std::move(call)), FreeCall, GConnectFlags(0));
}

}  // namespace

void OnScreenConfigure(wxWindow* top_level, std::function<void()> configured) {
  Connect(top_level, "configure-event", G_CALLBACK(OnConfigureEvent), std::move(configured));
}

void OnScreenMapped(wxWindow* top_level, std::function<void()> mapped) {
  Connect(top_level, "map-event", G_CALLBACK(OnMapEvent), std::move(mapped));
}

namespace {

// The native window of a shown top-level window, or null.
GdkWindow* ShownNative(const wxWindow* top_level) {
  GtkWidget* widget = top_level != nullptr ? static_cast<GtkWidget*>(top_level->GetHandle()) : nullptr;
  GdkWindow* gdk = widget != nullptr && GTK_IS_WINDOW(widget) ? gtk_widget_get_window(widget) : nullptr;
  // A realized widget has a GdkWindow before it is mapped, so having one does not yet mean shown.
  return gdk != nullptr && gtk_widget_get_mapped(widget) ? gdk : nullptr;
}

}  // namespace

wxSize ClientSizeOnScreen(const wxWindow* top_level) {
  GdkWindow* gdk = ShownNative(top_level);
  if (gdk == nullptr) return top_level != nullptr ? top_level->GetClientSize() : wxSize();
  return wxSize(gdk_window_get_width(gdk), gdk_window_get_height(gdk));
}

wxRect FrameRectOnScreen(const wxWindow* top_level) {
  GdkWindow* gdk = ShownNative(top_level);
  if (gdk == nullptr) return top_level != nullptr ? top_level->GetScreenRect() : wxRect();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return wxRect(frame.x, frame.y, frame.width, frame.height);
}

}  // namespace zq::ui
