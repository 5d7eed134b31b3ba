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

// The group a window keeps, held with the window (also while it is, for a moment, in another).
constexpr char kOwnGroup[] = "zq-own-input-group";
constexpr char kRegroupPending[] = "zq-regroup-pending";

// While a modal dialog runs, wxGTK moves a window with its own group into its
// transient parent's group as soon as a scroll bar in it is realized, and gives
// it a grab there (a cure for Ubuntu's overlay scroll bars). In the modal main
// window's group that grab outlives the window's hiding: the main window then
// takes no click and drops its close box's request. The window goes back to its
// own group (which drops that grab) once the realize has been handled, before
// the next event is taken.
gboolean Regroup(gpointer data) {
  GtkWindow* window = GTK_WINDOW(data);
  g_object_set_data(G_OBJECT(window), kRegroupPending, nullptr);
  auto* own = static_cast<GtkWindowGroup*>(g_object_get_data(G_OBJECT(window), kOwnGroup));
  if (own != nullptr && gtk_window_get_group(window) != own) gtk_window_group_add_window(own, window);
  g_object_unref(window);
  return G_SOURCE_REMOVE;
}

gboolean OnRealize(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* widget = static_cast<GtkWidget*>(g_value_peek_pointer(params));
  GtkWidget* top = widget != nullptr && GTK_IS_WIDGET(widget) ? gtk_widget_get_toplevel(widget) : nullptr;
  if (top == nullptr || !GTK_IS_WINDOW(top) || g_object_get_data(G_OBJECT(top), kOwnGroup) == nullptr ||
      g_object_get_data(G_OBJECT(top), kRegroupPending) != nullptr)
    return TRUE;
  g_object_set_data(G_OBJECT(top), kRegroupPending, top);
  g_idle_add_full(G_PRIORITY_HIGH, Regroup, g_object_ref(top), nullptr);
  return TRUE;  // stays for every later realize
}

void WatchRealizes() {
  static const bool watching = [] {
    g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, OnRealize, nullptr, nullptr);
    return true;
  }();
  (void)watching;
}

}  // namespace

void KeepInputWhileModal(wxWindow* window) {
  GtkWindow* native = NativeWindow(window);
  if (native == nullptr || g_object_get_data(G_OBJECT(native), kOwnGroup) != nullptr) return;
  WatchRealizes();
  if (gtk_window_has_group(native)) {
    // Already in a group (its modeless parent's, as the toolkit put it): that one is kept.
    g_object_set_data_full(G_OBJECT(native), kOwnGroup, g_object_ref(gtk_window_get_group(native)), g_object_unref);
    return;
  }
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, native);
  g_object_set_data_full(G_OBJECT(native), kOwnGroup, group, g_object_unref);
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
