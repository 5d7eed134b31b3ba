// Tollan on host 1 of a private network with devsim on the others, and a
// firmware folder the TFTP server's own user can read.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/process.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/boot_server/boot_server_dlg.h"
#include "tollan/main_window/tollan_dlg.h"

namespace nettest {

using tollan::CTollanDlg;

inline bool RunToEnd(const std::vector<std::string>& argv) {
  pid_t pid = zq::StartProgram(argv, "/");
  if (pid < 0) return false;
  e2e::PumpUntil([&] { return !zq::ProgramRunning(pid); }, 5000);
  return zq::EndProgram(pid, 100);
}

class NetworkOnPrivateNet : public ::testing::Test {
 protected:
  void Open(int hosts, int subnet) {
    std::string why = e2e::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::StartUi());
    net_ = std::make_unique<e2e::PrivateNet>(hosts, subnet);
    if (!net_->ok()) GTEST_SKIP() << "cannot make network namespaces here";
  }
  void TearDown() override {
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
    devices_.reset();
    net_.reset();
  }
  void StartDevices(int host, const std::vector<std::string>& args) {
    devices_ = std::make_unique<e2e::Devsim>(*net_, host, args);
    ASSERT_TRUE(e2e::PumpUntil([&] { return devices_->running(); }, 2000));
  }
  void OpenTollan(int online) {
    ASSERT_TRUE(net_->Enter(1));
    dlg_ = e2e::OpenMainWindow();
    ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == online; }, 20000));
  }
  // The free-address search runs on a worker: true once its result was handled.
  bool SearchEnds() {
    return e2e::PumpUntil([&] { return !dlg_->IsFindingFreeAddress(); }, 20000);
  }
  int RowOf(const std::string& serial) {
    for (int row = 0; row < dlg_->RowCount(); ++row)
      if (dlg_->DeviceList().GetItemText(row, tollan::kColSerial) == std::wstring(serial.begin(), serial.end()))
        return row;
    return -1;
  }
  // A fresh search; true once the device's reply shows what is wanted.
  bool DeviceReports(const std::string& serial, const std::function<bool(const tollan::LanConfigStruct&)>& wanted) {
    e2e::PumpFor(500);  // stopping a search drops the texts it has not sent yet
    if (dlg_->IsSearching()) dlg_->OnSearchButton();
    dlg_->OnSearchButton();
    return e2e::PumpUntil(
        [&] {
          tollan::IpcSearchStruct entry;
          for (int i = 0; i < dlg_->SearchTable().Count(); ++i)
            if (dlg_->SearchTable().CopyEntry(i, &entry) && serial == entry.SerialNumber)
              return wanted(entry.LANConfig);
          return false;
        },
        10000);
  }
  bool DeviceReportsDhcp(const std::string& serial, int dhcp) {
    return DeviceReports(serial, [dhcp](const tollan::LanConfigStruct& lan) { return lan.DHCP == dhcp; });
  }

  std::unique_ptr<e2e::PrivateNet> net_;
  std::unique_ptr<e2e::Devsim> devices_;
  std::unique_ptr<CTollanDlg> dlg_;
};

class BootServerOnPrivateNet : public NetworkOnPrivateNet {
 protected:
  // A firmware folder the TFTP server's own user can read.
  std::string MakeFolder(const std::string& image) {
    char tmpl[] = "/tmp/zq_boot_XXXXXX";
    const std::string top = mkdtemp(tmpl);
    chmod(top.c_str(), 0755);
    // A firmware folder named in Chinese and Korean: served by its UTF-8 name.
    std::string folder = top + "/固件 펌웨어";
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/firmware_IPCX_v1.bin") << image;
    chmod((folder + "/firmware_IPCX_v1.bin").c_str(), 0644);
    return folder;
  }
  tollan::CBootServerDlg* OpenBootServer(const std::string& folder) {
    dlg_->OnSysCommand(tollan::ID_AUTO_UPGRADE);
    tollan::CBootServerDlg* boot = dlg_->BootServerDialog();
    if (boot != nullptr) boot->SetItemText(tollan::IDC_EDIT_BOOT_FOLDER, zq::Utf8ToWideLenient(folder));
    return boot;
  }
  // Tollan on host 0 of a private network of two, its boot server started on a
  // one-image folder with every address free; null when it did not start.
  tollan::CBootServerDlg* StartFreeBootServer(int subnet) {
    Open(2, subnet);
    if (IsSkipped() || HasFatalFailure()) return nullptr;
    const std::string folder = MakeFolder("image");
    OpenTollan(0);
    tollan::CBootServerDlg* boot = HasFatalFailure() ? nullptr : OpenBootServer(folder);
    if (boot == nullptr) return nullptr;
    boot->Server().SetProbe([](uint32_t) { return 0; });
    boot->OnStart();
    if (boot->IsServerRunning()) return boot;
    ADD_FAILURE() << zq::WideToUtf8(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG));
    return nullptr;
  }
};

}  // namespace nettest
