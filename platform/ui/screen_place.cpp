#include "platform/ui/screen_place.h"

#include <gtk/gtk.h>
#include <wx/window.h>

#include <utility>

namespace zq::ui {
namespace {

using Configured = std::function<void()>;

gboolean OnConfigureEvent(GtkWidget*, GdkEventConfigure*, gpointer data) {
  (*static_cast<Configured*>(data))();
  return FALSE;  // the toolkit's own handling goes on
}

void FreeConfigured(gpointer data, GClosure*) { delete static_cast<Configured*>(data); }

}  // namespace

void OnScreenConfigure(wxWindow* top_level, std::function<void()> configured) {
  GtkWidget* widget = top_level != nullptr ? static_cast<GtkWidget*>(top_level->GetHandle()) : nullptr;
  if (widget == nullptr || !GTK_IS_WINDOW(widget)) return;
  g_signal_connect_data(widget, "configure-event", G_CALLBACK(OnConfigureEvent), new Configured(std::move(configured)),
                        FreeConfigured, GConnectFlags(0));
}

}  // namespace zq::ui
