// The live view end to end: simulated devices serve RTSP on loopback, the
// preview sessions pull them into the players of real grid cells under a
// display. Run inside a private network (ctest under tools/in-private-net).
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <random>

#include "devsim/rtsp/rtsp_server.h"
#include "devsim/simulator.h"
#include "live_fixture.h"
#include "loopback_devices.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/ui/common_dialogs.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/video_panel.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/resource_ids.h"

#ifndef LIVE_SCREENSHOT_DIR
#define LIVE_SCREENSHOT_DIR "screenshots"
#endif

namespace tollan::testing {
namespace {

constexpr int kDevices = 18;

class LiveStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { devices = StartDevices(kDevices).release(); }
  static void TearDownTestSuite() {
    delete devices;
    devices = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(devices && devices->sim) << "simulated devices did not start";
    ASSERT_EQ(devices->streams.size(), static_cast<size_t>(kDevices));
    for (int i = 0; i < kDevices; ++i) {
      char serial[32];
      std::snprintf(serial, sizeof serial, "SIM%08d", i + 1);
      host.rows.push_back(MakeRow(serial, "127.0.0.1", devices->rtsp_port + i, 100 + i));
    }
    sessions = std::make_unique<CPreviewSessions>(host);
    sessions->Create();
    grid = sessions->Grid();
    sessions->VideoWindow()->SetSize(50, 50, 808, 468);
  }
  void TearDown() override {
    sessions.reset();
    Pump(30);
    for (TestStream* s : devices->streams) s->server.SetFault(devsim::RtspFault::kNone);
  }

  CVideoPanel* Panel(int cell) { return grid->Cell(cell)->VideoChild(); }
  std::vector<uint8_t> Picture(int cell) {
    int w = 0, h = 0;
    return Panel(cell)->Picture(&w, &h);
  }
  bool Playing(int cell, int timeout_ms = kFirstPictureWaitMs) {
    return PumpUntil([&] { return Panel(cell)->HasPicture(); }, timeout_ms);
  }
  // True when the cell's picture keeps changing and is not one flat colour.
  void ExpectLivePicture(int cell) {
    ASSERT_TRUE(Playing(cell)) << "cell " << cell;
    std::vector<uint8_t> first = Picture(cell);
    EXPECT_GE(DistinctLevels(first), 4) << "cell " << cell;
    EXPECT_TRUE(PumpUntil([&] { return PictureDifference(first, Picture(cell)) > 1.0; }, kStateWaitMs))
        << "cell " << cell;
  }
  // The UI thread answers a posted message quickly.
  void ExpectResponsive() {
    bool answered = false;
    host.dialog.OnMessage(WM_USER + 77, [&](zq::ui::Message&) -> LRESULT {
      answered = true;
      return 0;
    });
    zq::ui::PostMessage(host.dialog.Handle(), WM_USER + 77);
    EXPECT_TRUE(PumpUntil([&] { return answered; }, 2000));
  }

  static Devices* devices;
  FakeHost host{zq::PrivateTempFolder() + "/live_cfg.xml"};
  std::unique_ptr<CPreviewSessions> sessions;
  CWndManager* grid = nullptr;
};
Devices* LiveStreamTest::devices = nullptr;

TEST_F(LiveStreamTest, DoubleClickPlaysTheRowInACellOnce) {
  host.selected = 2;
  sessions->OnListDblClk();
  EXPECT_TRUE(sessions->VideoWindow()->IsShown());
  EXPECT_EQ(grid->Rows() * grid->Cols(), 1);  // a closed grid opens as 1 x 1
  ASSERT_EQ(sessions->SessionCount(), 1);
  EXPECT_EQ(grid->GetCellText(0), L"102");
  ExpectLivePicture(0);
  EXPECT_TRUE(SaveGridShot(grid, LIVE_SCREENSHOT_DIR "/live_1x1.png"));

  // The same device again: its cell is selected, nothing more starts.
  grid->SelectCell(5);
  sessions->OnListDblClk();
  EXPECT_EQ(sessions->SessionCount(), 1);
  EXPECT_EQ(grid->GetSelectedCell(), 0);

  // Offline rows and devices of another kind do not play.
  host.rows[3].Online = 0;
  host.selected = 3;
  sessions->OnListDblClk();
  EXPECT_EQ(sessions->SessionCount(), 1);
  std::wstring box;
  zq::ui::SetDialogHooks({[&](const std::wstring& text, const std::wstring& caption, UINT) {
                            box = caption + L":" + text;
                            return zq::ui::IDOK;
                          },
                          nullptr});
  std::snprintf(host.rows[4].Entry.DeviceType, 32, "%s", "DVR-8");
  EXPECT_EQ(sessions->StartPreview(4, 1, 0, FALSE), 0);
  zq::ui::SetDialogHooks({});
  EXPECT_EQ(box, L"ERROR:不支持设备类型为DVR-8的视频播放");
  EXPECT_EQ(sessions->SessionCount(), 1);
}

TEST_F(LiveStreamTest, PreviewOfAllFillsA4x4GridSoundStopAllAndClose) {
  sessions->OnWindowSplit(ID_WINDOW_16);
  EXPECT_EQ(host.settings.m_nVideoRow, 4);
  sessions->OnPreviewAll();
  ASSERT_EQ(sessions->SessionCount(), 16);
  for (int cell = 0; cell < 16; ++cell) ExpectLivePicture(cell);
  EXPECT_TRUE(SaveGridShot(grid, LIVE_SCREENSHOT_DIR "/live_4x4.png"));

  // Sound follows the selected cell once the box is checked.
  grid->SelectCell(5);
  Pump(30);
  host.dialog.SetItemCheck(IDC_CHECK_AUDIO, zq::ui::BST_CHECKED);
  sessions->OnSound();
  EXPECT_EQ(host.settings.m_nOpenAudio, 1);
  PreviewSession* s = sessions->SessionOfCell(5);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> g(s->lock);
    return s->info.m_bSoundWanted == 1 && s->info.m_nAudioOn == 1;
  }, kStateWaitMs));
  grid->SelectCell(6);
  Pump(50);
  PreviewSession* t = sessions->SessionOfCell(6);
  {
    std::lock_guard<std::mutex> g(t->lock);
    EXPECT_EQ(t->info.m_bSoundWanted, 1);
  }
  {
    std::lock_guard<std::mutex> g(s->lock);
    EXPECT_EQ(s->info.m_bSoundWanted, 0);
  }

  // Stop all empties every cell, and no late frame paints one again.
  sessions->OnStopPlay();
  EXPECT_EQ(sessions->SessionCount(), 0);
  Pump(500);
  for (int cell = 0; cell < 16; ++cell) {
    EXPECT_FALSE(Panel(cell)->HasPicture()) << cell;
    EXPECT_EQ(grid->GetCellText(cell), L"") << cell;
  }

  // Closing the video window stops everything and closes the grid.
  sessions->OnPreviewAll();
  EXPECT_EQ(sessions->SessionCount(), 16);
  sessions->VideoWindow()->Close();
  EXPECT_TRUE(PumpUntil([&] { return sessions->SessionCount() == 0; }, kStateWaitMs));
  EXPECT_FALSE(sessions->VideoWindow()->IsShown());
  EXPECT_EQ(host.settings.m_nVideoRow, 0);
  EXPECT_EQ(host.settings.m_nVideoCol, 0);
}

