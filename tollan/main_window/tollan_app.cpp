#include "tollan/main_window/tollan_app.h"

#include <wx/image.h>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "player/ZqPlayer.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan {

bool CTollanApp::OnInit() {
  wxInitAllImageHandlers();
  return true;
}

int CTollanApp::OnRun() { return InitInstance(); }

int CTollanApp::OnExit() {
  ExitInstance();
  return wxApp::OnExit();
}

int CTollanApp::InitInstance() {
  ZQ_PLAYER_Init();
  CTollanDlg dlg;
  SetTopWindow(&dlg);
  dlg.DoModal();
  SetTopWindow(nullptr);
  return 0;
}

// The device SDK's threads call back into the program (status events posted to
// the main window): they end here, before static objects are destroyed.
int CTollanApp::ExitInstance() {
  ZQ_NETSDK_IPC_Cleanup();
  return 0;
}

}  // namespace tollan
