// Chooses an entry of a GTK popup menu with real keys (XTest): once the menu is
// mapped, the arrow key moves the highlight down until the entry is reached,
// then Enter. Runs from a timer, so it works inside the menu's own loop.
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
  ~PopupMenuKeys();
  PopupMenuKeys(const PopupMenuKeys&) = delete;
  PopupMenuKeys& operator=(const PopupMenuKeys&) = delete;

  // The entries highlighted on the way, for failure messages.
  std::string Walked() const;

 private:
  void OnTick();

  std::string entry_;
  std::vector<std::string> walked_;
  bool done_ = false;
  int ticks_ = 0;
  wxTimer timer_;
  wxUIActionSimulator keys_;
};

}  // namespace zq::testing
