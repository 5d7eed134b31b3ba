// The fixed-body batch commands against devsim devices: only the checked rows are
// served, the answers show in their rows, restore and reboot brings them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/paths.h"
#include "tests/common/modal_helpers.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_work/batch_sender.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace {

using tollan::CTollanDlg;

TEST(FixedCommandsOnPrivateNet, CheckedRowsOnly) {
  std::string why = e2e::WhyUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(e2e::StartUi());
  e2e::PrivateNet net(2, 89);
  if (!net.ok()) GTEST_SKIP() << "cannot make network namespaces here";
  e2e::Devsim devices(net, 2,
                      {"--devices", "4", "--address", net.HostAddress(2), "--serial", "FIX00000001", "--no-rtsp",
                       "--reboot-ms", "300"});
  ASSERT_TRUE(e2e::PumpUntil([&] { return devices.running(); }, 2000));
  ASSERT_TRUE(net.Enter(1));
  std::unique_ptr<CTollanDlg> dlg = e2e::OpenMainWindow();
  tollan::CReportCtrl& list = dlg->DeviceList();
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg) == 4; }, 20000));
  auto state = [&](int row) { return list.GetItemText(row, tollan::kColState); };
  auto all_checked_show = [&](const std::wstring& text) {
    // The three rows must show the text in the same poll, so a row that has already moved on to
    // another text does not count.
    return e2e::PumpUntil([&] { return state(0) == text && state(1) == text && state(2) == text; }, 10000);
  };
  testui::MessageBoxes boxes;

  dlg->OnBatchVideoType(tollan::ID_VIDEO_TYPE_H264);  // nothing checked
  EXPECT_EQ(boxes.texts.back(), tollan::LangText("MSGTIP13"_key));
  for (int row = 0; row < 3; ++row) list.SetCheck(row, TRUE);
  // Taken before any command is sent; row 3 must still show this text at the end.
  const std::wstring unchecked = state(3);

  boxes.texts.clear();
  dlg->OnBatchVideoType(tollan::ID_VIDEO_TYPE_H265);  // sends nothing
  EXPECT_TRUE(boxes.texts.empty());
  dlg->OnBatchVideoType(tollan::ID_VIDEO_TYPE_H264);
  EXPECT_EQ(boxes.texts.back(), tollan::LangText("ID_BATCH_SET_VIDEOTYPE_TIPS"_key));
  EXPECT_TRUE(all_checked_show(tollan::LangText("SET_OK"_key)));
  EXPECT_EQ(state(3), unchecked);

  dlg->OnBatchPtzPreset(tollan::ID_PTZ_SCAN_BADCCD);
  // The result message comes when the sends are over, so it is read only after the running flag
  // has dropped.
  ASSERT_TRUE(e2e::PumpUntil([&] { return !dlg->IsSettingPresets(); }, 10000));
  EXPECT_EQ(boxes.texts.back(), tollan::LangFormat("PTZ_PRESET_RESULT"_key, {L"200"}) + L" " +
                                    tollan::LangFormat("SUCCEED_SET_NUM"_key, {L"3"}));
  // A device that refuses: its row says so when the sends are done, the others are counted.
  // A second batch pressed while the first one sends is refused, and says so.
  {
    // Starts from the real SDK calls and replaces the preset call alone, so everything else still
    // reaches the devices.
    tollan::DeviceSdkCalls calls = tollan::DeviceSdkCalls::Sdk();
    const int refusing = dlg->GetRowRecord(1)->LoginHandle;
    std::promise<void> release;
    // Shared, because the replaced call is copied and may wait on the same release once for each
    // checked device.
    std::shared_future<void> released = release.get_future().share();
    calls.ptz_preset = [refusing, released](int handle, int action, int preset) {
      released.wait();
      return handle == refusing ? -1 : ZQ_NETSDK_IPC_PTZPreset(handle, action, preset);
    };
    dlg->SetDeviceSdkCalls(calls);
    dlg->OnBatchPtzPreset(tollan::ID_PTZ_SAVE_BADCCD);
    ASSERT_TRUE(dlg->IsSettingPresets());
    dlg->OnBatchPtzPreset(tollan::ID_PTZ_SCAN_BADCCD);
    EXPECT_EQ(boxes.texts.back(), tollan::LangText("PTZ_PRESET_RUNNING"_key));
    // Until this point each preset send is blocked, which keeps the first batch running for the
    // second press above. Waiting for the batch before the release would only run into the
    // timeout.
    release.set_value();
    ASSERT_TRUE(e2e::PumpUntil([&] { return !dlg->IsSettingPresets(); }, 10000));
    // Three rows are checked and one device refuses, so two successes are counted.
    EXPECT_EQ(boxes.texts.back(), tollan::LangFormat("PTZ_PRESET_RESULT"_key, {L"201"}) + L" " +
                                      tollan::LangFormat("SUCCEED_SET_NUM"_key, {L"2"}));
    EXPECT_EQ(state(1), tollan::LangText("SET_PRESET_FAILED"_key));
    // Puts the real calls back, so later steps do not use the refusing one.
    dlg->SetDeviceSdkCalls(tollan::DeviceSdkCalls::Sdk());
  }

  // Blanks alone count as an empty type and are refused with a message.
  dlg->SetControlText(tollan::IDC_EDIT_DEV_CUST_TYPE, L"  ");
  dlg->OnBatchSetOemType();
  EXPECT_EQ(boxes.texts.back(), tollan::LangText("BATCH_EMPTY_DEVICETYPE"_key));
  dlg->SetControlText(tollan::IDC_EDIT_DEV_CUST_TYPE, L" ABC ");
  dlg->OnBatchSetOemType();
  EXPECT_TRUE(all_checked_show(tollan::LangText("MSGTIP6"_key)));  // the upload ended

  // Each checked device takes a snapshot and it lands in the address's folder.
  dlg->OnBatchSnapshot();
  const std::string snaps = std::string(std::getenv("XDG_DOCUMENTS_DIR")) + "/snap/" + net.HostAddress(2) + "/";
  // Builds the expected name from the row's serial, so each device's picture is told apart though
  // all share one address folder.
  auto snapshot = [&](int row) {
    return snaps + "snap_" + dlg->GetRowRecord(row)->Entry.SerialNumber + "_1.jpg";
  };
  EXPECT_TRUE(e2e::PumpUntil(
      [&] { return zq::PathExists(snapshot(0)) && zq::PathExists(snapshot(1)) && zq::PathExists(snapshot(2)); },
      10000));
  // Looked for only after the three others have arrived, so a picture wrongly asked of row 3 had
  // time to land as well.
  EXPECT_FALSE(zq::PathExists(snapshot(3)));

  dlg->OnBatchRestoreReboot();
  EXPECT_EQ(boxes.texts.back(), tollan::LangText("MSGTIP11"_key));
  // Logged in again after the restart (the rows showed the upload's end before).
  EXPECT_TRUE(all_checked_show(tollan::LangText("MSGTIP1"_key)));
  EXPECT_EQ(state(3), unchecked);
  e2e::CloseMainWindow(std::move(dlg));
}

}  // namespace
