// The whole program: Tollan finds simulated devices on a private network,
// logs them in and plays them in its grid (double click on a row, preview of
// all in 4 x 4, sound, stop all, closing the video window), and records one
// through the simulator's end and a new start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "live_fixture.h"
#include "platform/paths.h"
#include "platform/ui/message.h"
#include "platform/ui/video_panel.h"
#include "time_line_checks.h"
#include "player/ZqPlayer.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/grid_layout.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/recorder_writer.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan::testing {
namespace {

constexpr int kDevices = 16;

class TollanLiveView : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = e2e::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::StartUi());
    net_ = std::make_unique<e2e::PrivateNet>(3, 79);
    if (!net_->ok()) GTEST_SKIP() << "cannot make network namespaces here";
    devices_ = std::make_unique<e2e::Devsim>(
        *net_, 2, std::vector<std::string>{"--devices", std::to_string(kDevices), "--address", net_->HostAddress(2)});
    ASSERT_TRUE(e2e::PumpUntil([&] { return devices_->running(); }, 2000));
    ASSERT_TRUE(net_->Enter(1));
    ZQ_PLAYER_Init();  // the application object's step
    dlg_ = e2e::OpenMainWindow();
  }
  void TearDown() override {
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
    devices_.reset();
    net_.reset();
  }

  CWndManager* Grid() { return dlg_->Previews().Grid(); }
  CVideoPanel* Panel(int cell) { return Grid()->Cell(cell)->VideoChild(); }
  void ExpectLivePicture(int cell) {
    ASSERT_TRUE(e2e::PumpUntil([&] { return Panel(cell)->HasPicture(); }, kFirstPictureWaitMs)) << "cell " << cell;
    PictureWatch pictures(Panel(cell));
    EXPECT_GE(DistinctLevels(pictures.first()), 4) << "cell " << cell;
    EXPECT_TRUE(e2e::PumpUntil([&] { return pictures.Changed(); }, kStateWaitMs)) << "cell " << cell;
  }

  std::unique_ptr<e2e::PrivateNet> net_;
  std::unique_ptr<e2e::Devsim> devices_;
  std::unique_ptr<CTollanDlg> dlg_;
};

TEST_F(TollanLiveView, ListedDevicesPlayFromTheListAndTheMenus) {
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == kDevices; }, kFirstPictureWaitMs))
      << "online rows " << e2e::OnlineRows(*dlg_);
  CPreviewSessions& live = dlg_->Previews();
  CDialogVideo* video = live.VideoWindow();
  video->SetSize(60, 60, 808, 488);

  // Double click on a row.
  dlg_->DeviceList().SetItemStates(0, RC_ITEM_SELECTED | RC_ITEM_FOCUSED);
  zq::ui::NotifyInfo dblclk;
  dblclk.id = IDC_LIST_DEVICE;
  dblclk.code = zq::ui::NM_DBLCLK;
  ASSERT_TRUE(dlg_->OnNotify(dblclk));
  EXPECT_TRUE(video->IsShown());
  ASSERT_EQ(live.SessionCount(), 1);
  ExpectLivePicture(0);
  EXPECT_TRUE(SaveGridShot(Grid(), LIVE_SCREENSHOT_DIR "/tollan_1x1.png"));

  // Grid 4 x 4 and preview of all.
  dlg_->OnCommand(ID_WINDOW_16, zq::ui::BN_CLICKED);
  EXPECT_EQ(Grid()->Rows() * Grid()->Cols(), 16);
  dlg_->OnCommand(ID_PREVIEW_ALL, zq::ui::BN_CLICKED);
  ASSERT_EQ(live.SessionCount(), 16);
  for (int cell = 0; cell < 16; ++cell) ExpectLivePicture(cell);
  EXPECT_TRUE(SaveGridShot(Grid(), LIVE_SCREENSHOT_DIR "/tollan_4x4.png"));

  // Sound on for the selected cell (SDL's dummy driver in tests).
  Grid()->SelectCell(3);
  e2e::PumpFor(50);
  dlg_->SetItemCheck(IDC_CHECK_AUDIO, zq::ui::BST_CHECKED);
  dlg_->OnCommand(IDC_CHECK_AUDIO, zq::ui::BN_CLICKED);
  PreviewSession* s = live.SessionOfCell(3);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(e2e::PumpUntil([&] {
    std::lock_guard<std::mutex> g(s->lock);
    return s->info.m_bSoundWanted == 1 && s->info.m_nAudioOn == 1;
  }, kStateWaitMs));

  // Stop all empties every cell.
  dlg_->OnCommand(ID_STOP_PLAY, zq::ui::BN_CLICKED);
  EXPECT_EQ(live.SessionCount(), 0);
  e2e::PumpFor(300);
  for (int cell = 0; cell < 16; ++cell) EXPECT_FALSE(Panel(cell)->HasPicture()) << cell;

  // Closing the video window stops everything.
  dlg_->OnCommand(ID_PREVIEW_ALL, zq::ui::BN_CLICKED);
  EXPECT_EQ(live.SessionCount(), 16);
  video->Close();
  EXPECT_TRUE(e2e::PumpUntil([&] { return live.SessionCount() == 0; }, kStateWaitMs));
  EXPECT_FALSE(video->IsShown());
}

