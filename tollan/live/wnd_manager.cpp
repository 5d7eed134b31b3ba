/*
 * Lays out the preview cells, moves the grid in and out of full screen, builds the menus and turns
 * the user's choices into messages. A size event leads to PlaceCells, which shows either the rows
 * x cols grid or the selected cell alone. Gestures in the cells arrive through SelectCell,
 * OnCellMenu and ToggleFullScreen. Requests about a session leave through Post, so SetMainDialog
 * has to come first. The layout, the menu and the posted messages share m_nSelected.
 */
#include "tollan/live/wnd_manager.h"

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/child_layout.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modeless.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

// Shared by every grid of the process, as the choice of a replaced cell is.
FreeCellPicker& ProcessFreeCellPicker() {
  static FreeCellPicker picker;
  return picker;
}

// Ties a menu command to its label and dimensions. The play-window menu and GridSizeOfCommand both
// read this table; SetGrid still refuses a size that IsGridSize does not accept.
struct GridSize {
  int id;
  const wchar_t* text;
  int rows;
  int cols;
};
constexpr GridSize kGridSizes[] = {
    {ID_WINDOW_1, L"1", 1, 1},      {ID_WINDOW_4, L"2X2", 2, 2},    {ID_WINDOW_9, L"3X3", 3, 3},
    {ID_WINDOW_16, L"4X4", 4, 4},   {ID_WINDOW_20, L"4X5", 4, 5},   {ID_WINDOW_25, L"5X5", 5, 5},
};

}  // namespace

// While either kind of recording runs, the three start items are disabled and stop is enabled;
// when idle it is the reverse. With recording 1, time_lapse 1 and yuv 0, the time-lapse item is
// checked, plain start is not, and stop can be chosen.
zq::ui::Menu BuildCellMenu(const CellMenuState& s) {
  zq::ui::Menu mode;
  mode.Append(ID_PLAY_MODE_REALTIME, LangText("MENU_PLAY_MODE_REALTIME"_key), s.play_mode == 0);
  mode.Append(ID_PLAY_MODE_FLUENT, LangText("MENU_PLAY_MODE_FLUENT"_key), s.play_mode == 1);
  bool busy = s.recording || s.yuv;
  zq::ui::Menu record;
  record.Append(ID_RECORD_START, LangText("MENU_PLAY_RECORD_START"_key), s.recording && !s.time_lapse, !busy);
  record.Append(ID_RECORD_TIMELAPSE, LangText("IDS_STR_TIMELAPSE"_key), s.recording && s.time_lapse, !busy);
  record.Append(ID_RECORD_START_YUV, LangText("MENU_PLAY_RECORD_STARTYUV"_key), s.yuv != 0, !busy);
  record.Append(ID_RECORD_STOP, LangText("MENU_PLAY_RECORD_STOP"_key), !busy, busy);
  record.Append(ID_RECORD_SNAP_YUV, LangText("MENU_PLAY_RECORD_SNAPYUV"_key));
  record.Append(ID_RECORD_SNAP_JPG, LangText("MENU_PLAY_RECORD_SNAPJPG"_key));
  record.Append(ID_RECORD_OPEN_PATH, LangText("OPEN_RECORD_PATH"_key));
  zq::ui::Menu stream;
  stream.Append(ID_STREAM_MAIN, LangText("MENU_PLAY_STREAM_MAIN"_key), s.stream == 0);
  stream.Append(ID_STREAM_SUB, LangText("MENU_PLAY_STREAM_SUB"_key), s.stream == 1);
  zq::ui::Menu menu;
  menu.AppendSub(LangText("MENU_PLAY_MODE"_key), mode);
  menu.AppendSub(LangText("MENU_PLAY_RECORD"_key), record);
  menu.AppendSub(LangText("MENU_PLAY_STREAM"_key), stream);
  return menu;
}

