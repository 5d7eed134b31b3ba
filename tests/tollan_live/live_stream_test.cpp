// The live view end to end: simulated devices serve RTSP on loopback, the
// preview sessions pull them into the players of real grid cells under a
// display. Run inside a private network (ctest under tools/in-private-net).
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <mutex>
#include <random>
#include <string>

#include "devsim/rtsp/rtsp_server.h"
#include "devsim/simulator.h"
#include "live_fixture.h"
#include "loopback_devices.h"
#include "netsdk/recorder.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/video_panel.h"
#include "tollan/base/resource_ids.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/report_ctrl.h"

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
  // Cells 0 to cells-1 all show a picture.
  bool AllPlaying(int cells) {
    return PumpUntil(
        [&] {
          for (int cell = 0; cell < cells; ++cell)
            if (!Panel(cell)->HasPicture()) return false;
          return true;
        },
        kGridPictureWaitMs);
  }
  // The black ones among cells 0 to cells-1, with their streams' frames and the pictures the player gave.
  std::string BlackCells(int cells) {
    std::string text;
    for (int cell = 0; cell < cells; ++cell) {
      if (Panel(cell)->HasPicture()) continue;
      text += "cell " + std::to_string(cell) + " black: ";
      if (PreviewSession* s = sessions->SessionOfCell(cell)) {
        std::lock_guard<std::mutex> g(s->lock);
        text += std::string(s->info.m_pMediaInfo ? "described, " : "no description, ") +
                std::to_string(s->info.m_nFrames) + " frames since, ";
      } else {
        text += "no session, ";
      }
      text += std::to_string(Panel(cell)->PresentCount()) + " pictures presented\n";
    }
    return text;
  }
  // True when the cell's picture keeps changing and is not one flat colour.
  void ExpectLivePicture(int cell) {
    ASSERT_TRUE(Playing(cell)) << "cell " << cell;
    PictureWatch pictures(Panel(cell));
    EXPECT_GE(DistinctLevels(pictures.first()), 4) << "cell " << cell;
    EXPECT_TRUE(PumpUntil([&] { return pictures.Changed(); }, kStateWaitMs)) << "cell " << cell;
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
  EXPECT_EQ(box, LangText("CAPTION_ERROR"_key) + L":" + LangFormat("PREVIEW_UNSUPPORTED"_key, {L"DVR-8"}));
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

// The streams of a grid start at once and their decoders open one at a time
// (the process-wide codec lock): on a loaded machine the last cell's first
// picture comes late. The grid as a whole is waited for, and a cell that stays
// black is named with what its stream delivered.
TEST_F(LiveStreamTest, AFullGridStopsAndALargerOneStarts) {
  sessions->OnWindowSplit(ID_WINDOW_16);
  sessions->OnPreviewAll();
  ASSERT_TRUE(AllPlaying(16)) << BlackCells(16);
  sessions->OnStopPlay();
  sessions->OnWindowSplit(ID_WINDOW_25);
  sessions->OnPreviewAll();
  EXPECT_EQ(sessions->SessionCount(), kDevices);
  ASSERT_TRUE(AllPlaying(kDevices)) << BlackCells(kDevices);
  for (int cell = 0; cell < kDevices; ++cell) ExpectLivePicture(cell);
}

TEST_F(LiveStreamTest, SelectionPaintsTheDeviceRowAndPlayModeReachesEverySession) {
  sessions->OnWindowSplit(ID_WINDOW_4);
  ASSERT_EQ(sessions->StartPreview(1, 1, 0, FALSE), 0);
  ASSERT_EQ(sessions->StartPreview(2, 1, 1, FALSE), 0);
  ASSERT_TRUE(Playing(0));
  ASSERT_TRUE(Playing(1));
  // Only rows whose colour changes are painted: the selected session's row
  // highlighted, the one highlighted before back to the window colour.
  using Painted = std::vector<std::pair<int, COLORREF>>;
  sessions->OnVideoSelect(1);
  struct Step {
    int cell;
    Painted painted;
  } steps[] = {
      {0, {{1, kPreviewRowHighlight}, {2, kReportNoColor}}},
      {1, {{1, kReportNoColor}, {2, kPreviewRowHighlight}}},
      {1, {}},
      {3, {}},  // no session in the cell
  };
  for (const Step& step : steps) {
    host.colors.clear();
    sessions->OnVideoSelect(step.cell);
    EXPECT_EQ(host.colors, step.painted) << "cell " << step.cell;
  }
  EXPECT_EQ(host.rows[2].RowBkColor, kPreviewRowHighlight);

  // The cell menu's play mode goes to every session's player and into the settings file.
  auto player_of = [&](int cell) {
    PreviewSession* s = sessions->SessionOfCell(cell);
    std::lock_guard<std::mutex> g(s->lock);
    return s->info.m_nPlayerId;
  };
  for (int mode : {0, 1}) {
    sessions->OnVideoPlayMode(1, mode);
    for (int cell : {0, 1}) EXPECT_EQ(ZQ_PLAYER_GetPlayMode(player_of(cell)), mode) << cell;
    CSaveParam saved(zq::PrivateTempFolder() + "/live_cfg.xml", L"/tmp", "/nonexistent/default_login.xml");
    EXPECT_EQ(saved.m_nPlayMode, mode);
  }
}

TEST_F(LiveStreamTest, PtzRequestsReachTheDevicesThatHaveIt) {
  netsdk_test::Recorder sdk;
  const int login = netsdk_test::LoginTo(*devices->sim, 3);
  ASSERT_GT(login, 0);
  ASSERT_TRUE(sdk.WaitEvent(login, ZQ_NETSDK_EVENT_CONNECTED, nullptr, kStateWaitMs));
  host.rows[3].LoginHandle = login;
  std::snprintf(host.rows[3].Capability, sizeof host.rows[3].Capability, "%s", "ptz_control,talk");
  sessions->OnWindowSplit(ID_WINDOW_4);
  ASSERT_EQ(sessions->StartPreview(3, 1, 0, FALSE), 0);
  ASSERT_EQ(sessions->StartPreview(4, 1, 1, FALSE), 0);  // a device without PTZ, not logged in
  auto last_request = [&] {
    std::vector<devsim::Request> all = devices->sim->Requests(3);
    return all.empty() ? std::string()
                       : std::to_string(static_cast<int>(all.back().op)) + " " + std::to_string(all.back().command) +
                             " " + all.back().body;
  };
  const std::string ptz = std::to_string(static_cast<int>(netsdk::proto::Op::kPtzControl));
  for (int code : {17, 11, 26}) {
    sessions->OnVideoPtz(0, code);
    EXPECT_TRUE(
        PumpUntil([&] { return last_request().rfind(ptz + " " + std::to_string(code) + " ", 0) == 0; }, kStateWaitMs))
        << code << ": " << last_request();
    EXPECT_NE(last_request().find("Speed=\"3\" Value=\"3\""), std::string::npos) << last_request();
  }
  // The SDK's answer comes back: accepted for the logged-in device, refused for a handle it does not know.
  EXPECT_EQ(sessions->PtzControlByCell(0, 26, 3, 3), 0);
  EXPECT_NE(sessions->PtzControlByCell(1, 26, 3, 3), 0);
  EXPECT_EQ(sessions->PtzControlByCell(2, 26, 3, 3), 0);  // no session
  const std::string before = last_request();
  sessions->OnVideoPtz(1, 17);  // no "ptz_control": nothing is sent
  Pump(300);
  EXPECT_EQ(last_request(), before);
  sessions->StopAllPreview();
}

TEST_F(LiveStreamTest, AnAudioOnlyDevicePlaysItsAudioPathFromTheList) {
  std::snprintf(host.rows[5].Capability, sizeof host.rows[5].Capability, "%s", "only_audio");
  host.selected = 5;
  sessions->OnPreviewSelected();  // started as a picture preview: the capability wins
  ASSERT_EQ(sessions->SessionCount(), 1);
  PreviewSession* s = sessions->SessionOfCell(0);
  ASSERT_NE(s, nullptr);
  auto description = [&] {
    std::lock_guard<std::mutex> g(s->lock);
    return s->info.m_pMediaInfo ? std::optional<STREAM_MEDIA_INFO>(*s->info.m_pMediaInfo) : std::nullopt;
  };
  ASSERT_TRUE(PumpUntil([&] { return description().has_value(); }, kFirstPictureWaitMs));
  EXPECT_EQ(description()->sHasVideo, 0);
  EXPECT_EQ(description()->sHasAudio, 1);
  Pump(500);
  EXPECT_FALSE(Panel(0)->HasPicture());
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
