// The boot-loader server window takes a person's input beside Tollan's modal
// main window: real pointer events, the window menu chosen with real keys and
// window-manager requests through the X server. Runs alone (real input must not
// meet other tests' windows). Pictures in Chinese and English.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "devsim/boot_loader.h"
#include "platform/paths.h"
#include "tests/common/bind_privilege.h"
#include "tests/common/popup_menu_keys.h"
#include "tests/common/real_input.h"
#include "tests/tollan_dialogs/network_fixture.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace nettest {
namespace {

// Inside the modal loop events are pumped by yielding to it.
bool PumpWhileModal(const std::function<bool()>& done, int rounds = 500) {
  for (int i = 0; i < rounds && !done(); ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  return done();
}

struct OneShot : wxTimer {
  std::function<void()> run;
  void Notify() override { run(); }
};

class BootServerWindow : public BootServerOnPrivateNet, public ::testing::WithParamInterface<const wchar_t*> {
 protected:
  std::string Shot(const std::string& name) const {
    return std::string(ZQ_BINARY_DIR) + "/screenshots/" + name + "_" + wxString(GetParam()).utf8_string() + ".png";
  }
  // The window menu (the "≡" button) as a person opens it, the server entry chosen by keys.
  static void OpenFromWindowMenu(CTollanDlg& main) {
    zq::testing::PopupMenuKeys keys(zq::WideToUtf8(tollan::LangText("ID_AUTO_UPGRADE"_key)));
    main.Raise();
    PumpWhileModal([] { return false; }, 20);
    zq::testing::Click(zq::testing::CentreOf(main.GetItem(tollan::IDC_BTN_SYSTEM_MENU)), wxMOUSE_BTN_LEFT);
    if (!PumpWhileModal([&] { return main.BootServerDialog() != nullptr && main.BootServerDialog()->IsShown(); }))
      ADD_FAILURE() << "the window menu walked " << keys.Walked();
  }
  static void ClickItem(tollan::CBootServerDlg* boot, int id) {
    boot->Raise();
    PumpWhileModal([] { return false; }, 20);
    zq::testing::Click(zq::testing::CentreOf(boot->GetItem(id)), wxMOUSE_BTN_LEFT);
  }
  // Inside the modal loop: the window's own pixels.
  static bool Picture(tollan::CBootServerDlg* boot, const std::string& path) {
    boot->Raise();
    PumpWhileModal([] { return false; }, 30);
    return zq::testing::CaptureWindow(boot, path);
  }
  static bool LogHas(tollan::CBootServerDlg* boot, const std::wstring& text) {
    return boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG).find(text) != std::wstring::npos;
  }
};

// As in the program, where the main window runs modal: the server window beside
// it comes from the window menu and takes real clicks; closing it only hides it,
// the server and its TFTP server go on until Stop, and the program's end stops
// the TFTP server it started.
TEST_P(BootServerWindow, ClosingHidesOnlyStopStopsAndTheEndLeavesNoTftpServer) {
  Open(2, 88);
  e2e::ProcessLanguage language(GetParam());
  const std::string folder = MakeFolder("image");
  ASSERT_TRUE(net_->Enter(1));
  const uint32_t adapter = *zq::net::ParseIp("10.88.0.1");
  // The TFTP port of the adapter is held by our TFTP server exactly while it serves.
  auto port_held = [adapter] {
    zq::net::Socket sock = zq::net::Socket::Udp();
    return !sock.Bind(adapter, 69);
  };
  bool second_serving = false;
  bool started = false, closed_running = false, reopened_running = false, stopped = false, restarted = false;
  {
    CTollanDlg main;
    OneShot start;
    start.run = [&] {
      OpenFromWindowMenu(main);
      tollan::CBootServerDlg* boot = main.BootServerDialog();
      if (boot == nullptr || !boot->IsShown()) {
        ADD_FAILURE() << "no boot-loader server window from the window menu";
        main.OnClose();
        return;
      }
      boot->SetItemText(tollan::IDC_EDIT_BOOT_FOLDER, zq::Utf8ToWideLenient(folder));
      boot->SetPosition(wxPoint(0, 0));  // its buttons above the centred main window
      ClickItem(boot, tollan::IDC_BTN_BOOT_START);
      started = PumpWhileModal([&] { return boot->IsServerRunning() && boot->IsTftpServing(); }) && port_held();
      EXPECT_TRUE(Picture(boot, Shot("boot_server_running")));

      zq::testing::RequestClose(boot);
      closed_running =
          PumpWhileModal([&] { return !boot->IsShown(); }) && boot->IsServerRunning() && boot->IsTftpServing();
      closed_running = closed_running && port_held();

      main.OnSysCommand(tollan::ID_AUTO_UPGRADE);  // the window menu's command again
      reopened_running = boot->IsShown() && boot->IsServerRunning() && boot->IsTftpServing() &&
                         !boot->IsItemEnabled(tollan::IDC_BTN_BOOT_START) &&
                         boot->IsItemEnabled(tollan::IDC_BTN_BOOT_STOP);
      boot->SetPosition(wxPoint(0, 0));
      ClickItem(boot, tollan::IDC_BTN_BOOT_STOP);
      stopped = PumpWhileModal([&] { return !boot->IsServerRunning(); }) && !boot->IsTftpServing() && !port_held();

      ClickItem(boot, tollan::IDC_BTN_BOOT_START);
      restarted = PumpWhileModal([&] { return boot->IsServerRunning() && boot->IsTftpServing(); });
      second_serving = port_held();  // the main window closed, the program not yet ended
      main.OnClose();
    };
    start.StartOnce(1);  // fires once the modal loop runs
    main.DoModal();
    EXPECT_TRUE(started);
    EXPECT_TRUE(closed_running);  // closing the window stops neither
    EXPECT_TRUE(reopened_running);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(second_serving);
  }
  EXPECT_FALSE(port_held());
}

// An ordinary user may not open UDP port 69: the server still answers devices,
// and the log says what is missing and the commands that grant it. Granted
// (here by the namespace's unprivileged start), the TFTP server serves.
TEST_P(BootServerWindow, PortSixtyNineWithoutPrivilegeIsToldWithTheGrant) {
  Open(2, 89);
  e2e::ProcessLanguage language(GetParam());
  const std::string folder = MakeFolder("image");
  ASSERT_TRUE(net_->Enter(1));
  ASSERT_TRUE(zq::testing::SetBindPrivilege(false));
  const std::wstring sysctl = L"sudo sysctl net.ipv4.ip_unprivileged_port_start=69";
  const std::wstring grant = L"sudo setcap cap_net_bind_service=+ep " + zq::Utf8ToWideLenient(zq::ProgramPath());
  bool told = false, answering = false, granted_runs = false;
  CTollanDlg main;
  OneShot start;
  start.run = [&] {
    OpenFromWindowMenu(main);
    tollan::CBootServerDlg* boot = main.BootServerDialog();
    if (boot == nullptr) {
      main.OnClose();
      return;
    }
    boot->SetItemText(tollan::IDC_EDIT_BOOT_FOLDER, zq::Utf8ToWideLenient(folder));
    boot->SetPosition(wxPoint(0, 0));
    ClickItem(boot, tollan::IDC_BTN_BOOT_START);
    told = PumpWhileModal([&] { return LogHas(boot, sysctl) && LogHas(boot, grant); }, 1000);
    EXPECT_FALSE(boot->IsTftpServing());
    // A device in its boot loader is still answered.
    zq::net::Socket device = zq::net::Socket::Udp();
    device.Bind(0, 0);
    const std::string request = "CMD_CODE=1;DEV_TYPE=IPCX;UUID=BOOT1";
    device.SendTo(request.data(), request.size(), {*zq::net::ParseIp("10.89.0.1"), tollan::kBootServerPort});
    char reply[1024];
    int got = -1;
    PumpWhileModal(
        [&] {
          if (got <= 0) got = device.RecvFrom(reply, sizeof(reply) - 1, nullptr, 0);
          return got > 0;
        },
        1000);
    const std::string answer = got > 0 ? std::string(reply, static_cast<size_t>(got)) : "";
    answering = answer.find("RESULT=0;TFTP_SERVER=10.89.0.1;FIRMWARE_FILE=firmware_IPCX_v1.bin") != std::string::npos;
    EXPECT_TRUE(answering) << "answer: " << answer
                           << "\nlog: " << zq::WideToUtf8(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG));
    EXPECT_TRUE(boot->IsServerRunning());
    EXPECT_FALSE(LogHas(boot, tollan::LangFormat("BOOT_TFTP_PORT_BUSY"_key, {L"69"})));
    EXPECT_TRUE(Picture(boot, Shot("boot_server_port_denied")));

    std::ofstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") << "69";
    ClickItem(boot, tollan::IDC_BTN_BOOT_STOP);
    PumpWhileModal([&] { return !boot->IsServerRunning(); });
    boot->SetItemText(tollan::IDC_EDIT_BOOT_LOG, L"");
    ClickItem(boot, tollan::IDC_BTN_BOOT_START);
    PumpWhileModal([&] { return boot->IsTftpServing(); });
    std::string data, error;
    zq::net::Socket client = zq::net::Socket::Udp();
    client.Bind(0, 0);
    granted_runs = boot->IsTftpServing() && !LogHas(boot, tollan::CBootServerDlg::ErrorLine(L"")) &&
                   devsim::TftpFetch(client, {*zq::net::ParseIp("10.89.0.1"), 69}, "firmware_IPCX_v1.bin", &data,
                                     &error, zq::StopToken()) &&
                   data == "image";
    EXPECT_TRUE(granted_runs) << error;
    main.OnClose();
  };
  start.StartOnce(1);
  main.DoModal();
  zq::testing::SetBindPrivilege(true);
  EXPECT_TRUE(told);
  EXPECT_TRUE(answering);
  EXPECT_TRUE(granted_runs);
}

INSTANTIATE_TEST_SUITE_P(Languages, BootServerWindow, ::testing::Values(L"zh-cn", L"en-us"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           std::string name = wxString(info.param).utf8_string();
                           name.erase(name.find('-'), 1);
                           return name;
                         });

}  // namespace
}  // namespace nettest
