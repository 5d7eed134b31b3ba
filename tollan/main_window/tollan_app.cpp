#include "tollan/main_window/tollan_app.h"

#include <wx/image.h>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/ui/quit_request.h"
#include "player/ZqPlayer.h"
#include "tollan/base/debug_log.h"
#include "tollan/live/recorder_writer.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan {
namespace {
constexpr uint32_t kRecordingsFinishMs = 10000;
}  // namespace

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
  RunMainWindow(dlg);
  SetTopWindow(nullptr);
  return 0;
}

// A logout or a service manager (SIGTERM) and Ctrl+C (SIGINT) end the program as
// a close of the main window does: previews stopped, libraries released, the
// boot-loader server's TFTP server ended with the window.
int RunMainWindow(CTollanDlg& dlg) {
  zq::ui::QuitSignals quit([&dlg] { zq::ui::CloseFromAnyState(dlg); });
  return dlg.DoModal();
}

// The device SDK's threads call back into the program (status events posted to
// the main window): they end here, before static objects are destroyed. The
// recordings stopped with the window finish their files on their own threads:
// a while is given to them, the windows already gone (a stalled disk keeps
// the program from ending for that while only). The log ends last.
int CTollanApp::ExitInstance() {
  ZQ_NETSDK_IPC_Cleanup();
  if (!CRecorderWriter::WaitForLetGoWriters(kRecordingsFinishMs))
    DebugLog("CTollanApp::ExitInstance: recordings still being written at the end\n");
  DebugRelease();
  return 0;
}

}  // namespace tollan
