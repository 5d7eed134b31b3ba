/*
 * Steps through an open GTK menu from a 100 ms timer. Each tick first makes sure the menu of the
 * current level is found and mapped, then compares its highlighted label with the one wanted at
 * that level and sends the next key. Choosing a caption raises level_, so a following tick
 * searches for the submenu, and opened_ keeps that search from returning a menu already passed.
 * Once done_ is set, further ticks do nothing.
 */
#include "tests/common/popup_menu_keys.h"

#include <algorithm>

// After wx: GTK for finding the open popup menu.
#include <gtk/gtk.h>

namespace zq::testing {
namespace {

// Limits the Down presses in one menu, so a missing entry ends the walk.
constexpr size_t kMaxKeys = 40;

// A mapped popup menu that is none of those already reached.
GtkWidget* NewPopupMenu(const std::vector<void*>& opened) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* window = GTK_WIDGET(w->data);
    if (!gtk_widget_get_mapped(window) || gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child != nullptr && GTK_IS_MENU(child) && std::find(opened.begin(), opened.end(), child) == opened.end())
      found = child;
  }
  // The list is the caller's to free, the windows in it are not.
  g_list_free(windows);
  return found;
}

bool IsMapped(void* menu) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(menu));
  return top != nullptr && gtk_widget_get_mapped(top);
}

std::string LabelOf(GtkWidget* item) {
  const char* label = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : nullptr;
  return label != nullptr ? label : "";
}

std::string Highlighted(GtkWidget* menu) {
  GtkWidget* item = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu));
  return item != nullptr ? LabelOf(item) : "";
}

std::vector<std::string> Labels(GtkWidget* menu) {
  std::vector<std::string> labels;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c != nullptr; c = c->next) labels.push_back(LabelOf(GTK_WIDGET(c->data)));
  g_list_free(children);
  return labels;
}

}  // namespace

PopupMenuKeys::PopupMenuKeys(std::string entry) : PopupMenuKeys(std::vector<std::string>{std::move(entry)}) {}

PopupMenuKeys::PopupMenuKeys(std::vector<std::string> path) : path_(std::move(path)) {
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
  if (done_) return;
  // True while this level's menu is still unfound: with level_ 1, opened_ holds only the first
  // menu.
  if (opened_.size() == level_) {
    GtkWidget* menu = NewPopupMenu(opened_);
    if (menu == nullptr) return;
    opened_.push_back(menu);
    menus_.push_back(Labels(GTK_WIDGET(menu)));
    walked_.clear();
    ticks_ = 0;
  }
  GtkWidget* menu = GTK_WIDGET(opened_[level_]);
  if (!IsMapped(menu)) return;
  const std::string now = Highlighted(menu);
  // After a key, wait (up to a second) for the highlight to move.
  if (!walked_.empty() && now == walked_.back() && ++ticks_ < 10) return;
  // Reached at once on a new menu, where walked_ is empty, or on the tenth tick with an unchanged
  // label, so neighbours with the same label can be passed.
  ticks_ = 0;
  if (now == path_[level_]) {
    if (level_ + 1 == path_.size()) {
      done_ = true;
      keys_.Char(WXK_RETURN);
    } else {
      ++level_;  // into the submenu, which opens with its first entry highlighted
      walked_.push_back(now);
      keys_.Char(WXK_RIGHT);
    }
  } else if (walked_.size() < kMaxKeys) {
    walked_.push_back(now);
    keys_.Char(WXK_DOWN);
  } else {
    done_ = true;  // not there: close the menus, the caller's wait fails
    // One Escape for each menu level, so level_ 1 sends two.
    for (size_t i = 0; i <= level_; ++i) keys_.Char(WXK_ESCAPE);
  }
}

}  // namespace zq::testing
