/*
 * Holds the process-wide table of dialog templates and a control host that keeps controls as plain
 * records instead of windows. Templates are stored by numeric id behind one lock and handed out as
 * pointers into the table. The in-memory host is filled from a template's control list or one
 * control at a time, and its by-id calls share one lookup, so an unknown id yields a neutral
 * answer rather than an error. The lock covers the template table alone, not the host's records.
 */
#include "platform/ui/controls.h"

#include <mutex>

namespace zq::ui {

namespace {
// Lock and table are function-local statics, built on first use: registrars may run during static
// initialisation, when a plain global here might not be constructed yet.
std::mutex& TemplateLock() {
  static std::mutex lock;
  return lock;
}
std::map<int, DialogSpec>& Templates() {
  static std::map<int, DialogSpec> templates;
  return templates;
}
}  // namespace

void RegisterTemplate(const DialogSpec& spec) {
  std::lock_guard<std::mutex> guard(TemplateLock());
  // A second registration under the same id overwrites the first in place, so pointers given out
  // earlier see the new contents. The copy is shallow: caption and control span still point at the
  // registrant's data, which must live as long as the entry is used.
  Templates()[spec.id] = spec;
}

// Null for an unknown id. The pointer outlasts the lock because map nodes stay put on later
// insertions and nothing here erases them.
const DialogSpec* FindTemplate(int id) {
  std::lock_guard<std::mutex> guard(TemplateLock());
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : &it->second;
}

MemoryHost::MemoryHost(std::span<const ControlSpec> controls) {
  for (const ControlSpec& spec : controls) {
    Control& c = Add(spec.id, spec.kind, spec.rect, spec.style);
    if (spec.text != nullptr) c.text = spec.text;
  }
}

MemoryHost::Control& MemoryHost::Add(int id, Kind kind, Rect rect, uint32_t style) {
  Control& c = controls_[id];
  // Clears a record left by an earlier control of the same id, so its items, check state and
  // repaint count do not carry over.
  c = Control{};
  c.kind = kind;
  c.rect = rect;
  c.style = style;
  c.visible = (style & WS_VISIBLE) != 0;
  c.enabled = (style & WS_DISABLED) == 0;
  return c;
}

MemoryHost::Control* MemoryHost::Find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

const MemoryHost::Control* MemoryHost::Find(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

bool MemoryHost::HasItem(int id) const { return Find(id) != nullptr; }

Kind MemoryHost::ItemKind(int id) const {
  const Control* c = Find(id);
  return c ? c->kind : Kind::Static;
}

bool MemoryHost::ShowItem(int id, int cmd) {
  Control* c = Find(id);
  if (!c) return false;
  bool was = c->visible;
  c->visible = cmd != SW_HIDE;
  return was;
}

bool MemoryHost::IsItemVisible(int id) const {
  const Control* c = Find(id);
  return c && c->visible;
}

bool MemoryHost::EnableItem(int id, bool enable) {
  Control* c = Find(id);
  if (!c) return false;
  bool was_disabled = !c->enabled;
  c->enabled = enable;
  return was_disabled;
}

bool MemoryHost::IsItemEnabled(int id) const {
  const Control* c = Find(id);
  return c && c->enabled;
}

void MemoryHost::SetItemText(int id, const std::wstring& text) {
  // An edit limit only restrains typing, as in the real control.
  if (Control* c = Find(id)) c->text = text;
}

std::wstring MemoryHost::GetItemText(int id) const {
  const Control* c = Find(id);
  return c ? c->text : std::wstring();
}

void MemoryHost::MoveItem(int id, const Rect& rect, bool repaint) {
  if (Control* c = Find(id)) {
    c->rect = rect;
    if (repaint) ++c->repaints;
  }
}

Rect MemoryHost::GetItemRect(int id) const {
  const Control* c = Find(id);
  return c ? c->rect : Rect{};
}

uint32_t MemoryHost::GetItemStyle(int id) const {
  const Control* c = Find(id);
  return c ? c->style : 0;
}

void MemoryHost::ModifyItemStyle(int id, uint32_t remove, uint32_t add) {
  if (Control* c = Find(id)) c->style = (c->style & ~remove) | add;
}

int MemoryHost::GetItemCheck(int id) const {
  const Control* c = Find(id);
  return c ? c->check : 0;
}

void MemoryHost::SetItemCheck(int id, int state) {
  if (Control* c = Find(id)) c->check = state;
}

int MemoryHost::CbAddString(int id, const std::wstring& text) {
  Control* c = Find(id);
  if (!c) return -1;
  c->items.emplace_back(text, 0);
  return static_cast<int>(c->items.size()) - 1;
}

int MemoryHost::CbGetCount(int id) const {
  const Control* c = Find(id);
  return c ? static_cast<int>(c->items.size()) : 0;
}

std::wstring MemoryHost::CbGetString(int id, int index) const {
  const Control* c = Find(id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[index].first;
}

void MemoryHost::CbSetItemData(int id, int index, uintptr_t data) {
  Control* c = Find(id);
  if (c && index >= 0 && index < static_cast<int>(c->items.size())) c->items[index].second = data;
}

uintptr_t MemoryHost::CbGetItemData(int id, int index) const {
  const Control* c = Find(id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return 0;
  return c->items[index].second;
}

int MemoryHost::CbGetCurSel(int id) const {
  const Control* c = Find(id);
  return c ? c->cur_sel : -1;
}

void MemoryHost::CbSetCurSel(int id, int index) {
  Control* c = Find(id);
  if (!c) return;
  // An index outside the entries clears the selection but leaves the text: with three entries, 3
  // gives -1 and the old text stays, while 2 selects the last entry and copies its string.
  c->cur_sel = (index >= 0 && index < static_cast<int>(c->items.size())) ? index : -1;
  if (c->cur_sel >= 0) c->text = c->items[c->cur_sel].first;
}

void MemoryHost::CbResetContent(int id) {
  if (Control* c = Find(id)) {
    c->items.clear();
    c->cur_sel = -1;
  }
}

void MemoryHost::SetEditLimit(int id, int chars) {
  if (Control* c = Find(id)) c->edit_limit = chars;
}

void MemoryHost::RepaintItem(int id) {
  if (Control* c = Find(id)) ++c->repaints;
}

}  // namespace zq::ui