zq::ui::Menu BuildPlayWindowMenu(int rows, int cols) {
  zq::ui::Menu menu;
  menu.Append(ID_WINDOW_CLOSE, LangText("STRING_CLOSE"_key));
  // Comparing cell counts is enough to find the current size because no two entries share a
  // product (1, 4, 9, 16, 20, 25). A size of 0 x 0 checks nothing.
  for (const GridSize& size : kGridSizes)
    menu.Append(size.id, size.text, size.rows * size.cols == rows * cols);
  return menu;
}

// The outputs are written only when the result is true.
bool GridSizeOfCommand(int id, int* rows, int* cols) {
  if (id == ID_WINDOW_CLOSE) {
    *rows = *cols = 0;
    return true;
  }
  for (const GridSize& size : kGridSizes) {
    if (size.id == id) {
      *rows = size.rows;
      *cols = size.cols;
      return true;
    }
  }
  return false;
}

CWndManager::CWndManager(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxWANTS_CHARS) {
  SetBackgroundColour(*wxBLACK);
  // Cells are created once and later only hidden, shown or moved, so a cell keeps its player
  // through every change of size. As child windows they are deleted by wxWidgets, not by the
  // destructor here.
  for (int i = 0; i < kGridCellCount; ++i) m_cells[i] = new CWndCtrl(i, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    PlaceCells();
    // wxGTK sends this event from inside the toolkit's size allocation, which
    // keeps the cells' X windows where the previous allocation put them (a
    // window manager's resize then shows the grid of the size before). Placed
    // again once the allocation is over, they follow.
    if (!m_bPlacePending) {
      m_bPlacePending = true;
      CallAfter([this] {
        // Cleared before placing, so a later size event queues a new pass; events that come while
        // one is pending share it.
        m_bPlacePending = false;
        PlaceCells();
      });
    }
    event.Skip();
  });
  // Catches double clicks on the grid's own background. Deferred because the toggle reparents the
  // window that is handling the event.
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { CallAfter([this] { ToggleFullScreen(); }); });
}

// The full-screen frame has no parent that would destroy it, so the grid does.
CWndManager::~CWndManager() {
  if (m_pFullFrame) {
    m_pFullFrame->Destroy();
    m_pFullFrame = nullptr;
  }
}

void CWndManager::SetMainDialog(zq::ui::Dialog* dialog, CellStateSource* state) {
  m_pMainDlg = dialog;
  m_pState = state;
}

zq::ui::WindowHandle CWndManager::MainHandle() const { return m_pMainDlg ? m_pMainDlg->Handle() : 0; }

// Without a main dialog the message is dropped.
void CWndManager::Post(UINT msg, WPARAM wParam, LPARAM lParam) const {
  if (m_pMainDlg) zq::ui::PostMessage(m_pMainDlg->Handle(), msg, wParam, lParam);
}

// An unsupported size is ignored and the grid keeps the one it has.
void CWndManager::SetGrid(int rows, int cols) {
  if (!IsGridSize(rows, cols)) return;
  m_nRows = rows;
  m_nCols = cols;
  LayoutCells();
}

// Hiding every cell first removes those beyond the new size: from 5x5 to 2x2, cells 4 to 24 stay
// hidden. Rectangle i places cell i, so LayoutGridCells must not return more than kGridCellCount
// of them.
void CWndManager::LayoutCells() {
  for (CWndCtrl* cell : m_cells) cell->Hide();
  wxSize client = GetClientSize();
  std::vector<RECT> rects = LayoutGridCells(client.x, client.y, m_nRows, m_nCols);
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECT& rc = rects[i];
    m_cells[i]->SetSize(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    m_cells[i]->Show();
  }
  zq::ui::ApplyChildPlaces(this);
}

void CWndManager::PlaceCells() {
  if (!m_bFullScreen) {
    LayoutCells();
    return;
  }
  // Full screen: the selected cell alone, over the whole grid.
  for (CWndCtrl* cell : m_cells) cell->Hide();
  wxSize client = GetClientSize();
  m_cells[m_nSelected]->SetSize(0, 0, client.x, client.y);
  m_cells[m_nSelected]->Show();
  zq::ui::ApplyChildPlaces(this);
}

