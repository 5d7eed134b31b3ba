// What the boot-loader upgrade server window needs of the main window that
// owns it, so that the window reaches no further up than this.
#pragma once
#include <string>

class wxWindow;

namespace tollan {

class CSaveParam;

class BootServerHost {
 public:
  virtual CSaveParam& Settings() = 0;
  // The main window's folder chooser: true with *folder set, false on cancel.
  virtual bool ChooseFolder(wxWindow* owner, const std::wstring& initial, std::wstring* folder,
                            const std::wstring& title) = 0;

 protected:
  ~BootServerHost() = default;
};

}  // namespace tollan
