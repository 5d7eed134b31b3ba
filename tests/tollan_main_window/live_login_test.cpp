// The live view follows its row's login: a preview started while the row's
// login is still on its way asks for its key frame when the login comes, and
// PTZ, the row's highlight and talk use the login the row holds at the time,
// across a re-login (what an address change makes) too. Against a simulated
// device on loopback, the main window under Xvfb.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "tests/tollan_main_window/harness.h"
#include "tests/tollan_main_window/sim_window_fixture.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/preview_sessions.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/talk/audio_play_dlg.h"
#include "tollan/widgets/report_ctrl.h"

namespace tollan {
namespace {

class LiveLogin : public SimulatedDeviceWindow {
 protected:
  void SetUp() override {
    SimulatedDeviceWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Logins wait at the gate until the test opens it.
    dlg_->SetLoginCall([gate = gate_](const LoginRequest& request) {
      for (int i = 0; i < 3000 && !*gate; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return SdkLogin(request);
    });
    DeviceRowStruct* device = e2e::AddRow(*dlg_);
    std::strcpy(device->Entry.LANConfig.IPAddress, DeviceIp().c_str());
    std::strcpy(device->Entry.SerialNumber, Device().serial.c_str());
    std::strcpy(device->Entry.DeviceType, "NVS-IPC-S200");
    std::strcpy(device->Entry.UserConfig.Account[0].Username, "admin");
    std::strcpy(device->Entry.UserConfig.Account[0].Password, "870913");
    std::strcpy(device->Capability, "ptz_control");
    device->Entry.StreamAccess.PTZPort = Device().ptz_port;
    device->Entry.StreamAccess.VideoPort = Device().rtsp_port;
    device->Online = 1;
    DeviceRowStruct* other = e2e::AddRow(*dlg_);  // not logged in either: handle 0 too
    std::strcpy(other->Entry.SerialNumber, "SN-OTHER");
    other->Online = 1;
  }
  void TearDown() override {
    *gate_ = true;
    SimulatedDeviceWindow::TearDown();
  }

  DeviceRowStruct& Record(int row) { return *dlg_->GetRowRecord(row); }
  bool WaitForLogin(int not_this) {
    return e2e::PumpUntil([&] { return Record(0).LoginHandle > 0 && Record(0).LoginHandle != not_this; }, 15000);
  }
  bool WaitForKeyFrames(int n) {
    return e2e::PumpUntil([&] { return sim_->KeyFrameRequests(0) >= n; }, 5000);
  }
  size_t PtzRequests() {
    size_t n = 0;
    for (const devsim::Request& r : sim_->Requests(0)) n += r.op == netsdk::proto::Op::kPtzControl;
    return n;
  }

  std::shared_ptr<std::atomic<bool>> gate_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(LiveLogin, PreviewStartedBeforeTheLoginFollowsTheRowsLogin) {
  CPreviewSessions& live = dlg_->Previews();
  dlg_->LoginDevice(0, &Record(0));
  live.StartPreviewOfRow(0);
  ASSERT_EQ(live.SessionCount(), 1);
  const int cell = live.Grid()->GetSelectedCell();
  ASSERT_EQ(live.RowOfCell(cell), 0);

  // Before the login: no PTZ, no key frame; the device's own row is highlighted,
  // not the other row that has no login either.
  live.OnVideoPtz(cell, 17);
  live.OnVideoSelect(cell);
  EXPECT_EQ(Record(0).RowBkColor, kPreviewRowHighlight);
  EXPECT_EQ(Record(1).RowBkColor, kReportNoColor);
  // Talk to a cell without a login says so and leaves the person's check marks alone.
  dlg_->DeviceList().SetCheck(1, TRUE);
  dlg_->OnTalk();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], LangText("TALK_NO_LOGIN"_key));
  EXPECT_FALSE(dlg_->DeviceList().GetCheck(0));
  EXPECT_TRUE(dlg_->DeviceList().GetCheck(1));
  EXPECT_FALSE(dlg_->TalkDialog()->IsTalking());

  // The login answers: the key frame is asked for and the cell shows the login; PTZ goes through.
  *gate_ = true;
  ASSERT_TRUE(WaitForLogin(0));
  const int first = Record(0).LoginHandle;
  EXPECT_TRUE(WaitForKeyFrames(1));
  EXPECT_EQ(live.Grid()->GetCellText(cell), std::to_wstring(first));
  EXPECT_EQ(PtzRequests(), 0u);
  live.OnVideoPtz(cell, 17);
  EXPECT_TRUE(e2e::PumpUntil([&] { return PtzRequests() == 1; }, 5000));

  // Talk now checks the device's row only and talks to it.
  dlg_->OnTalk();
  EXPECT_TRUE(dlg_->DeviceList().GetCheck(0));
  EXPECT_FALSE(dlg_->DeviceList().GetCheck(1));
  EXPECT_TRUE(dlg_->TalkDialog()->IsTalking());
  dlg_->OnTalk();  // stops it
  EXPECT_FALSE(dlg_->TalkDialog()->IsTalking());

  // A re-login, as after an address change: the old login is gone, the new one is used.
  ASSERT_EQ(dlg_->ReloginDevice(0, &Record(0)), 0);
  ASSERT_TRUE(WaitForLogin(first));
  const int second = Record(0).LoginHandle;
  EXPECT_TRUE(WaitForKeyFrames(2));
  EXPECT_EQ(live.Grid()->GetCellText(cell), std::to_wstring(second));
  EXPECT_EQ(live.PtzControlByCell(cell, 26, 3, 3), 0);  // the old handle would be refused now
  EXPECT_TRUE(e2e::PumpUntil([&] { return PtzRequests() == 2; }, 5000));
  live.OnVideoSelect(cell);
  EXPECT_EQ(Record(0).RowBkColor, kPreviewRowHighlight);
  EXPECT_EQ(boxes_.size(), 1u);
  live.StopAllPreview();
}

}  // namespace
}  // namespace tollan
