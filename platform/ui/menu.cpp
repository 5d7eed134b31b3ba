#include "platform/ui/menu.h"

namespace zq::ui {

namespace {
template <class Items>
auto FindIn(Items& items, int id) -> decltype(&items[0]) {
  for (auto& item : items) {
    if (!item.separator && item.sub.empty() && item.id == id) return &item;
    if (auto* found = FindIn(item.sub, id)) return found;
  }
  return nullptr;
}
}  // namespace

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

Menu& Menu::AppendSub(const std::wstring& text, const Menu& sub) {
  MenuItem item;
  item.text = text;
  item.sub = sub.items;
  items.push_back(item);
  return *this;
}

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
