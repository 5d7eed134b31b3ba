#include "tests/common/popup_menu_keys.h"

// After wx: GTK for finding the open popup menu.
#include <gtk/gtk.h>

namespace zq::testing {
namespace {

constexpr int kMaxKeys = 40;

GtkWidget* OpenPopupMenu() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* window = GTK_WIDGET(w->data);
    if (!gtk_widget_get_mapped(window) || gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child != nullptr && GTK_IS_MENU(child)) found = child;
  }
  g_list_free(windows);
  return found;
}

std::string Highlighted(GtkWidget* menu) {
  GtkWidget* item = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu));
  const char* label = item != nullptr ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : nullptr;
  return label != nullptr ? label : "";
}

}  // namespace

PopupMenuKeys::PopupMenuKeys(std::string entry) : entry_(std::move(entry)) {
  timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
  timer_.Start(100);
}

PopupMenuKeys::~PopupMenuKeys() { timer_.Stop(); }

std::string PopupMenuKeys::Walked() const {
  std::string trail;
  for (const std::string& w : walked_) trail += "[" + w + "]";
  return trail;
}

void PopupMenuKeys::OnTick() {
  GtkWidget* menu = OpenPopupMenu();
  if (menu == nullptr || done_) return;
  const std::string now = Highlighted(menu);
  // After a key, wait (up to a second) for the highlight to move.
  if (!walked_.empty() && now == walked_.back() && ++ticks_ < 10) return;
  ticks_ = 0;
  if (now == entry_) {
    done_ = true;
    keys_.Char(WXK_RETURN);
  } else if (walked_.size() < kMaxKeys) {
    walked_.push_back(now);
    keys_.Char(WXK_DOWN);
  } else {
    done_ = true;  // not there: close the menu, the caller's wait fails
    keys_.Char(WXK_ESCAPE);
  }
}

}  // namespace zq::testing
