// Devices that lose their power in the middle of a transfer: the row shows the
// failure, the device keeps nothing of it and no half file is left here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/common/modal_helpers.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_work/config_files.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace {

using tollan::CTollanDlg;

TEST(TransferCutOnPrivateNet, RowShowsTheFailureAndNothingHalfIsKept) {
  std::string why = e2e::WhyUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(e2e::StartUi());
  e2e::PrivateNet net(2, 91);
  if (!net.ok()) GTEST_SKIP() << "cannot make network namespaces here";
  const std::string folder = zq::PrivateTempFolder() + "/cut";
  zq::CreateFolders(folder);
  const std::string pad(50000, 'x');
  const std::string config = folder + "/config_big.xml";
  std::ofstream(config) << "<MARVEXConfig><RecordConfig Pad=\"" << pad
                        << "\"/><ServerConfig/><SystemConfig/><NetworkConfig/><MediaConfig/>"
                           "<MediaStreamConfig/><AlarmConfig/></MARVEXConfig>";
  const std::string firmware = folder + "/firmware_NVS-X2.bin";
  std::ofstream(firmware) << "VERSION=V9.9 CUT\n" << pad;

  // The restart after the cut is long enough for the row's text to be seen.
  e2e::Devsim devices(net, 2,
                      {"--devices", "2", "--address", net.HostAddress(2), "--serial", "CUT00000001", "--type",
                       "NVS-X2", "--no-rtsp", "--reboot-ms", "3000", "--cut-transfer-after", "200"});
  ASSERT_TRUE(e2e::PumpUntil([&] { return devices.running(); }, 2000));
  ASSERT_TRUE(net.Enter(1));
  std::unique_ptr<CTollanDlg> dlg = e2e::OpenMainWindow();
  tollan::CReportCtrl& list = dlg->DeviceList();
  ASSERT_TRUE(e2e::PumpUntil(
      [&] { return e2e::OnlineRows(*dlg) == 2 && dlg->GetRowRecord(0)->DevVersion[0] != '\0'; }, 20000));
  const std::string version = dlg->GetRowRecord(0)->DevVersion;
  auto state = [&](int row) { return list.GetItemText(row, tollan::kColState); };
  auto shows = [&](const char* key) {
    return e2e::PumpUntil([&] { return state(0) == tollan::LangText(tollan::LangKey::Named(key)); }, 15000);
  };
  testui::MessageBoxes boxes;
  list.SetCheck(0, TRUE);
  const std::wstring unchecked = state(1);

  // Configuration upload, then firmware: each fails in its row; the device
  // comes back with what it had.
  dlg->SetControlText(tollan::IDC_EDIT_FILE_CFG, zq::Utf8ToWideLenient(config));
  dlg->OnUploadConfig();
  EXPECT_TRUE(shows("MSGTIP7"));
  EXPECT_TRUE(shows("MSGTIP1"));
  dlg->SetControlText(tollan::IDC_EDIT_FILE, zq::Utf8ToWideLenient(firmware));
  dlg->OnUpgradeFile();
  EXPECT_TRUE(shows("MSGTIP7"));
  EXPECT_TRUE(shows("MSGTIP1"));
  EXPECT_EQ(std::string(dlg->GetRowRecord(0)->DevVersion), version);
  // The cut ended the upgrade: the next one may start.
  EXPECT_TRUE(e2e::PumpUntil([&] { return !dlg->IsUpgrading(); }, 10000));

  // An empty image is refused by the device; one too large is not sent at all.
  const std::string empty = folder + "/firmware_empty.bin";
  std::ofstream(empty).close();
  const std::string huge = folder + "/firmware_huge.bin";
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, 65ull * 1024 * 1024);  // sparse
  const struct {
    const std::string& file;
    const char* key;
  } images[] = {{empty, "MSGTIP5"}, {huge, "MSGTIP30"}};
  for (const auto& image : images) {
    dlg->SetControlText(tollan::IDC_EDIT_FILE, zq::Utf8ToWideLenient(image.file));
    dlg->OnUpgradeFile();
    EXPECT_TRUE(shows(image.key)) << image.file;
    EXPECT_TRUE(e2e::PumpUntil([&] { return !dlg->IsUpgrading(); }, 10000)) << image.file;
  }
  EXPECT_EQ(boxes.texts.size(), 0u);  // never "an upgrade is running"

  // A download cut short leaves nothing in the data folder.
  dlg->OnBatchDownloadConfig();
  EXPECT_TRUE(shows("MSGTIP8"));
  const std::string downloads = tollan::ConfigDownloadFolder();
  EXPECT_TRUE(!zq::FolderExists(downloads) || std::filesystem::is_empty(downloads));
  EXPECT_EQ(state(1), unchecked);
  e2e::CloseMainWindow(std::move(dlg));
}

}  // namespace
