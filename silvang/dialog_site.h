// What a host window offers the control for the two boxes a page's call can
// open over the control's window: a message box (PlayFile of a file that
// cannot be read, a folder choice without a path) and the folder chooser of
// SetCaptureDir. Both are modal: they return when the user has answered.
//
// Threads: called on the control's apartment thread (the host's UI thread).
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace silvang {

class IDialogSite {
 public:
  // Texts are UTF-8.
  virtual void MessageBox(HWND control, const std::string& text, const std::string& caption) = 0;
  // false when cancelled; true when a folder was chosen, *path empty when the choice has no file-system path.
  virtual bool ChooseFolder(HWND control, const std::string& title, const std::string& start, std::string* path) = 0;

 protected:
  ~IDialogSite() = default;
};

}  // namespace silvang