// Null only forgets the video window and leaves the grid where it is; LeaveFullScreen then goes
// back to the main dialog instead.
void CWndManager::AttachToVideoWindow(CDialogVideo* video) {
  m_pVideoWnd = video;
  if (video) {
    if (GetParent() != video) Reparent(video);
    video->SetGrid(this);
  }
}

// 0 stands both for an index out of range and for a cell whose player could not be created.
int CWndManager::GetPlayerId(int cell) const {
  return cell >= 0 && cell < kGridCellCount ? m_cells[cell]->GetPlayerId() : 0;
}

// A cell counts as occupied while it has a caption, so a session holds its cell through
// SetCellText. Hidden cells are not offered: a 2x2 grid gives the picker cells 0 to 3.
int CWndManager::FindFreeCell() {
  return ProcessFreeCellPicker().Pick(m_nRows * m_nCols, [this](int i) { return !m_cells[i]->GetText().empty(); });
}

// Null frees the cell for FindFreeCell and clears its picture; an empty string frees it but leaves
// the picture.
void CWndManager::SetCellText(int cell, const wchar_t* text) {
  if (cell < 0 || cell >= kGridCellCount) return;
  m_cells[cell]->SetText(text);
}

std::wstring CWndManager::GetCellText(int cell) const {
  return cell >= 0 && cell < kGridCellCount ? m_cells[cell]->GetText() : std::wstring();
}

// The new index is stored before the borders are redrawn because the cells' paint handler ignores
// the DrawBorder argument and asks GetSelectedCell. Selecting the same cell again still posts the
// message.
void CWndManager::SelectCell(int cell) {
  if (cell < 0 || cell >= kGridCellCount) return;
  int old = m_nSelected;
  m_nSelected = cell;
  m_cells[old]->DrawBorder(FALSE);
  m_cells[cell]->DrawBorder(TRUE);
  Post(WM_VIDEO_SELECT, cell, 1);
}

void CWndManager::ToggleFullScreen() {
  if (m_bFullScreen) LeaveFullScreen();
  else EnterFullScreen();
}

void CWndManager::EnterFullScreen() {
  if (m_bFullScreen) return;
  // Set before the resizing below, since PlaceCells reads it to choose the single cell.
  m_bFullScreen = TRUE;
  // Taken before Reparent, while the position still refers to the old parent; LeaveFullScreen
  // restores it there.
  m_rcSaved = GetRect();
  // A child window always has a parent here: "no parent" is a borderless
  // frame of its own over the work area, which the grid moves into.
  int display = wxDisplay::GetFromPoint(wxGetMousePosition());
  wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
  m_pFullFrame = new wxFrame(nullptr, wxID_ANY, wxEmptyString, area.GetPosition(), area.GetSize(),
                             wxBORDER_NONE | wxFRAME_NO_TASKBAR);
  m_pFullFrame->SetBackgroundColour(*wxBLACK);
  zq::ui::KeepInputWhileModal(m_pFullFrame);
  // Closing the frame would destroy the grid inside it. The close is vetoed, and the grid moves
  // out once the event is over.
  m_pFullFrame->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (m_bFullScreen) CallAfter([this] { LeaveFullScreen(); });
    event.Veto();
  });
  Reparent(m_pFullFrame);
  m_pFullFrame->SetSize(area);
  SetSize(0, 0, area.width, area.height);
  PlaceCells();
  // Shown only when the grid already fills it, so no empty frame appears first.
  m_pFullFrame->Show();
  m_pFullFrame->Raise();
  Post(WM_VIDEO_FULLSCREEN, m_nSelected, 1);
}

void CWndManager::LeaveFullScreen() {
  if (!m_bFullScreen) return;
  // Cleared first, so size events from the steps below lay out the whole grid again.
  m_bFullScreen = FALSE;
  wxWindow* home = m_pVideoWnd ? static_cast<wxWindow*>(m_pVideoWnd) : static_cast<wxWindow*>(m_pMainDlg);
  // The grid must move out before the frame is destroyed, because a wxWidgets window takes its
  // children with it.
  if (home) Reparent(home);
  SetSize(m_rcSaved);
  if (m_pFullFrame) {
    m_pFullFrame->Destroy();
    m_pFullFrame = nullptr;
  }
  LayoutCells();
  if (m_pVideoWnd) m_pVideoWnd->FitGrid();
  Post(WM_VIDEO_FULLSCREEN, m_nSelected, 0);
}