TEST_F(LiveStreamTest, FullScreenSwitchesToTheMainStreamAndBack) {
  host.selected = 1;
  sessions->OnListDblClk();
  ASSERT_TRUE(Playing(0));
  EXPECT_EQ(sessions->GetCellStream(0), 1);
  grid->ToggleFullScreen();
  EXPECT_TRUE(PumpUntil([&] { return sessions->GetCellStream(0) == 0; }, kStateWaitMs));
  // The stream changes size (640x360 to 1280x720) in the same player.
  ExpectLivePicture(0);
  EXPECT_EQ(grid->GetCellText(0), L"101");
  grid->ToggleFullScreen();
  EXPECT_TRUE(PumpUntil([&] { return sessions->GetCellStream(0) == 1; }, kStateWaitMs));
  ExpectLivePicture(0);
}

TEST_F(LiveStreamTest, CellsKeepPlayingWhileTheWindowAndTheGridChangeSize) {
  sessions->OnWindowSplit(ID_WINDOW_4);
  sessions->OnPreviewAll();
  ASSERT_EQ(sessions->SessionCount(), 4);
  for (int cell = 0; cell < 4; ++cell) ASSERT_TRUE(Playing(cell));
  const wxSize sizes[] = {{1000, 700}, {400, 300}, {900, 500}};
  for (const wxSize& size : sizes) {
    sessions->VideoWindow()->SetClientSize(size);
    Pump(400);
  }
  sessions->OnWindowSplit(ID_WINDOW_9);  // cells 4 to 8 appear; the four keep playing
  Pump(400);
  host.selected = 12;
  sessions->OnPreviewSelected();
  ExpectLivePicture(4);  // the first free cell
  for (int c = 0; c < 4; ++c) ExpectLivePicture(c);
}

TEST_F(LiveStreamTest, AFullGridStopsAndALargerOneStarts) {
  sessions->OnWindowSplit(ID_WINDOW_16);
  sessions->OnPreviewAll();
  for (int cell = 0; cell < 16; ++cell) ASSERT_TRUE(Playing(cell));
  Pump(1000);
  sessions->OnStopPlay();
  sessions->OnWindowSplit(ID_WINDOW_25);
  sessions->OnPreviewAll();
  EXPECT_EQ(sessions->SessionCount(), kDevices);
  for (int cell = 0; cell < kDevices; ++cell) ExpectLivePicture(cell);
}

TEST_F(LiveStreamTest, ADeviceThatStopsOrVanishesLeavesTheCellAndTheUiAlive) {
  sessions->OnWindowSplit(ID_WINDOW_4);
  host.selected = 7;
  sessions->OnListDblClk();
  host.selected = 8;
  sessions->OnListDblClk();
  ASSERT_TRUE(Playing(0));
  ASSERT_TRUE(Playing(1));

  devices->streams[7]->server.SetFault(devsim::RtspFault::kStopSending);
  Pump(1500);
  ExpectResponsive();
  EXPECT_EQ(grid->GetCellText(0), L"107");  // still occupied, last picture kept
  EXPECT_TRUE(Panel(0)->HasPicture());

  devices->streams[8]->server.Stop();  // the device is gone
  Pump(1500);
  ExpectResponsive();
  EXPECT_EQ(grid->GetCellText(1), L"108");
  EXPECT_EQ(sessions->SessionCount(), 2);

  wxLongLong before = wxGetLocalTimeMillis();
  sessions->StopPreview(0);
  sessions->StopPreview(1);
  EXPECT_LT((wxGetLocalTimeMillis() - before).ToLong(), 3000);
  EXPECT_EQ(sessions->SessionCount(), 0);
  uint16_t port = static_cast<uint16_t>(devices->rtsp_port + 8);
  EXPECT_TRUE(devices->streams[8]->server.Start("127.0.0.1", port));
}

}  // namespace
}  // namespace tollan::testing
