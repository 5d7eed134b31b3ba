// The grid, its cells, the video window and the hover panel as windows under
// a display, without any stream.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdlib>

#include "live_fixture.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/video_panel.h"
#include "tests/common/real_input.h"
#include "tollan/live/dialog_preview.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/live/wnd_manager.h"

// After wx: GDK, to read what the X server shows.
#include <gdk/gdk.h>

namespace tollan::testing {
namespace {

// Drives the live grid and its windows by calling their handlers directly, then checks cell
// geometry, reparenting, menu states and the messages that reach the main dialog. The fixture
// builds a video window owned by a logging dialog and puts a grid inside it. Input turns into
// posted messages, so a test pumps events before it takes them from the dialog's log, and taking
// them also clears them for the next step. The later tests stand apart from the fixture: they
// build menus from plain states, read icon pixels back from the screen, and hand a video panel a
// frame from another thread.
class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video = new CDialogVideo(&main, main.Handle());
    grid = new CWndManager(video);
    // No cell state source is passed, so these tests send menu commands straight to the grid
    // instead of opening a cell's menu.
    grid->SetMainDialog(&main, nullptr);
    grid->AttachToVideoWindow(video);
    video->ShowVideo(SW_SHOW);
    // The window manager places and sizes the window after the show; the
    // tests size the grid once that is over.
    ASSERT_TRUE(PumpUntil([&] { return zq::testing::Settled(video); }, kStateWaitMs));
  }
  // The grid is a child window of the video window and is destroyed with it, so nothing deletes it
  // separately. A test that takes the grid to full screen has to bring it back before it ends.
  void TearDown() override { video->Destroy(); }

  // Sizes the grid through its parent. The pump lets the size events arrive first, so that the
  // cells are laid out over the new area and not the old one.
  void SetGridClient(int cx, int cy) {
    video->SetClientSize(cx, cy);
    Pump(50);
    grid->LayoutCells();
  }

  TestMainDialog main;
  CDialogVideo* video = nullptr;
  CWndManager* grid = nullptr;
};

TEST_F(GridTest, LaysOutTheShownCellsAndHidesTheRest) {
  grid->SetGrid(4, 5);
  grid->SetClientSize(803, 601);  // stored only
  // Adds the grid's own border (outer size less client size) to the wanted client size, so the
  // client area comes out at exactly 803 x 601 whatever the border is.
  grid->SetSize(803 + (grid->GetSize().x - grid->GetClientSize().x), 601 + (grid->GetSize().y - grid->GetClientSize().y));
  grid->LayoutCells();
  ASSERT_EQ(grid->GetClientSize(), wxSize(803, 601));
  // Cells are numbered row by row, and the last column and row take the remainder: 803 / 5 gives
  // 160, leaving 803 - 640 = 163 for column 4; 601 / 4 gives 150, leaving 601 - 450 = 151 for row
  // 3.
  EXPECT_EQ(grid->Cell(0)->GetRect(), wxRect(0, 0, 160, 150));
  EXPECT_EQ(grid->Cell(4)->GetRect(), wxRect(640, 0, 163, 150));
  EXPECT_EQ(grid->Cell(15)->GetRect(), wxRect(0, 450, 160, 151));
  EXPECT_EQ(grid->Cell(19)->GetRect(), wxRect(640, 450, 163, 151));
  for (int i = 0; i < kGridCellCount; ++i) EXPECT_EQ(grid->Cell(i)->IsShown(), i < 20) << i;
  // The video child leaves a two-pixel frame.
  EXPECT_EQ(grid->Cell(0)->VideoChild()->GetRect(), wxRect(2, 2, 156, 146));

  grid->SetGrid(9, 8);  // more than 64: nothing changes
  EXPECT_EQ(grid->Rows() * grid->Cols(), 20);
}

