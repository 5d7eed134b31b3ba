// A setting dialog over in-memory controls built from its own template, with the
// message boxes it shows captured instead of shown.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "tollan/dialogs/setting_dialog.h"
#include "tollan/settings/language.h"

namespace dialog_test {

class CapturedMessages {
 public:
  CapturedMessages() {
    zq::ui::DialogHooks hooks;
    hooks.message_box = [this](const std::wstring& text, const std::wstring&, UINT) {
      texts.push_back(text);
      return zq::ui::IDOK;
    };
    zq::ui::SetDialogHooks(hooks);
  }
  ~CapturedMessages() { zq::ui::SetDialogHooks({}); }
  std::vector<std::wstring> texts;
};

// Dialog D over a MemoryHost of its template; the dialog has run its start.
template <class D>
struct Opened {
  Opened() : host(D::kTemplate.controls), dlg(host) { dlg.OnInitDialog(); }
  void Type(int id, const std::wstring& text) { host.SetItemText(id, text); }
  void Check(int id, bool on) { host.SetItemCheck(id, on ? zq::ui::BST_CHECKED : zq::ui::BST_UNCHECKED); }
  void Select(int id, int index) {
    host.CbSetCurSel(id, index);
    dlg.OnCommand(id, zq::ui::CBN_SELCHANGE);
  }
  zq::ui::MemoryHost host;
  D dlg;
};

inline std::wstring Lang(const char* key) {
  std::wstring text = tollan::LangText(tollan::LangKey::Named(key));
  EXPECT_FALSE(text.empty()) << "no text for " << key;
  return text;
}

}  // namespace dialog_test
