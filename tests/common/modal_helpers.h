// Answers for the modal windows that Tollan opens while a test drives it.
#pragma once
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"

namespace testui {

// Answers the modal window of type T once it shows.
template <class T>
class AnswerModal : public wxTimer {
 public:
  explicit AnswerModal(std::function<void(T&)> answer) : answer_(std::move(answer)) { Start(50); }
  void Notify() override {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* dlg = dynamic_cast<T*>(w);
      if (dlg == nullptr || !dlg->IsShown()) continue;
      Stop();
      answer_(*dlg);
      return;
    }
  }

 private:
  std::function<void(T&)> answer_;
};

// Message boxes answered Yes, their texts kept; file and folder choosers answered with `chosen`.
struct MessageBoxes {
  MessageBoxes() {
    zq::ui::DialogHooks hooks;
    hooks.message_box = [this](const std::wstring& text, const std::wstring&, UINT) {
      texts.push_back(text);
      return zq::ui::IDYES;
    };
    hooks.chooser = [this](int, const std::wstring&, const std::wstring&) { return chosen; };
    zq::ui::SetDialogHooks(hooks);
  }
  ~MessageBoxes() { zq::ui::SetDialogHooks({}); }
  std::vector<std::wstring> texts;
  std::wstring chosen;
};

}  // namespace testui
