// Chooses an entry of a GTK popup menu with real keys (XTest): once the menu is
// mapped, the arrow key moves the highlight down until the entry is reached,
// then Enter; an entry of a submenu is reached through its caption with the
// right arrow. Runs from a timer, so it works inside the menu's own loop.
//
// Threads: UI thread only.
#pragma once
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

namespace zq::testing {

class PopupMenuKeys {
 public:
  // entry: the label as the menu shows it (UTF-8). Make this before the input
  // that opens the menu.
  explicit PopupMenuKeys(std::string entry);
  // path: the captions of the submenus on the way, then the entry.
  explicit PopupMenuKeys(std::vector<std::string> path);
  ~PopupMenuKeys();
  PopupMenuKeys(const PopupMenuKeys&) = delete;
  PopupMenuKeys& operator=(const PopupMenuKeys&) = delete;

  // The entries highlighted on the way, for failure messages.
  std::string Walked() const;
  // The labels of every menu opened on the way, in order ("" for a separator).
  const std::vector<std::vector<std::string>>& Menus() const { return menus_; }

 private:
  void OnTick();

  std::vector<std::string> path_;
  size_t level_ = 0;
  std::vector<void*> opened_;  // the GtkMenu of each level reached
  std::vector<std::vector<std::string>> menus_;
  std::vector<std::string> walked_;
  bool done_ = false;
  int ticks_ = 0;
  wxTimer timer_;
  wxUIActionSimulator keys_;
};

}  // namespace zq::testing
