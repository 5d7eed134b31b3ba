// Popup menus as plain data: built by the program, shown over a window by
// ShowPopupMenu (Dialog::TrackPopupMenu for dialogs).
#pragma once
#include <string>
#include <vector>

class wxWindow;

namespace zq::ui {

struct MenuItem {
  int id = 0;  // command id; 0 for separators and submenus
  std::wstring text;
  bool checked = false;
  bool enabled = true;
  bool separator = false;
  std::vector<MenuItem> sub;  // non-empty: a submenu captioned text
};

class Menu {
 public:
  Menu& Append(int id, const std::wstring& text, bool checked = false, bool enabled = true);
  Menu& AppendSeparator();
  Menu& AppendSub(const std::wstring& text, const Menu& sub);

  // Search the whole tree; null / false when no item has the id.
  MenuItem* Find(int id);
  const MenuItem* Find(int id) const;
  bool Check(int id, bool checked);
  bool Enable(int id, bool enabled);
  bool SetText(int id, const std::wstring& text);

  std::vector<MenuItem> items;
};

// Shows the menu over window at a screen point and waits for the choice: the
// chosen command id, 0 when nothing was chosen. UI thread only.
int ShowPopupMenu(wxWindow* window, const Menu& menu, int screen_x, int screen_y);

}  // namespace zq::ui