// A cell counts as occupied once it has text. With 0 and 2 taken in a 2 x 2 grid, the first free
// one is 1.
TEST_F(GridTest, FreeCellSkipsOccupiedAndNeverHandsOutAHiddenCell) {
  grid->SetGrid(2, 2);
  grid->SetCellText(0, L"7");
  grid->SetCellText(2, L"9");
  EXPECT_EQ(grid->FindFreeCell(), 1);
  grid->SetCellText(1, L"8");
  grid->SetCellText(3, L"10");
  // All occupied: a counter runs over the shown cells.
  std::vector<int> got;
  // Only the step between results is checked, not where the counter starts: each is the one before
  // plus one, modulo 4, so five calls include a wrap from 3 to 0.
  for (int i = 0; i < 5; ++i) got.push_back(grid->FindFreeCell());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i + 1], (got[i] + 1) % 4);
  grid->SetGrid(1, 1);
  // The counter has just run over four cells; with a single cell shown it must still give 0 each
  // time, never an index left from the larger grid.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(grid->FindFreeCell(), 0);
  // A null text clears the cell and reads back as an empty string.
  grid->SetCellText(0, nullptr);
  EXPECT_EQ(grid->GetCellText(0), L"");
  grid->SetCellText(64, L"x");  // ignored
  // Valid indexes run from 0 to 63. Index 64 gives the id 0, while cell 63 has a positive id even
  // though the 1 x 1 grid hides it.
  EXPECT_EQ(grid->GetPlayerId(64), 0);
  EXPECT_GT(grid->GetPlayerId(63), 0);
}

TEST_F(GridTest, SelectionPostsToTheMainDialog) {
  grid->SelectCell(3);
  // An index past the last cell posts nothing and leaves the selection at 3, hence the single
  // message below.
  grid->SelectCell(64);
  Pump(30);
  auto sel = main.Take(WM_VIDEO_SELECT);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].wParam, 3u);
  EXPECT_EQ(sel[0].lParam, 1);
  EXPECT_EQ(grid->GetSelectedCell(), 3);
}

// Returns the PTZ codes in the order they were posted and removes them from the log, so each check
// sees just the codes sent since the previous one. Other messages stay in the log.
std::vector<int> PtzCodes(TestMainDialog& main) {
  std::vector<int> codes;
  for (auto& p : main.Take(WM_VIDEO_PTZ)) codes.push_back(static_cast<int>(p.lParam));
  return codes;
}

