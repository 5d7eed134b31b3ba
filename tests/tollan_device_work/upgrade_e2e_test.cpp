// Upgrade by folder against twenty devsim devices of mixed models on a private network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/common/modal_helpers.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace {

using tollan::CTollanDlg;

constexpr int kDevices = 20;  // five of each model

std::wstring Wide(const std::string& s) { return zq::Utf8ToWideLenient(s); }

TEST(UpgradeOnPrivateNet, FolderUpgradeOfMixedModels) {
  std::string why = e2e::WhyUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(e2e::StartUi());
  e2e::PrivateNet net(2, 86);
  if (!net.ok()) GTEST_SKIP() << "cannot make network namespaces here";

  // Chosen from a folder named in Chinese and Korean (UTF-8 paths all the way to the SDK).
  const std::string folder = zq::PrivateTempFolder() + "/固件 펌웨어";
  zq::CreateFolders(folder);
  // The stream is a temporary, so each file is flushed and closed by the end of its statement,
  // before anything can read the folder.
  auto image = [&](const std::string& name, const std::string& text) { std::ofstream(folder + "/" + name) << text; };
  const std::string body(3000, 'x');
  image("firmware_NVS-X2.bin", "VERSION=V9.1 X2\n" + body);
  // NVS-X2 is also the start of this model's name. The two images carry different versions, so a
  // device given the other model's file shows up in the version column.
  image("firmware_NVS-X2_AF.bin", "VERSION=V9.1 AF\n" + body);
  image("firmware_DVS-B4.bin", "broken");  // too short: the device refuses it
  // Two images fit NVR-N8: the last by name is taken.
  image("firmware_NVR-N8_v2.bin", "VERSION=V9.2 N8\n" + body);
  // Written after v2, so taking the file created last would give V9.1 and fail the V9.2 check
  // below.
  image("firmware_NVR-N8_v1.bin", "VERSION=V9.1 N8\n" + body);

  e2e::Devsim devices(
      net, 2,
      {"--devices", std::to_string(kDevices), "--address", net.HostAddress(2), "--serial", "UPG00000001", "--type",
       "NVS-X2,NVS-X2_AF,DVS-B4,NVR-N8", "--no-rtsp", "--reboot-ms", "500", "--flash-step-ms", "50"});
  ASSERT_TRUE(e2e::PumpUntil([&] { return devices.running(); }, 2000));
  // Entered before the window opens, because a socket belongs to the network namespace its thread
  // is in when the socket is created.
  ASSERT_TRUE(net.Enter(1));
  std::unique_ptr<CTollanDlg> dlg = e2e::OpenMainWindow();
  tollan::CReportCtrl& list = dlg->DeviceList();
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        // Checked first, so that rows 0 to 19 exist before their records are read.
        if (e2e::OnlineRows(*dlg) != kDevices) return false;
        for (int row = 0; row < kDevices; ++row)
          if (dlg->GetRowRecord(row)->DevVersion[0] == '\0') return false;
        return true;
      },
      30000));
  ASSERT_TRUE(e2e::PumpUntil([&] { return !dlg->IsSearching(); }, 12000));

  testui::MessageBoxes boxes;
  // Neither a folder nor a checked row is there yet, and the missing folder is reported first.
  // With the folder set, the same call gets as far as the missing check marks.
  dlg->OnUpgradeFolder();
  EXPECT_EQ(boxes.texts.back(), tollan::LangText("TEXT20"_key));  // no folder yet
  dlg->SetControlText(tollan::IDC_EDIT_FILE_DIR, Wide(folder));
  dlg->OnUpgradeFolder();
  EXPECT_EQ(boxes.texts.back(), tollan::LangText("MSGTIP24"_key));  // nothing checked
  EXPECT_FALSE(dlg->IsUpgrading());

  for (int row = 0; row < kDevices; ++row) list.SetCheck(row, TRUE);
  // Drops the two refusals above, so that the empty list below speaks for this call alone.
  boxes.texts.clear();
  dlg->OnUpgradeFolder();
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(dlg->IsUpgrading());
  auto model = [&](int row) { return std::string(dlg->GetRowRecord(row)->Entry.DeviceType); };
  // A second upgrade waits for the first.
  dlg->SetControlText(tollan::IDC_EDIT_FILE, Wide(folder + "/firmware_NVS-X2.bin"));
  // The rows are still checked and the file is named, so the running upgrade is what is left to
  // cause this box.
  dlg->OnUpgradeFile();
  EXPECT_EQ(boxes.texts.back(), tollan::LangText("MSGTIP37"_key));

  // The good images are written, the devices restart and come back with the new version;
  // the broken one is refused; then the upgrade has ended.
  const std::wstring refused = tollan::LangText("MSGTIP5"_key);
  // One condition covers all models, because they finish at different times: a refused device is
  // done early, while an upgraded one still has to restart and be found again.
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        if (dlg->IsUpgrading()) return false;
        for (int row = 0; row < kDevices; ++row) {
          const tollan::DeviceRowStruct* r = dlg->GetRowRecord(row);
          std::wstring version = list.GetItemText(row, tollan::kColVersion);
          // The new version alone is not enough: the row must also be online, which shows that the
          // device came back after its restart.
          if (model(row) == "NVS-X2" && (version != L"V9.1 X2" || !r->Online)) return false;
          if (model(row) == "NVS-X2_AF" && (version != L"V9.1 AF" || !r->Online)) return false;
          if (model(row) == "NVR-N8" && (version != L"V9.2 N8" || !r->Online)) return false;
          // A refused row is known by its state text; its version is checked after the wait.
          if (model(row) == "DVS-B4" && list.GetItemText(row, tollan::kColState) != refused) return false;
        }
        return true;
      },
      60000));
  for (int row = 0; row < kDevices; ++row) {
    SCOPED_TRACE(model(row));
    if (model(row) == "DVS-B4") {
      // The refused image must leave the device on the version it had. The other models need no
      // check here, since the wait above ended only once their versions were right.
      EXPECT_EQ(list.GetItemText(row, tollan::kColVersion), L"V5.2.1 build 20261201");
    }
  }
  e2e::CloseMainWindow(std::move(dlg));
}

}  // namespace

