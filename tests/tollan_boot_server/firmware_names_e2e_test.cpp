// Devices in their boot loader (devsim's) asking the server window for a type
// whose only files in the firmware folder are passed over by the firmware-name
// rule: each is refused and asks again, and the log says once per file which
// file was passed over and why, not on every request.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tollan_dialogs/network_fixture.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace nettest {
namespace {

size_t Occurrences(const std::wstring& text, const std::wstring& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST_F(BootServerOnPrivateNet, FirmwarePassedOverByItsNameIsSaidOncePerFile) {
  Open(2, 98);
  const std::string folder = MakeFolder("image");
  std::remove((folder + "/firmware_IPCX_v1.bin").c_str());  // only the odd names are left
  for (const char* name : {"firmware_IPCX-v2.bin", "firmware_IPCXv3.bin", "firmware_CAM_AF.bin"})
    std::ofstream(folder + "/" + name) << "image";
  OpenTollan(0);
  tollan::CBootServerDlg* boot = OpenBootServer(folder);
  ASSERT_NE(boot, nullptr);
  boot->OnStart();
  auto log = [&] { return boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG); };
  ASSERT_TRUE(boot->IsServerRunning()) << zq::WideToUtf8(log());

  // Two devices on host 2: the first of type IPCX, the second of type CAM.
  StartDevices(2, {"--boot-loader", "--devices", "2", "--address", "10.98.0.2", "--serial", "ODDNAME00001", "--type",
                   "IPCX,CAM"});
  // Their requests differ in length by the type's: the log tells them apart by it.
  const std::string ipcx = "CMD_CODE=1;DEV_TYPE=IPCX;UUID=ODDNAME00001;STEP=0";
  const std::string cam = "CMD_CODE=1;DEV_TYPE=CAM;UUID=ODDNAME00002;STEP=0";
  auto received = [&](const std::string& request) {
    return Occurrences(log(),
                       tollan::LangFormat("BOOT_LOG_RECEIVED"_key, {L"10.98.0.2", std::to_wstring(request.size())}));
  };
  // Each device refused and asking again twice more.
  ASSERT_TRUE(e2e::PumpUntil([&] { return received(ipcx) >= 3 && received(cam) >= 3; }, 60000))
      << zq::WideToUtf8(log());

  struct Told {
    tollan::LangKey key;
    std::wstring file, type;
  };
  const Told told[] = {
      {"BOOT_FIRMWARE_OTHER_TYPE"_key, L"firmware_IPCX-v2.bin", L"IPCX"},
      {"BOOT_FIRMWARE_OTHER_TYPE"_key, L"firmware_IPCXv3.bin", L"IPCX"},
      {"BOOT_FIRMWARE_AF_ONLY"_key, L"firmware_CAM_AF.bin", L"CAM"},
  };
  const std::wstring now = log();
  for (const Told& t : told) {
    SCOPED_TRACE(zq::WideToUtf8(t.file));
    const std::wstring line = tollan::LangFormat(t.key, {t.file, t.type});
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(Occurrences(now, line), 1u) << zq::WideToUtf8(now);
  }
  EXPECT_EQ(boot->DeviceList().GetItemCount(), 0);
  boot->OnStop();
}

}  // namespace
}  // namespace nettest
