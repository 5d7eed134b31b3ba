// Configuration files against devsim devices: the default configuration goes to
// every logged-in device at once and only once; downloads land in the data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/common/modal_helpers.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_work/config_files.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace {

using tollan::CTollanDlg;

// Runs the dialog in one network namespace against simulated devices in another and follows a
// configuration file through it: chosen, checked, uploaded, then read back as a download. Progress
// is read from the state column, and for default uploads also from the upload state looked up by
// serial number. The first test starts the default upload from the dialog and goes on to a
// restart, downloads and a manual upload. The second sets the default path before login and lets
// the login start the upload. Waits pump the UI loop instead of sleeping, so the dialog can go on
// working.
TEST(ConfigOnPrivateNet, DefaultConfigurationUploadAndDownload) {
  std::string why = e2e::WhyUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(e2e::StartUi());
  e2e::PrivateNet net(2, 87);
  if (!net.ok()) GTEST_SKIP() << "cannot make network namespaces here";
  const std::string folder = zq::PrivateTempFolder() + "/configs";
  zq::CreateFolders(folder);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the dialog can read it.
  std::ofstream(folder + "/config_good.xml")
      << "<MARVEXConfig><RecordConfig/><ServerConfig/><SystemConfig/><NetworkConfig/><MediaConfig/>"
         "<MediaStreamConfig/><AlarmConfig/></MARVEXConfig>";
  // Six of the seven required sections are missing, so this file parses as XML but fails the
  // section check.
  std::ofstream(folder + "/config_bad.xml") << "<MARVEXConfig><RecordConfig/></MARVEXConfig>";

  e2e::Devsim devices(net, 2,
                      {"--devices", "3", "--address", net.HostAddress(2), "--serial", "CFG00000001", "--type",
                       "REZ-IRARU-NVS-X2,NVS-B2", "--no-rtsp", "--reboot-ms", "300"});
  ASSERT_TRUE(e2e::PumpUntil([&] { return devices.running(); }, 2000));
  // Entered before the window opens, because a Linux socket belongs to the namespace its thread is
  // in when the socket is made.
  ASSERT_TRUE(net.Enter(1));
  std::unique_ptr<CTollanDlg> dlg = e2e::OpenMainWindow();
  tollan::CReportCtrl& list = dlg->DeviceList();
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg) == 3; }, 20000));
  auto serial = [&](int row) { return std::string(dlg->GetRowRecord(row)->Entry.SerialNumber); };

  testui::MessageBoxes chooser;
  chooser.chosen = zq::Utf8ToWideLenient(folder + "/config_bad.xml");
  dlg->OnAutoUploadDefaultConfig();
  ASSERT_EQ(chooser.texts.size(), 1u);
  EXPECT_EQ(chooser.texts[0], tollan::LangText("STR_XML_ERROR"_key));
  // The refused path must not stay in the field, since a path left there is what a later login
  // would upload.
  EXPECT_EQ(dlg->GetItemText(tollan::IDC_EDIT_FILE_DEFAULTCFG), L"");

  // A valid file goes to every logged-in device at once, whatever its type.
  chooser.chosen = zq::Utf8ToWideLenient(folder + "/config_good.xml");
  dlg->OnAutoUploadDefaultConfig();
  const std::wstring ended = tollan::LangText("MSGTIP6"_key);
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        // All three rows must show the end within one pass, in the text and in the upload state; a
        // single row that lags sends the wait round again.
        for (int row = 0; row < 3; ++row)
          if (list.GetItemText(row, tollan::kColState) != ended || dlg->AutoUploadStateOf(serial(row)) != 2)
            return false;
        return true;
      },
      10000));

  // A device whose upload ended gets none at its next login.
  int rez = -1;
  for (int row = 0; row < 3 && rez < 0; ++row)
    if (std::strstr(dlg->GetRowRecord(row)->Entry.DeviceType, "REZ-IRARU") != nullptr) rez = row;
  ASSERT_GE(rez, 0);
  // The restart forces a second login while the default path is still set, which is the case where
  // a repeated upload could start.
  ASSERT_EQ(ZQ_NETSDK_IPC_RebootDVR(dlg->GetRowRecord(rez)->LoginHandle), 0);
  const std::wstring online = tollan::LangText("MSGTIP1"_key);
  // The row still showed the ended text from the upload, so a change to the online text can only
  // come from the new login.
  ASSERT_TRUE(e2e::PumpUntil([&] { return list.GetItemText(rez, tollan::kColState) == online; }, 15000));
  // The online text appears as soon as the login is done. The extra 1.5 seconds give an unwanted
  // upload time to show in the row before the check below.
  e2e::PumpFor(1500);
  EXPECT_EQ(list.GetItemText(rez, tollan::kColState), online);

  // Download of a checked device into the data folder, named by serial and address.
  list.SetCheck(rez, TRUE);
  dlg->OnBatchDownloadConfig();
  const std::wstring downloaded = tollan::LangText("MSGTIP9"_key);
  ASSERT_TRUE(e2e::PumpUntil([&] { return list.GetItemText(rez, tollan::kColState) == downloaded; }, 10000));
  const std::string path =
      tollan::ConfigDownloadFolder() + "/config_" + serial(rez) + "_" + net.HostAddress(2) + ".xml";
  std::string text;
  ASSERT_TRUE(zq::ReadWholeFile(path, &text)) << path;
  EXPECT_NE(text.find("SET_OEM_DEFAULT_CONFIG=\"1\""), std::string::npos);  // the default it was given
  EXPECT_FALSE(zq::PathExists(zq::ProgramFolder() + "/config_" + serial(rez) + "_" + net.HostAddress(2) + ".xml"));

  // A configuration uploaded to the device comes back byte for byte, in a
  // second file: the first download stays as it was.
  const std::string good = folder + "/config_good.xml";
  dlg->SetControlText(tollan::IDC_EDIT_FILE_CFG, zq::Utf8ToWideLenient(good));
  dlg->OnUploadConfig();
  ASSERT_TRUE(e2e::PumpUntil([&] { return list.GetItemText(rez, tollan::kColState) == ended; }, 10000));
  // The row now shows the upload's end, so the wait below cannot be met by the text left from the
  // first download.
  dlg->OnBatchDownloadConfig();
  ASSERT_TRUE(e2e::PumpUntil([&] { return list.GetItemText(rez, tollan::kColState) == downloaded; }, 10000));
  // Cuts the four characters of ".xml" and puts the counter before the ending: "config_S_A.xml"
  // becomes "config_S_A-1.xml".
  const std::string second = path.substr(0, path.size() - 4) + "-1.xml";
  std::string sent, back, first;
  ASSERT_TRUE(zq::ReadWholeFile(good, &sent));
  ASSERT_TRUE(zq::ReadWholeFile(second, &back)) << second;
  // A manual upload sends the file as it is, unlike the default upload, which added the
  // SET_OEM_DEFAULT_CONFIG flag found in the first download.
  EXPECT_EQ(back, sent);
  ASSERT_TRUE(zq::ReadWholeFile(path, &first));
  EXPECT_EQ(first, text);

  // Nothing checked: the upload and the download say so.
  list.SetCheck(rez, FALSE);
  chooser.texts.clear();
  dlg->OnUploadConfig();
  dlg->OnBatchDownloadConfig();
  ASSERT_EQ(chooser.texts.size(), 2u);
  EXPECT_EQ(chooser.texts[0], tollan::LangText("MSGTIP25"_key));
  EXPECT_EQ(chooser.texts[1], tollan::LangText("MSGTIP26"_key));
  // The list reference points into the dialog, so nothing may use it once the dialog is handed
  // over here.
  e2e::CloseMainWindow(std::move(dlg));
}

}  // namespace