// The simulator, its clock an hour behind the PC's, is ended and started again
// while the cell records its device (a camera that reboots), the record
// requests posted as the cell menu posts them. The file keeps one time line:
// the picture stops for the time the device was away, nothing is squeezed,
// the sound runs on and ends with the picture, as ffprobe reads the packets
// and FFmpeg decodes the sound.
TEST(TollanRecording, AFileKeepsItsTimeLineThroughADeviceThatRestarts) {
  std::string why = e2e::WhyUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(e2e::StartUi());
  e2e::PrivateNet net(3, 78);
  if (!net.ok()) GTEST_SKIP() << "cannot make network namespaces here";
  const std::vector<std::string> args = {"--devices", "1", "--address", net.HostAddress(2),
                                         "--sender-clock-offset-ms", "-3600000"};
  auto devices = std::make_unique<e2e::Devsim>(net, 2, args);
  ASSERT_TRUE(e2e::PumpUntil([&] { return devices->running(); }, 2000));
  ASSERT_TRUE(net.Enter(1));
  ZQ_PLAYER_Init();
  std::unique_ptr<CTollanDlg> dlg = e2e::OpenMainWindow();
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg) == 1; }, kFirstPictureWaitMs));
  CPreviewSessions& live = dlg->Previews();
  live.VideoWindow()->SetSize(60, 60, 808, 488);
  dlg->DeviceList().SetItemStates(0, RC_ITEM_SELECTED | RC_ITEM_FOCUSED);
  zq::ui::NotifyInfo dblclk;
  dblclk.id = IDC_LIST_DEVICE;
  dblclk.code = zq::ui::NM_DBLCLK;
  ASSERT_TRUE(dlg->OnNotify(dblclk));
  CVideoPanel* panel = live.Grid()->Cell(0)->VideoChild();
  auto pictures_flow = [&] {
    const int presents = panel->PresentCount();
    return e2e::PumpUntil([&] { return panel->PresentCount() >= presents + 50; }, kFirstPictureWaitMs);
  };
  ASSERT_TRUE(pictures_flow()) << "no pictures";

  const auto start = std::chrono::steady_clock::now();
  zq::ui::PostMessage(dlg->Handle(), WM_VIDEO_RECORD, 0, RecordRequestWord(0, 0, 1));
  ASSERT_TRUE(e2e::PumpUntil([&] { return live.IsCellRecording(0) == 1; }, kStateWaitMs));
  ASSERT_TRUE(pictures_flow());
  const auto down = std::chrono::steady_clock::now();
  devices->Stop();
  e2e::PumpFor(3000);  // the device is away this long: the scenario, not a wait for a state
  devices = std::make_unique<e2e::Devsim>(net, 2, args);
  ASSERT_TRUE(devices->running());
  const double away = std::chrono::duration<double>(std::chrono::steady_clock::now() - down).count();
  ASSERT_TRUE(pictures_flow()) << "the preview did not come back";
  zq::ui::PostMessage(dlg->Handle(), WM_VIDEO_RECORD, 0, RecordRequestWord(0, 0, 0));
  ASSERT_TRUE(e2e::PumpUntil([&] { return live.IsCellRecording(0) == 0; }, kStateWaitMs));
  const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(CRecorderWriter::WaitForLetGoWriters(60000));
  e2e::CloseMainWindow(std::move(dlg));

  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::getenv("XDG_DOCUMENTS_DIR"), ec))
    if (e.path().extension() == ".mp4") files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  ostrel_test::ExpectOneTimeLineThroughAGap(files[0], away, recorded);
}

}  // namespace
}  // namespace tollan::testing