namespace {

// Where dropped and chosen paths go.
TEST(UpgradeFields, DroppedPathsAndBrowsedFiles) {
  if (!e2e::WhyUnavailable().empty()) GTEST_SKIP() << e2e::WhyUnavailable();
  ASSERT_TRUE(e2e::StartUi());
  std::unique_ptr<CTollanDlg> dlg = e2e::OpenMainWindow();
  const std::string folder = zq::PrivateTempFolder() + "/drops";
  // Made on disk, so that the drop below is of a real folder. The /fw paths after it are not
  // created here; their endings are what tells them apart.
  zq::CreateFolders(folder);
  auto text = [&](int id) { return dlg->GetItemText(id); };

  dlg->OnDropPath(Wide(folder));
  EXPECT_EQ(text(tollan::IDC_EDIT_FILE_DIR), Wide(folder));
  dlg->OnDropPath(L"/fw/firmware_X2.bin");
  EXPECT_EQ(text(tollan::IDC_EDIT_FILE), L"/fw/firmware_X2.bin");
  dlg->OnDropPath(L"/fw/config_a.xml");
  EXPECT_EQ(text(tollan::IDC_EDIT_FILE_CFG), L"/fw/config_a.xml");
  // The upper-case ending does not count as firmware, so the field keeps the path from the earlier
  // drop.
  dlg->OnDropPath(L"/fw/A.BIN");  // endings are compared as written
  EXPECT_EQ(text(tollan::IDC_EDIT_FILE), L"/fw/firmware_X2.bin");

  testui::MessageBoxes chooser;
  // The chooser answers with this path instead of opening a window.
  chooser.chosen = L"/fw/firmware_Y.bin";
  dlg->OnBrowseFirmware();
  EXPECT_EQ(text(tollan::IDC_EDIT_FILE), L"/fw/firmware_Y.bin");
  // Browsing stores the choice in the settings as well as in the field.
  EXPECT_EQ(dlg->Settings().m_strUpgradeFileName, L"/fw/firmware_Y.bin");
  chooser.chosen = Wide(folder);
  dlg->OnBrowseFirmwareFolder();
  EXPECT_EQ(dlg->Settings().m_strUpgradePath, Wide(folder));
  // The firmware field must keep its own path, not become empty or take the folder chosen just
  // before.
  chooser.chosen = L"";  // cancelled: nothing changes
  dlg->OnBrowseFirmware();
  EXPECT_EQ(text(tollan::IDC_EDIT_FILE), L"/fw/firmware_Y.bin");
  e2e::CloseMainWindow(std::move(dlg));
}

}  // namespace