TEST_F(GridTest, PressesDragsAndWheelSendPtzCodes) {
  SetGridClient(400, 400);
  grid->SetGrid(1, 1);
  CWndCtrl* cell = grid->Cell(0);
  // Read after the switch to one cell, so that half of it is the middle of the cell the presses
  // land in.
  wxSize size = cell->GetClientSize();
  // Corner press: up-left, then the stop on release.
  cell->OnPressAt(5, 5);
  cell->OnRelease();
  Pump(30);
  EXPECT_EQ(PtzCodes(main), (std::vector<int>{21, 26}));
  // Middle press sends no direction but arms one zoom code per press.
  cell->OnPressAt(size.x / 2, size.y / 2);
  // The first upward move sends zoom code 11 and uses up the press, so the second one adds
  // nothing. The next press arms it again, and moving down sends 12.
  cell->OnMoveAt(size.x / 2, size.y / 2 - 10);
  cell->OnMoveAt(size.x / 2, size.y / 2 - 20);
  cell->OnRelease();
  cell->OnPressAt(size.x / 2, size.y / 2);
  cell->OnMoveAt(size.x / 2, size.y / 2 + 10);
  cell->OnRelease();
  Pump(30);
  EXPECT_EQ(PtzCodes(main), (std::vector<int>{11, 26, 12, 26}));
  // A release whose press the cell never saw still stops the camera.
  wxMouseEvent up(wxEVT_LEFT_UP);
  // The event goes to the video child, where a real release would arrive, and not to OnRelease, so
  // the path from child to cell is covered as well.
  up.SetEventObject(cell->VideoChild());
  cell->VideoChild()->ProcessWindowEvent(up);
  Pump(30);
  EXPECT_EQ(PtzCodes(main), (std::vector<int>{26}));
  // A wheel notch zooms for a second; the UI keeps handling messages meanwhile.
  cell->OnWheel(120);
  EXPECT_TRUE(cell->WheelStopPending());
  // 200 ms is well inside the notch's second, so the zoom code is there but its stop, 26, is not
  // yet.
  Pump(200);
  EXPECT_EQ(PtzCodes(main), (std::vector<int>{11}));
  // Drops selection messages left by the steps above, so that the count of one below belongs to
  // this SelectCell alone.
  main.Take(WM_VIDEO_SELECT);
  grid->SelectCell(0);
  Pump(50);
  EXPECT_EQ(main.Take(WM_VIDEO_SELECT).size(), 1u);
  EXPECT_TRUE(PumpUntil([&] { return !cell->WheelStopPending(); }, 2000));
  Pump(30);
  EXPECT_EQ(PtzCodes(main), (std::vector<int>{26}));
  // Notches within the second follow one another, each zooming for its second and sending its stop.
  cell->OnWheel(120);
  cell->OnWheel(-120);
  cell->OnWheel(120);
  // Both conditions are needed: one covers the notch being zoomed, the other those queued behind
  // it. Three notches of a second each take about three seconds, well under the limit.
  EXPECT_TRUE(PumpUntil([&] { return !cell->WheelStopPending() && cell->WheelNotchesWaiting() == 0; }, 10000));
  Pump(30);
  EXPECT_EQ(PtzCodes(main), (std::vector<int>{11, 26, 12, 26, 11, 26}));
}

TEST_F(GridTest, RecordAndStreamCommandsPostRequestWords) {
  grid->SelectCell(2);
  Pump(20);
  // The selection's own message has to be out of the log, since the whole log is compared with the
  // list below.
  main.posted.clear();
  // Stop is the one command here that posts two messages, one for the normal recording and one for
  // the YUV recording, so six commands make seven entries.
  grid->OnMenuCommand(ID_RECORD_STOP);
  grid->OnMenuCommand(ID_RECORD_SNAP_JPG);
  grid->OnMenuCommand(ID_RECORD_TIMELAPSE);
  grid->OnMenuCommand(ID_RECORD_START_YUV);
  grid->OnMenuCommand(ID_STREAM_MAIN);
  grid->OnMenuCommand(ID_PLAY_MODE_FLUENT);
  Pump(30);
  struct Want {
    UINT msg;
    LPARAM word;
  } want[] = {{WM_VIDEO_RECORD, 0},         {WM_VIDEO_YUV_RECORD, 0}, {WM_VIDEO_RECORD, 0x20000},
              {WM_VIDEO_RECORD, 0x101},     {WM_VIDEO_YUV_RECORD, 1}, {WM_VIDEO_STREAM, 1},
              {WM_VIDEO_PLAYMODE, 1}};
  // Stops the test on a wrong count, because the loop below indexes the log by the expected list.
  ASSERT_EQ(main.posted.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(main.posted[i].msg, want[i].msg) << i;
    EXPECT_EQ(main.posted[i].wParam, 2u) << i;
    EXPECT_EQ(main.posted[i].lParam, want[i].word) << i;
  }
}

