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

}  // namespace

void KeepInputWhileModal(wxWindow* window) {
  GtkWindow* native = NativeWindow(window);
  if (native == nullptr || gtk_window_has_group(native)) return;
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, native);
  g_object_unref(group);  // the window keeps its group alive
}

bool HasOwnInputGroup(wxWindow* window) {
  GtkWindow* native = NativeWindow(window);
  return native != nullptr && gtk_window_has_group(native);
}

}  // namespace zq::ui