namespace {

// With a default configuration chosen, a login uploads it to devices whose type
// holds "REZ-IRARU" only.
TEST(ConfigOnPrivateNet, LoginUploadsTheDefaultToRezIraruTypes) {
  std::string why = e2e::WhyUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(e2e::StartUi());
  e2e::PrivateNet net(2, 90);
  if (!net.ok()) GTEST_SKIP() << "cannot make network namespaces here";
  const std::string file = zq::PrivateTempFolder() + "/config_login.xml";
  std::ofstream(file) << "<MARVEXConfig><RecordConfig/><ServerConfig/><SystemConfig/><NetworkConfig/><MediaConfig/>"
                         "<MediaStreamConfig/><AlarmConfig/></MARVEXConfig>";
  e2e::Devsim devices(net, 2,
                      {"--devices", "2", "--address", net.HostAddress(2), "--serial", "LOG00000001", "--type",
                       "REZ-IRARU-NVS-X2,NVS-B2", "--no-rtsp"});
  ASSERT_TRUE(e2e::PumpUntil([&] { return devices.running(); }, 2000));
  ASSERT_TRUE(net.Enter(1));
  std::unique_ptr<CTollanDlg> dlg = e2e::OpenMainWindow();
  // Chosen before the first merge tick logs the devices in.
  dlg->SetControlText(tollan::IDC_EDIT_FILE_DEFAULTCFG, zq::Utf8ToWideLenient(file));
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg) == 2; }, 20000));
  tollan::CReportCtrl& list = dlg->DeviceList();
  // Compares the whole type and gives -1 when no row has it, so a missing device fails the checks
  // below before its row is used as an index.
  auto row_of_type = [&](const char* type) {
    for (int row = 0; row < 2; ++row)
      if (std::string(dlg->GetRowRecord(row)->Entry.DeviceType) == type) return row;
    return -1;
  };
  const int rez = row_of_type("REZ-IRARU-NVS-X2"), plain = row_of_type("NVS-B2");
  ASSERT_GE(rez, 0);
  ASSERT_GE(plain, 0);
  const std::string rez_serial = dlg->GetRowRecord(rez)->Entry.SerialNumber;
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        // The text alone could belong to another upload; state 2 ties the end to the default
        // upload of this serial.
        return list.GetItemText(rez, tollan::kColState) == tollan::LangText("MSGTIP6"_key) &&
               dlg->AutoUploadStateOf(rez_serial) == 2;
      },
      10000));
  // Checked only after the other device's upload has ended, so the plain device had its chance to
  // start one too. Its row still shows the login text, and -1 means no default upload was recorded
  // for its serial.
  EXPECT_EQ(list.GetItemText(plain, tollan::kColState), tollan::LangText("MSGTIP1"_key));
  EXPECT_EQ(dlg->AutoUploadStateOf(dlg->GetRowRecord(plain)->Entry.SerialNumber), -1);
  e2e::CloseMainWindow(std::move(dlg));
}

}  // namespace
