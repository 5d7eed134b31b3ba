// The boot-loader server window takes a person's input beside Tollan's modal
// main window: real pointer events and window-manager requests through the X
// server. Runs alone (real input must not meet other tests' windows).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <functional>

#include "tests/common/real_input.h"
#include "tests/tollan_dialogs/network_fixture.h"

namespace nettest {
namespace {

// As in the program, where the main window runs modal: the server window beside
// it takes real clicks and the close request of a window manager.
TEST_F(BootServerOnPrivateNet, WindowTakesRealInputBesideTheModalMainWindow) {
  Open(2, 88);
  const std::string folder = MakeFolder("image");
  ASSERT_TRUE(net_->Enter(1));
  CTollanDlg main;
  // Inside the modal loop events are pumped by yielding to it.
  auto pump_until = [](const std::function<bool()>& done, int rounds = 500) {
    for (int i = 0; i < rounds && !done(); ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    return done();
  };
  struct OneShot : wxTimer {
    std::function<void()> run;
    void Notify() override { run(); }
  } start;
  bool started = false, stopped = false, hidden = false;
  pid_t tftp = -1;
  start.run = [&] {
    main.OnSysCommand(tollan::ID_AUTO_UPGRADE);
    tollan::CBootServerDlg* boot = main.BootServerDialog();
    if (boot == nullptr) {
      ADD_FAILURE() << "no boot-loader server window";
      main.OnClose();
      return;
    }
    boot->SetItemText(tollan::IDC_EDIT_BOOT_FOLDER, zq::Utf8ToWideLenient(folder));
    boot->SetPosition(wxPoint(0, 0));  // its buttons above the centred main window
    pump_until([] { return false; }, 20);
    zq::testing::Click(zq::testing::CentreOf(boot->GetItem(tollan::IDC_BTN_BOOT_START)), wxMOUSE_BTN_LEFT);
    started = pump_until([&] { return boot->IsServerRunning(); });
    tftp = boot->TftpServerPid();
    zq::testing::Click(zq::testing::CentreOf(boot->GetItem(tollan::IDC_BTN_BOOT_STOP)), wxMOUSE_BTN_LEFT);
    stopped = pump_until([&] { return !boot->IsServerRunning(); });
    boot->OnStart();
    zq::testing::RequestClose(boot);
    hidden = pump_until([&] { return !boot->IsShown() && !boot->IsServerRunning(); });
    main.OnClose();
  };
  start.StartOnce(1);  // fires once the modal loop runs
  main.DoModal();
  EXPECT_TRUE(started);
  EXPECT_GT(tftp, 0);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(zq::ProgramRunning(tftp));
  EXPECT_TRUE(hidden);  // closing stops the server it runs
}

}  // namespace
}  // namespace nettest
