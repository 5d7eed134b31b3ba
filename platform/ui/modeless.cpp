#include "platform/ui/modeless.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace zq::ui {
namespace {

GtkWindow* NativeWindow(wxWindow* window) {
  if (window == nullptr) return nullptr;
  GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
  return widget != nullptr && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}

// The window manager's window group (WM_HINTS): a window manager takes a modal
// dialog without a parent as modal for its whole group and keeps every other
// window of the group from taking focus and clicks.
void LeadOwnGroup(GtkWidget* widget, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk != nullptr) gdk_window_set_group(gdk, gdk);
}

}  // namespace

void KeepInputWhileModal(wxWindow* window) {
  GtkWindow* native = NativeWindow(window);
  if (native == nullptr || gtk_window_has_group(native)) return;
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, native);
  g_object_unref(group);  // the window keeps its group alive
  if (gtk_widget_get_realized(GTK_WIDGET(native))) LeadOwnGroup(GTK_WIDGET(native), nullptr);
  g_signal_connect(native, "realize", G_CALLBACK(LeadOwnGroup), nullptr);
}

void MoveMapped(wxWindow* top_level, const wxPoint& place) {
  GtkWindow* native = NativeWindow(top_level);
  if (native != nullptr) gtk_window_move(native, place.x, place.y);
}

bool HasOwnInputGroup(wxWindow* window) {
  GtkWindow* native = NativeWindow(window);
  return native != nullptr && gtk_window_has_group(native);
}

}  // namespace zq::ui
