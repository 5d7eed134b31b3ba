/*
 * OnRun shows the main dialog modally in place of wxApp's own loop, once the player library is
 * initialised.
 */
#include "tollan/tollan_app.h"

#include <wx/image.h>

#include "player/ZqPlayer.h"
#include "tollan/tollan_dlg.h"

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
  // dlg dies on return, so the pointer to it goes first.
  SetTopWindow(nullptr);
  return 0;
}

int CTollanApp::ExitInstance() { return 0; }

}  // namespace tollan