// Whichever kind of recording runs, start is greyed and stop enabled, and only that kind's item is
// checked; in the time-lapse row the plain start item stays unchecked. With nothing running, stop
// itself is checked but disabled.
TEST(CellMenu, StatesFollowTheSession) {
  struct Case {
    CellMenuState state;
    bool start_checked, tl_checked, yuv_checked, stop_checked, start_enabled, stop_enabled, main_checked;
  } cases[] = {
      {{0, 0, 0, 0, 0}, false, false, false, true, true, false, true},
      {{1, 1, 1, 0, 0}, true, false, false, false, false, true, false},
      {{1, 0, 1, 1, 0}, false, true, false, false, false, true, false},
      {{0, 0, 0, 0, 1}, false, false, true, false, false, true, true},
  };
  for (const Case& c : cases) {
    zq::ui::Menu menu = BuildCellMenu(c.state);
    EXPECT_EQ(menu.Find(ID_RECORD_START)->checked, c.start_checked);
    EXPECT_EQ(menu.Find(ID_RECORD_TIMELAPSE)->checked, c.tl_checked);
    EXPECT_EQ(menu.Find(ID_RECORD_START_YUV)->checked, c.yuv_checked);
    EXPECT_EQ(menu.Find(ID_RECORD_STOP)->checked, c.stop_checked);
    EXPECT_EQ(menu.Find(ID_RECORD_START)->enabled, c.start_enabled);
    EXPECT_EQ(menu.Find(ID_RECORD_STOP)->enabled, c.stop_enabled);
    EXPECT_EQ(menu.Find(ID_STREAM_MAIN)->checked, c.main_checked);
    EXPECT_EQ(menu.Find(ID_STREAM_SUB)->checked, !c.main_checked);
    EXPECT_EQ(menu.Find(ID_PLAY_MODE_FLUENT)->checked, c.state.play_mode == 1);
  }
  zq::ui::Menu sizes = BuildPlayWindowMenu(4, 5);
  EXPECT_TRUE(sizes.Find(ID_WINDOW_20)->checked);
  EXPECT_FALSE(sizes.Find(ID_WINDOW_16)->checked);
  int rows = -1, cols = -1;
  EXPECT_TRUE(GridSizeOfCommand(ID_WINDOW_9, &rows, &cols));
  // Checks both numbers in one comparison: 3 rows and 3 columns give 3 * 10 + 3 = 33.
  EXPECT_EQ(rows * 10 + cols, 33);
  // Close counts as a grid size command of 0 x 0 and returns true, unlike a command that is no
  // size at all, which returns false.
  EXPECT_TRUE(GridSizeOfCommand(ID_WINDOW_CLOSE, &rows, &cols));
  EXPECT_EQ(rows + cols, 0);
  EXPECT_FALSE(GridSizeOfCommand(ID_STREAM_MAIN, &rows, &cols));
}

TEST_F(GridTest, FullScreenTakesTheSelectedCellToATopLevelWindowAndBack) {
  SetGridClient(600, 400);
  grid->SetGrid(3, 3);
  grid->SelectCell(4);
  // Kept so that the return from full screen can be checked to restore the same place and size.
  wxRect before = grid->GetRect();
  grid->ToggleFullScreen();
  Pump(50);
  EXPECT_TRUE(grid->IsFullScreen());
  // Full screen moves the grid under another top-level window, so its top-level parent is no
  // longer the video window.
  wxWindow* top = wxGetTopLevelParent(grid);
  EXPECT_NE(top, video);
  EXPECT_EQ(grid->Cell(4)->GetRect(), wxRect(wxPoint(0, 0), grid->GetClientSize()));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(grid->Cell(i)->IsShown(), i == 4) << i;
  auto fs = main.Take(WM_VIDEO_FULLSCREEN);
  ASSERT_EQ(fs.size(), 1u);
  // wParam carries the cell; lParam is 1 on entering full screen and 0 on leaving.
  EXPECT_EQ(fs[0].wParam, 4u);
  EXPECT_EQ(fs[0].lParam, 1);

  // A double click on the video window itself brings the grid back.
  video->OnDoubleClick();
  Pump(50);
  EXPECT_FALSE(grid->IsFullScreen());
  EXPECT_EQ(grid->GetParent(), video);
  EXPECT_EQ(grid->GetRect(), before);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(grid->Cell(i)->IsShown()) << i;
  fs = main.Take(WM_VIDEO_FULLSCREEN);
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_EQ(fs[0].lParam, 0);
  // Not in full screen: a double click on the window changes nothing.
  video->OnDoubleClick();
  Pump(30);
  EXPECT_FALSE(grid->IsFullScreen());
}

