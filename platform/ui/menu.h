// Popup menus as plain data: built by the program, shown by Dialog::TrackPopupMenu.
#pragma once
#include <string>
#include <vector>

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

}  // namespace zq::ui
