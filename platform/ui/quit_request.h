// A person, a desktop's logout or a service manager can always end a program
// whose main window runs modal: SIGTERM and SIGINT are taken on the UI thread
// (the handler only wakes the loop), and the main window is closed from any
// state, past the menus and modal dialogs open above it.
//
// Threads: UI thread only; the signals may arrive on any thread.
#pragma once
#include <functional>

class wxDialog;

namespace zq::ui {

// While it lives, SIGTERM and SIGINT run on_quit on the UI thread instead of
// their default action, which its end restores.
class QuitSignals {
 public:
  explicit QuitSignals(std::function<void()> on_quit);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  static int OnSignal(void* self);

  std::function<void()> on_quit_;
  unsigned sources_[2] = {};
};

// Whether a quit signal has come while a QuitSignals lives. Nothing then opens
// a message box: MessageBox answers at once as a dismissal would.
bool QuitUnderWay();

// Closes a modally running main window as its close box does. Popup menus and
// dialogs running modally above it end first, as their Cancel does, and the
// close follows once their loops have returned. Nothing when it does not run.
void CloseFromAnyState(wxDialog& main);

}  // namespace zq::ui
