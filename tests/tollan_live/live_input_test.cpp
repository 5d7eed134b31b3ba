// The video window and the hover panel take a person's input while a modal
// dialog runs, as Tollan's main window does: real pointer, key and window
// manager events through the X server (Xvfb), never calls of the handlers.
#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "live_fixture.h"
#include "loopback_devices.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/ui/modeless.h"
#include "platform/ui/video_panel.h"
#include "tests/common/popup_menu_keys.h"
#include "tests/common/real_input.h"
#include "tollan/base/resource_ids.h"
#include "tollan/live/dialog_preview.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/preview_sessions.h"
#include "tollan/live/recorder_writer.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/live/wnd_manager.h"
#include "tollan/settings/language.h"

namespace tollan::testing {
namespace {

using zq::testing::CentreOf;

constexpr int kWait = 5000;  // generous: a loaded machine

// Every cell has a session on the sub stream, so the cell menu opens.
class PlayingCells : public CellStateSource {
 public:
  int GetCellStream(int) override { return 1; }
  int IsCellRecording(int) override { return 0; }
  int IsCellTimeLapse(int) override { return 0; }
  int IsCellYuvRecording(int) override { return 0; }
  int PlayModeSetting() override { return 0; }
};

class VideoWindowInput : public ::testing::Test {
 protected:
  void SetUp() override {
    video = new CDialogVideo(&main, main.Handle());
    grid = new CWndManager(video);
    grid->SetMainDialog(&main, &cells);
    grid->SetGrid(2, 2);
    grid->AttachToVideoWindow(video);
    // Left of the modal dialog, which sits in the middle of the screen.
    video->SetSize(40, 40, 600, 400);
    video->ShowVideo(SW_SHOW);
    // Clicks go where the X server has the cells: with a window manager the
    // window is mapped, placed and sized by it some time after the show.
    ASSERT_TRUE(PumpUntil(
        [&] {
          return zq::testing::Settled(video) &&
                 zq::testing::XWindowRect(grid->Cell(3)) == grid->Cell(3)->GetScreenRect();
        },
        kWait));
  }
  void TearDown() override {
    if (grid->IsFullScreen()) grid->LeaveFullScreen();
    video->Destroy();
    Pump(30);
  }

  bool Posted(UINT msg) {
    return PumpUntil(
        [&] { return std::any_of(main.posted.begin(), main.posted.end(), [&](auto& p) { return p.msg == msg; }); },
        kWait);
  }