// Works on the selected cell, which a right click sets before this deferred call runs. The state
// is read anew each time the menu opens.
void CWndManager::OnCellMenu() {
  if (!m_pMainDlg || !m_pState) return;
  CellMenuState state;
  state.stream = m_pState->GetCellStream(m_nSelected);
  if (state.stream < 0) return;  // no session, no menu
  state.play_mode = m_pState->PlayModeSetting();
  state.recording = m_pState->IsCellRecording(m_nSelected);
  state.time_lapse = m_pState->IsCellTimeLapse(m_nSelected);
  state.yuv = m_pState->IsCellYuvRecording(m_nSelected);
  wxPoint at = wxGetMousePosition();
  int chosen = zq::ui::ShowPopupMenu(this, BuildCellMenu(state), at.x, at.y);
  if (chosen != 0) OnMenuCommand(chosen);
}

// The range test needs the record command ids to stay consecutive, from ID_RECORD_START to
// ID_RECORD_OPEN_PATH.
void CWndManager::OnMenuCommand(int id) {
  if (id == ID_PLAY_MODE_REALTIME || id == ID_PLAY_MODE_FLUENT) OnPlayModeCommand(id);
  else if (id >= ID_RECORD_START && id <= ID_RECORD_OPEN_PATH) OnRecordCommand(id);
  else if (id == ID_STREAM_MAIN || id == ID_STREAM_SUB) OnStreamCommand(id);
}

// Sends 0 for real time and 1 for fluent, the values CellMenuState::play_mode uses.
void CWndManager::OnPlayModeCommand(int id) { Post(WM_VIDEO_PLAYMODE, m_nSelected, id != ID_PLAY_MODE_REALTIME); }

// Sends 1 for the main stream and 0 for the sub stream, the reverse of CellMenuState::stream,
// where 0 is main.
void CWndManager::OnStreamCommand(int id) { Post(WM_VIDEO_STREAM, m_nSelected, id == ID_STREAM_MAIN); }

// As used here, the request word takes a snapshot kind (1 YUV, 2 JPG, 0 none), a time-lapse flag
// and a start flag, so three zeros mean stop.
void CWndManager::OnRecordCommand(int id) {
  switch (id) {
    case ID_RECORD_START:
      Post(WM_VIDEO_RECORD, m_nSelected, RecordRequestWord(0, 0, 1));
      break;
    case ID_RECORD_TIMELAPSE:
      Post(WM_VIDEO_RECORD, m_nSelected, RecordRequestWord(0, 1, 1));
      break;
    case ID_RECORD_START_YUV:
      Post(WM_VIDEO_YUV_RECORD, m_nSelected, RecordRequestWord(0, 0, 1));
      break;
    case ID_RECORD_STOP:
      // One stop item serves both kinds of recording, so both get the request.
      Post(WM_VIDEO_RECORD, m_nSelected, RecordRequestWord(0, 0, 0));
      Post(WM_VIDEO_YUV_RECORD, m_nSelected, RecordRequestWord(0, 0, 0));
      break;
    case ID_RECORD_SNAP_YUV:
      Post(WM_VIDEO_RECORD, m_nSelected, RecordRequestWord(1, 0, 0));
      break;
    case ID_RECORD_SNAP_JPG:
      Post(WM_VIDEO_RECORD, m_nSelected, RecordRequestWord(2, 0, 0));
      break;
    case ID_RECORD_OPEN_PATH: {
      std::string folder = zq::DocumentsFolder() + "/record";
      // Nothing may have been recorded yet, so the folder is made before it is opened.
      zq::CreateFolders(folder);
      zq::OpenWithDesktop(folder);
      break;
    }
    default:
      break;
  }
}

}  // namespace tollan
