/*
 * Turns a tree of plain menu items into a wx popup and maps the choice back to a command id.
 * Building and editing touch only the tree; wx objects are made when ShowPopupMenu fills a
 * temporary menu by recursion. That pass lists the command ids in order, and the popup's answer
 * indexes the list.
 */
#include "platform/ui/menu.h"

#include <wx/menu.h>
#include <wx/window.h>

#include "platform/ui/common_dialogs.h"

namespace zq::ui {

namespace {
// Depth-first, so the first of duplicate ids wins. Separators and submenu captions never match,
// even for id 0.
template <class Items>
auto FindIn(Items& items, int id) -> decltype(&items[0]) {
  for (auto& item : items) {
    if (!item.separator && item.sub.empty() && item.id == id) return &item;
    if (auto* found = FindIn(item.sub, id)) return found;
  }
  return nullptr;
}
// wx takes item ids below 0x7FFF only; command ids reach 33xxx. Items get
// their position in `commands` (plus one) as wx id.
void Fill(wxMenu& target, const std::vector<MenuItem>& items, std::vector<int>* commands) {
  for (const MenuItem& item : items) {
    wxString label = item.text.empty() ? wxString(" ") : wxString(item.text);
    if (item.separator) {
      target.AppendSeparator();
    } else if (!item.sub.empty()) {
      auto* sub = new wxMenu;
      Fill(*sub, item.sub, commands);
      // A greyed caption opens nothing.
      wxMenuItem* caption = target.AppendSubMenu(sub, label);
      if (!item.enabled) caption->Enable(false);
    } else {
      commands->push_back(item.id);
      // Submenus share the one list, so ids stay unique: commands 33001 and, in a submenu, 33005
      // get 1 and 2; choosing 2 returns commands[1], 33005.
      int wx_id = static_cast<int>(commands->size());
      wxMenuItem* added = item.checked ? target.AppendCheckItem(wx_id, label) : target.Append(wx_id, label);
      if (item.checked) added->Check(true);
      if (!item.enabled) added->Enable(false);
    }
  }
}

}  // namespace

int ShowPopupMenu(wxWindow* window, const Menu& menu, int screen_x, int screen_y) {
  // Asked before the null check, so a hook can answer without a window.
  if (PopupMenuHook answer = CurrentPopupMenuHook()) return answer(menu, screen_x, screen_y);
  if (window == nullptr) return 0;
  wxMenu popup;
  std::vector<int> commands;
  Fill(popup, menu.items, &commands);
  int chosen = window->GetPopupMenuSelectionFromUser(popup, window->ScreenToClient(wxPoint(screen_x, screen_y)));
  if (chosen < 1 || chosen > static_cast<int>(commands.size())) return 0;
  return commands[chosen - 1];
}

Menu& Menu::Append(int id, const std::wstring& text, bool checked, bool enabled) {
  items.push_back(MenuItem{id, text, checked, enabled, false, {}});
  return *this;
}

Menu& Menu::AppendSeparator() {
  MenuItem item;
  item.separator = true;
  items.push_back(item);
  return *this;
}

// Copies the items: later changes to sub do not show here.
Menu& Menu::AppendSub(const std::wstring& text, const Menu& sub) {
  MenuItem item;
  item.text = text;
  item.sub = sub.items;
  items.push_back(item);
  return *this;
}

// The pointer lasts only until items are added or removed.
MenuItem* Menu::Find(int id) { return FindIn(items, id); }
const MenuItem* Menu::Find(int id) const { return FindIn(items, id); }

bool Menu::Check(int id, bool checked) {
  MenuItem* item = Find(id);
  if (item) item->checked = checked;
  return item != nullptr;
}

bool Menu::Enable(int id, bool enabled) {
  MenuItem* item = Find(id);
  if (item) item->enabled = enabled;
  return item != nullptr;
}

bool Menu::SetText(int id, const std::wstring& text) {
  MenuItem* item = Find(id);
  if (item) item->text = text;
  return item != nullptr;
}

}  // namespace zq::ui