TEST_F(GridTest, VideoWindowReportsItsPlaceAndItsCloseAndKeepsTheGridFilled) {
  // Showing the window during set-up may already have logged messages; without this the place
  // check could pass on an old one.
  main.posted.clear();
  video->SetSize(100, 80, 500, 300);
  Pump(80);
  auto rects = main.Take(WM_VIDEO_WND_RECT);
  // No exact count is expected, since one call that both moves and sizes the window may be
  // reported more than once.
  EXPECT_FALSE(rects.empty());
  EXPECT_EQ(grid->GetSize(), video->GetClientSize());
  // Closing hides the window without destroying it, which is why the same pointer can be shown
  // again below.
  video->Close();
  Pump(30);
  EXPECT_EQ(main.Take(WM_VIDEO_WND_CLOSED).size(), 1u);
  EXPECT_FALSE(video->IsShown());
  video->ShowVideo(SW_RESTORE);
  EXPECT_TRUE(video->IsShown());
  EXPECT_EQ(video->ShowState(), SW_RESTORE);
}

TEST(PreviewPanel, PostsAFreshSerialCopyOnlyWhileEnabled) {
  TestMainDialog main;
  std::vector<std::string> got;
  // A handler of its own keeps this message out of the dialog's log, so the serials are collected
  // here. A payload of another type gives null and adds nothing.
  main.OnMessage(WM_PREVIEW_PLAY, [&](zq::ui::Message& m) -> LRESULT {
    if (auto* s = m.payload.Get<std::string>()) got.push_back(*s);
    return 0;
  });
  auto* panel = new CDialogPreview(&main, main.Handle());
  panel->SetSerialNumber(L"SIM00000007");
  // The press while disabled must post nothing, so of three presses two serials arrive.
  panel->SetEnabled(0);
  panel->OnPreview();
  panel->SetEnabled(1);
  panel->OnPreview();
  panel->OnPreview();
  panel->OnOpenWeb();
  Pump(30);
  EXPECT_EQ(got, (std::vector<std::string>{"SIM00000007", "SIM00000007"}));
  EXPECT_EQ(main.Take(WM_PREVIEW_OPEN_WEB).size(), 1u);
  panel->Destroy();
}

// What the X server shows in a rectangle of the screen (screen coordinates).
wxImage ScreenPixels(const wxRect& rect) {
  // The image starts out black, so a failed capture returns a picture without any icon colour and
  // the caller's wait simply tries again.
  wxImage image(rect.width, rect.height);
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.x, rect.y, rect.width, rect.height);
  if (pixels == nullptr) return image;
  // Rows may be padded and pixels may have three or four bytes, so offsets use the reported stride
  // and channel count, not the width.
  const int channels = gdk_pixbuf_get_n_channels(pixels), stride = gdk_pixbuf_get_rowstride(pixels);
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  for (int y = 0; y < rect.height; ++y)
    for (int x = 0; x < rect.width; ++x) {
      const guchar* p = data + y * stride + x * channels;
      image.SetRGB(x, y, p[0], p[1], p[2]);
    }
  // The capture hands its reference to the caller, who must release it; the waiting test captures
  // again and again.
  g_object_unref(pixels);
  return image;
}

// The smallest rectangle holding every pixel of about that colour (empty: none).
wxRect InkBox(const wxImage& image, const wxColour& ink) {
  wxRect box;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      // Allows 8 levels either way per channel: for a red of 0x20 (32), values from 24 to 40
      // match.
      auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
      if (near(image.GetRed(x, y), ink.Red()) && near(image.GetGreen(x, y), ink.Green()) &&
          near(image.GetBlue(x, y), ink.Blue()))
        box = box.IsEmpty() ? wxRect(x, y, 1, 1) : box.Union(wxRect(x, y, 1, 1));
    }
  return box;
}

