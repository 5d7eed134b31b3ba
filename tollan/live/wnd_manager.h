// The preview grid: 64 cells, rows x cols of them shown (1x1 to 5x5, 4x5),
// the selected cell, full screen on the monitor under the pointer, the cell
// menu and the messages to the main dialog (selection, full screen, PTZ,
// play mode, record requests, stream choice).
//
// Threads: UI thread only.
#pragma once
#include <wx/window.h>

#include <array>
#include <string>

#include "platform/ui/menu.h"
#include "platform/ui/message.h"
#include "tollan/live/grid_layout.h"

class wxFrame;

namespace zq::ui {
class Dialog;
}

namespace tollan {

class CWndCtrl;
class CDialogVideo;

// What the cell menu shows of a cell's session.
class CellStateSource {
 public:
  virtual ~CellStateSource() = default;
  virtual int GetCellStream(int cell) = 0;  // -1: no session
  virtual int IsCellRecording(int cell) = 0;
  virtual int IsCellTimeLapse(int cell) = 0;
  virtual int IsCellYuvRecording(int cell) = 0;
  virtual int PlayModeSetting() = 0;
};

struct CellMenuState {
  int stream = -1;  // -1: no menu
  int play_mode = 0;
  int recording = 0;
  int time_lapse = 0;
  int yuv = 0;
};
zq::ui::Menu BuildCellMenu(const CellMenuState& state);
// The play-window menu with the current size checked.
zq::ui::Menu BuildPlayWindowMenu(int rows, int cols);
// rows x cols of a grid-size command; false for other ids. Close gives 0 x 0.
bool GridSizeOfCommand(int id, int* rows, int* cols);

class CWndManager : public wxWindow {
 public:
  explicit CWndManager(wxWindow* parent);
  ~CWndManager() override;

  // The window that receives the grid's messages and shows its menus.
  void SetMainDialog(zq::ui::Dialog* dialog, CellStateSource* state);
  zq::ui::WindowHandle MainHandle() const;

  void SetGrid(int rows, int cols);
  void LayoutCells();
  void AttachToVideoWindow(CDialogVideo* video);
  void SetClientSize(int cx, int cy) { m_nClientCx = cx, m_nClientCy = cy; }

  int Rows() const { return m_nRows; }
  int Cols() const { return m_nCols; }
  int GetPlayerId(int cell) const;
  int GetSelectedCell() const { return m_nSelected; }
  int FindFreeCell();
  void SetCellText(int cell, const wchar_t* text);
  std::wstring GetCellText(int cell) const;
  void SelectCell(int cell);
  CWndCtrl* Cell(int cell) const { return cell >= 0 && cell < kGridCellCount ? m_cells[cell] : nullptr; }

  BOOL IsFullScreen() const { return m_bFullScreen; }
  void ToggleFullScreen();
  void EnterFullScreen();
  void LeaveFullScreen();

  void OnCellMenu();
  void OnMenuCommand(int id);
  void OnPlayModeCommand(int id);
  void OnRecordCommand(int id);
  void OnStreamCommand(int id);

  void Post(UINT msg, WPARAM wParam, LPARAM lParam) const;

 private:
  // The grid's cells, or the selected cell alone in full screen.
  void PlaceCells();

  std::array<CWndCtrl*, kGridCellCount> m_cells{};
  int m_nRows = 2;
  int m_nCols = 2;
  int m_nSelected = 0;
  BOOL m_bFullScreen = FALSE;
  bool m_bPlacePending = false;  // a placement after the current size allocation
  CDialogVideo* m_pVideoWnd = nullptr;
  zq::ui::Dialog* m_pMainDlg = nullptr;
  CellStateSource* m_pState = nullptr;
  wxFrame* m_pFullFrame = nullptr;  // top-level host while in full screen
  wxRect m_rcSaved;                 // placement before full screen
  int m_nClientCx = 0;
  int m_nClientCy = 0;
};

}  // namespace tollan