  TestMainDialog main;
  PlayingCells cells;
  CDialogVideo* video = nullptr;
  CWndManager* grid = nullptr;
};

TEST_F(VideoWindowInput, ClickMenuFullScreenResizeAndCloseWorkWhileModal) {
  EXPECT_TRUE(zq::ui::HasOwnInputGroup(video));
  WhileModalDialogRuns([&](zq::ui::Dialog&) {
    // A click selects the cell under the pointer.
    zq::testing::Click(CentreOf(grid->Cell(3)), wxMOUSE_BTN_LEFT);
    EXPECT_TRUE(PumpUntil([&] { return grid->GetSelectedCell() == 3; }, kWait));
    auto sel = main.Take(WM_VIDEO_SELECT);
    ASSERT_FALSE(sel.empty());
    EXPECT_EQ(sel.back().wParam, 3u);
    main.Take(WM_VIDEO_PTZ);  // the press and release also send PTZ codes

    // A right click opens the cell menu; its keys choose the fluent play mode.
    zq::testing::PopupMenuKeys keys(
        {zq::WideToUtf8(LangText("MENU_PLAY_MODE"_key)), zq::WideToUtf8(LangText("MENU_PLAY_MODE_FLUENT"_key))});
    zq::testing::Click(CentreOf(grid->Cell(1)), wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(Posted(WM_VIDEO_PLAYMODE)) << keys.Walked();
    auto mode = main.Take(WM_VIDEO_PLAYMODE);
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode[0].wParam, 1u);
    EXPECT_EQ(mode[0].lParam, 1);
    main.posted.clear();

    // A double click takes the cell to full screen. Esc and Enter in the cell
    // change nothing (they end at the main window, which swallows both); another
    // double click brings it back.
    zq::testing::DoubleClick(CentreOf(grid->Cell(1)));
    EXPECT_TRUE(PumpUntil([&] { return grid->IsFullScreen() != 0; }, kWait));
    Pump(600);  // apart from the double click
    zq::testing::Click(CentreOf(grid->Cell(1)), wxMOUSE_BTN_LEFT);  // the keys go to the cell
    Pump(100);
    for (int key : {WXK_ESCAPE, WXK_RETURN}) zq::testing::PressKey(key);
    Pump(600);
    EXPECT_NE(grid->IsFullScreen(), 0);
    EXPECT_TRUE(video->IsShown());
    zq::testing::DoubleClick(CentreOf(grid->Cell(1)));
    EXPECT_TRUE(PumpUntil([&] { return grid->IsFullScreen() == 0 && grid->GetParent() == video; }, kWait));
    auto fs = main.Take(WM_VIDEO_FULLSCREEN);
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(fs[0].lParam, 1);
    EXPECT_EQ(fs[1].lParam, 0);

    // A resize through the window manager, as a border drag, lays the grid out
    // again over the new client area.
    const wxPoint frame = video->GetScreenPosition();
    ASSERT_TRUE(zq::testing::WmMoveResize(video, frame.x, frame.y, 800, 500));
    EXPECT_TRUE(PumpUntil([&] { return zq::testing::XClientRect(video).GetSize() == wxSize(800, 500); }, kWait));
    EXPECT_TRUE(PumpUntil(
        [&] {
          wxSize client = video->GetClientSize();
          return client == wxSize(800, 500) && grid->GetSize() == client &&
                 grid->Cell(3)->GetRect().GetRight() == grid->GetClientSize().x - 1;
        },
        kWait));
    EXPECT_TRUE(Posted(WM_VIDEO_WND_RECT));

    // The window manager's close request hides it and tells the main dialog once.
    main.posted.clear();
    ASSERT_TRUE(zq::testing::RequestClose(video));
    EXPECT_TRUE(PumpUntil([&] { return !video->IsShown(); }, kWait));
    Pump(50);
    EXPECT_EQ(main.Take(WM_VIDEO_WND_CLOSED).size(), 1u);
  });
}

// Esc and Enter do not hide the video window. In full screen the grid lies
// outside it, its client area then empty: a double click there brings the
// grid back into the window.
TEST_F(VideoWindowInput, KeysKeepItAndADoubleClickOnTheEmptyWindowBringsAFullScreenGridBack) {
  WhileModalDialogRuns([&](zq::ui::Dialog&) {
    // Esc and Enter in the window leave it shown and the previews playing.
    zq::testing::Click(CentreOf(grid->Cell(2)), wxMOUSE_BTN_LEFT);
    Pump(100);
    for (int key : {WXK_ESCAPE, WXK_RETURN}) zq::testing::PressKey(key);
    Pump(300);
    EXPECT_TRUE(video->IsShown());
    EXPECT_TRUE(main.Take(WM_VIDEO_WND_CLOSED).empty());
    Pump(600);  // apart from the click
    zq::testing::DoubleClick(CentreOf(grid->Cell(2)));
    ASSERT_TRUE(PumpUntil([&] { return grid->IsFullScreen() != 0; }, kWait));
    // The full-screen window moved off the video window, as a person drags it
    // to another screen: the double click below reaches the video window only.
    wxWindow* full = wxGetTopLevelParent(grid);
    ASSERT_NE(full, video);
    ASSERT_TRUE(PumpUntil([&] { return zq::testing::Settled(full); }, kWait));
    ASSERT_TRUE(zq::testing::WmMoveResize(full, 700, 40, 300, 200));
    const wxPoint inside = CentreOf(video);
    ASSERT_TRUE(PumpUntil([&] { return !zq::testing::XWindowRect(full).Contains(inside); }, kWait));
    main.Take(WM_VIDEO_FULLSCREEN);
    Pump(600);  // apart from the first double click
    zq::testing::DoubleClick(inside);
    EXPECT_TRUE(PumpUntil([&] { return grid->IsFullScreen() == 0 && grid->GetParent() == video; }, kWait));
    EXPECT_TRUE(PumpUntil([&] { return grid->GetSize() == video->GetClientSize(); }, kWait));
    auto fs = main.Take(WM_VIDEO_FULLSCREEN);
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].wParam, 2u);
    EXPECT_EQ(fs[0].lParam, 0);
  });
}