// On the screen each button shows its whole 16-pixel icon (the triangle spans
// 10 x 13 pixels of it, the globe 13 x 14), in colour and greyed, not a sliver.
TEST(PreviewPanel, ShowsEachIconWholeOnTheScreen) {
  TestMainDialog main;
  auto* panel = new CDialogPreview(&main, main.Handle());
  const wxColour grey(0x90, 0x90, 0x90);
  struct Case {
    const char* name;
    int enabled, id;
    wxColour ink;
  } cases[] = {
      {"play", 1, IDC_BTN_PREVIEW, wxColour(0x20, 0xA0, 0x30)},
      {"globe", 1, IDC_BTN_OPEN_WEB, wxColour(0x20, 0x60, 0xC0)},
      {"grey play", 0, IDC_BTN_PREVIEW, grey},
      {"grey globe", 0, IDC_BTN_OPEN_WEB, grey},
  };
  panel->ShowAt(300, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel->SetEnabled(c.enabled);
    wxWindow* button = panel->FindWindow(c.id);
    ASSERT_NE(button, nullptr);
    wxRect box;
    // Painting reaches the screen some time after SetEnabled, so the screen is captured repeatedly
    // until the icon is whole or time runs out.
    bool whole = PumpUntil(
        [&] {
          box = InkBox(ScreenPixels(button->GetScreenRect().Deflate(1)), c.ink);  // inside its frame
          // One pixel less each way than the triangle's 10 x 13, so a blended edge still passes.
          // An empty box has width 0 and fails.
          return box.width >= 9 && box.height >= 12;
        },
        kStateWaitMs);
    // The box still holds the last measurement, so a failure tells how much of the icon was
    // visible.
    EXPECT_TRUE(whole) << "the icon shows over " << box.width << " x " << box.height << " pixels";
  }
  panel->Destroy();
}

TEST(VideoPanel, PaintsTheLatestPresentedFrame) {
  wxFrame frame(nullptr, wxID_ANY, "panel", wxDefaultPosition, wxSize(200, 150));
  auto* panel = new CVideoPanel(&frame, wxID_ANY);
  frame.Show();
  ASSERT_TRUE(PumpUntil([&] { return zq::testing::Settled(&frame); }, kStateWaitMs));
  // The surface learns the panel's size once the toolkit has given it.
  RECT client{};
  EXPECT_TRUE(PumpUntil(
      [&] {
        return zq::GetClientRect(panel->SurfaceHandle(), &client) && client.right == panel->GetClientSize().x &&
               client.bottom == panel->GetClientSize().y;
      },
      kStateWaitMs))
      << client.right << "x" << client.bottom << " vs " << panel->GetClientSize().x << "x" << panel->GetClientSize().y;
  std::vector<uint8_t> pixels(64 * 48 * 4);
  // The value wraps at 256 (byte 37 holds 259 - 256 = 3), and neighbouring bytes differ, so
  // shifted or swapped channels would show in the comparison.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  // From another thread, as a player's render thread does.
  std::thread([&] { zq::PresentFrame(panel->SurfaceHandle(), pixels.data(), 64, 48, 64 * 4); }).join();
  // The thread has been joined, so the frame is already handed over and the buffer no longer in
  // use there; pumping lets the panel take the frame up on the UI thread.
  ASSERT_TRUE(PumpUntil([&] { return panel->HasPicture(); }, 2000));
  int w = 0, h = 0;
  // Compares every byte, the fourth of each pixel included, so the panel must keep the frame
  // unscaled and unconverted.
  EXPECT_EQ(panel->Picture(&w, &h), pixels);
  panel->ClearPicture();
  EXPECT_FALSE(panel->HasPicture());
}

}  // namespace
}  // namespace tollan::testing
