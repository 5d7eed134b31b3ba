#include "platform/ui/quit_request.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <atomic>

namespace zq::ui {
namespace {

std::atomic<bool> g_quit_under_way{false};

// Ends what runs modally above main: open popup menus, wx dialogs in their
// modal loop, GTK's own modal dialogs (message boxes). True when there was any.
bool EndModalAbove(wxDialog& main) {
  bool ended = false;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog != nullptr && dialog != &main && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
      ended = true;
    }
  }
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (!gtk_widget_get_visible(widget)) continue;
    GtkWidget* child = GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
    if (child != nullptr && GTK_IS_MENU(child)) {
      gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
      ended = true;
    } else if (GTK_IS_DIALOG(widget) && gtk_window_get_modal(GTK_WINDOW(widget)) &&
               widget != static_cast<GtkWidget*>(main.GetHandle())) {
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
      ended = true;
    }
  }
  g_list_free(windows);
  return ended;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> on_quit) : on_quit_(std::move(on_quit)) {
  sources_[0] = g_unix_signal_add(SIGTERM, &QuitSignals::OnSignal, this);
  sources_[1] = g_unix_signal_add(SIGINT, &QuitSignals::OnSignal, this);
}

QuitSignals::~QuitSignals() {
  for (unsigned source : sources_)
    if (source != 0) g_source_remove(source);
  g_quit_under_way = false;
}

bool QuitUnderWay() { return g_quit_under_way; }

int QuitSignals::OnSignal(void* self) {
  auto* me = static_cast<QuitSignals*>(self);
  // A box opened inside this handler would hold the next signal back (a signal
  // source does not run again while it runs): none opens from now on.
  g_quit_under_way = true;
  if (me->on_quit_) me->on_quit_();
  return G_SOURCE_CONTINUE;
}

void CloseFromAnyState(wxDialog& main) {
  if (!main.IsModal()) return;
  // Closed now, the main window's shutdown would run under the callers of
  // those loops, before they have seen their Cancel.
  if (EndModalAbove(main)) {
    main.CallAfter([&main] { CloseFromAnyState(main); });
    return;
  }
  main.Close();
}

}  // namespace zq::ui