// A person records a playing cell from its menu and double-clicks it into full
// screen, which plays the main stream in a new session: the recording ends
// with the old session, and the cell's pictures show no record icon.
TEST(LiveRecordInput, FullScreenEndsTheRecordingAndItsIcon) {
  std::unique_ptr<Devices> devices = StartDevices(1);
  ASSERT_TRUE(devices && devices->sim) << "simulated device did not start";
  const std::string docs = zq::PrivateTempFolder() + "/live_record_docs";
  setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
  FakeHost host(zq::PrivateTempFolder() + "/live_record_cfg.xml");
  host.settings.m_nFullSwitchStream = 1;  // the default: the grid plays sub streams
  host.rows.push_back(MakeRow("SIM00000001", "127.0.0.1", devices->rtsp_port, 101));
  auto sessions = std::make_unique<CPreviewSessions>(host);
  sessions->Create();
  sessions->OnWindowSplit(ID_WINDOW_4);
  CWndManager* grid = sessions->Grid();
  CDialogVideo* video = sessions->VideoWindow();
  video->SetSize(40, 40, 600, 400);
  video->ShowVideo(SW_SHOW);
  ASSERT_TRUE(PumpUntil(
      [&] {
        return zq::testing::Settled(video) &&
               zq::testing::XWindowRect(grid->Cell(0)) == grid->Cell(0)->GetScreenRect();
      },
      kWait));
  ASSERT_EQ(sessions->StartPreview(0, 1, 0, FALSE), 0);
  zq::ui::CVideoPanel* panel = grid->Cell(0)->VideoChild();
  ASSERT_TRUE(PumpUntil([&] { return panel->HasPicture(); }, kFirstPictureWaitMs));

  {
    zq::testing::PopupMenuKeys keys({zq::WideToUtf8(LangText("MENU_PLAY_RECORD"_key)),
                                     zq::WideToUtf8(LangText("MENU_PLAY_RECORD_START"_key))});
    zq::testing::Click(CentreOf(grid->Cell(0)), wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(PumpUntil([&] { return sessions->IsCellRecording(0) == 1; }, kStateWaitMs)) << keys.Walked();
  }
  EXPECT_TRUE(PumpUntil([&] { return RecordIconPixels(grid, 0) > kRecordIconShown; }, kStateWaitMs))
      << "no record icon while recording";

  zq::testing::DoubleClick(CentreOf(grid->Cell(0)));
  ASSERT_TRUE(PumpUntil([&] { return grid->IsFullScreen() != 0 && sessions->GetCellStream(0) == 0; }, kStateWaitMs));
  // The panel keeps the sub stream's last picture, icon and all, until the
  // main stream's pictures come (a slow machine may repaint it once more):
  // the icon goes, and stays away.
  const int presented = panel->PresentCount();
  ASSERT_TRUE(PumpUntil([&] { return panel->PresentCount() > presented; }, kFirstPictureWaitMs));
  EXPECT_TRUE(PumpUntil([&] { return RecordIconPixels(grid, 0) <= kRecordIconShown / 4; }, kStateWaitMs))
      << "the record icon shows on the main stream";
  int most = 0;
  for (int i = 0; i < 40; ++i) {
    Pump(50);
    most = std::max(most, RecordIconPixels(grid, 0));
  }
  EXPECT_LE(most, kRecordIconShown / 4) << "the record icon shows on the main stream";
  EXPECT_EQ(sessions->IsCellRecording(0), 0);

  Pump(600);  // apart from the first double click
  zq::testing::DoubleClick(CentreOf(grid->Cell(0)));
  EXPECT_TRUE(PumpUntil([&] { return grid->IsFullScreen() == 0; }, kWait));
  sessions.reset();
  Pump(30);
  EXPECT_TRUE(CRecorderWriter::WaitForLetGoWriters(30000));
}

// The video window closed by its close box (reached over the full-screen
// window, as from the window list) while a cell is in full screen: the grid
// comes home, so no black full-screen window is left over the desktop, and the
// next grid size shows it in the window again.
TEST(VideoWindowCloseInput, CloseInFullScreenBringsTheGridHome) {
  FakeHost host(zq::PrivateTempFolder() + "/live_close_cfg.xml");
  auto sessions = std::make_unique<CPreviewSessions>(host);
  sessions->Create();
  sessions->OnWindowSplit(ID_WINDOW_4);
  CWndManager* grid = sessions->Grid();
  CDialogVideo* video = sessions->VideoWindow();
  video->SetSize(40, 40, 600, 400);
  video->ShowVideo(SW_SHOW);
  ASSERT_TRUE(PumpUntil(
      [&] {
        return zq::testing::Settled(video) &&
               zq::testing::XWindowRect(grid->Cell(3)) == grid->Cell(3)->GetScreenRect();
      },
      kWait));
  zq::testing::DoubleClick(CentreOf(grid->Cell(3)));
  ASSERT_TRUE(PumpUntil([&] { return grid->IsFullScreen() != 0; }, kWait));
  wxWindow* full = wxGetTopLevelParent(grid);
  ASSERT_TRUE(PumpUntil([&] { return zq::testing::Settled(full); }, kWait));

  ASSERT_TRUE(zq::testing::RequestClose(video));
  EXPECT_TRUE(PumpUntil([&] { return !video->IsShown() && grid->IsFullScreen() == 0; }, kWait));
  EXPECT_EQ(wxGetTopLevelParent(grid), video);
  EXPECT_EQ(host.settings.m_nVideoRow, 0);

  sessions->OnWindowSplit(ID_WINDOW_4);
  EXPECT_TRUE(PumpUntil(
      [&] { return video->IsShownOnScreen() && grid->GetSize() == video->GetClientSize(); }, kWait));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(grid->Cell(i)->IsShown()) << i;
  sessions.reset();
  Pump(30);
}

TEST(PreviewPanelInput, ButtonsTakeClicksWhileModal) {
  TestMainDialog main;
  std::vector<std::string> played;
  main.OnMessage(WM_PREVIEW_PLAY, [&](zq::ui::Message& m) -> LRESULT {
    if (auto* s = m.payload.Get<std::string>()) played.push_back(*s);
    return 0;
  });
  auto* panel = new CDialogPreview(&main, main.Handle());
  panel->SetSerialNumber(L"SIM00000003");
  EXPECT_TRUE(zq::ui::HasOwnInputGroup(panel));
  WhileModalDialogRuns([&](zq::ui::Dialog&) {
    panel->ShowAt(700, 60);
    Pump(100);
    zq::testing::Click(CentreOf(panel->FindWindow(IDC_BTN_PREVIEW)), wxMOUSE_BTN_LEFT);
    EXPECT_TRUE(PumpUntil([&] { return !played.empty(); }, kWait));
    zq::testing::Click(CentreOf(panel->FindWindow(IDC_BTN_OPEN_WEB)), wxMOUSE_BTN_LEFT);
    EXPECT_TRUE(PumpUntil([&] { return !main.Take(WM_PREVIEW_OPEN_WEB).empty(); }, kWait));
  });
  EXPECT_EQ(played, (std::vector<std::string>{"SIM00000003"}));
  panel->Destroy();
}

// A tool dialog with a list (scroll bars) and a check box, made modeless as the
// boot-loader server and talk dialogs are, first shown while the modal one runs.
constexpr int kToolTemplate = 64911;
constexpr int kToolCheck = 3001;
const zq::ui::ControlSpec kToolControls[] = {
    {kToolCheck, zq::ui::Kind::CheckBox, {10, 10, 120, 24}, zq::ui::WS_VISIBLE | zq::ui::BS_AUTOCHECKBOX, L"check"},
    {3002, zq::ui::Kind::List, {10, 40, 300, 120}, zq::ui::WS_VISIBLE, nullptr},
};
const zq::ui::TemplateRegistrar kToolRegistrar({kToolTemplate, L"tool", 320, 170, kToolControls});

TEST(ModelessDialogInput, ADialogWithScrollBarsTakesClicksWhileModal) {
  TestMainDialog main;
  // Made before the modal loop, as at start-up, and made inside it, as on a menu command.
  for (bool made_while_modal : {false, true}) {
    std::unique_ptr<zq::ui::Dialog> tool;
    auto make = [&] {
      tool = std::make_unique<zq::ui::Dialog>(kToolTemplate, &main);
      ASSERT_TRUE(tool->CreateModeless());
      tool->Move(40, 60);
      auto* list = dynamic_cast<wxListCtrl*>(tool->GetItem(3002));
      ASSERT_NE(list, nullptr);
      list->AppendColumn("client", wxLIST_FORMAT_LEFT, 600);  // wider and longer than the list: both scroll bars
      for (int i = 0; i < 40; ++i) list->InsertItem(i, "row");
    };
    if (!made_while_modal) make();
    WhileModalDialogRuns([&](zq::ui::Dialog& modal) {
      if (made_while_modal) make();
      if (!tool) return;
      tool->ShowWindow(SW_SHOW);
      Pump(150);
      zq::testing::Click(CentreOf(tool->GetItem(kToolCheck)), wxMOUSE_BTN_LEFT);
      EXPECT_TRUE(PumpUntil([&] { return tool->GetItemCheck(kToolCheck) == 1; }, kWait)) << made_while_modal;
      // The modal dialog keeps its own input beside it.
      zq::testing::Click(CentreOf(modal.GetItem(IDC_CHECK_AUDIO)), wxMOUSE_BTN_LEFT);
      EXPECT_TRUE(PumpUntil([&] { return modal.GetItemCheck(IDC_CHECK_AUDIO) == 1; }, kWait)) << made_while_modal;
    });
    if (tool) tool->DestroyWindow();
  }
}

}  // namespace
}  // namespace tollan::testing
