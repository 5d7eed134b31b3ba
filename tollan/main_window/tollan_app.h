// The application object: sets up the libraries, runs the main window modally
// and ends the process when it closes.
#pragma once
#include <wx/app.h>

namespace tollan {

class CTollanApp : public wxApp {
 public:
  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;

  // Runs the main window; returns when it has closed.
  int InitInstance();
  int ExitInstance();
};

class CTollanDlg;
// Runs the main window modally, as the program does; returns when it has closed.
int RunMainWindow(CTollanDlg& dlg);

}  // namespace tollan
