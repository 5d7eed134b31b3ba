// The report list of the main window, the boot-loader client list and the
// broadcast dialog: a record per row (user data and a text and background
// colour per cell), row states as flags, check boxes whose clicks also select
// their row, typed sorting by header click and a read-only in-place editor for
// copying cell texts. The rows live in this object; the wx view is a virtual
// list over them and may be absent (tests drive the logic without a display).
// UI thread only.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/win32/types.h"

class wxImageList;

namespace tollan {

constexpr int RC_ITEM_ALL = 0x01;
constexpr int RC_ITEM_SELECTED = 0x02;
constexpr int RC_ITEM_UNSELECTED = 0x04;
constexpr int RC_ITEM_CHECKED = 0x08;
constexpr int RC_ITEM_UNCHECKED = 0x10;
constexpr int RC_ITEM_FOCUSED = 0x20;
constexpr int RC_ITEM_UNFOCUSED = 0x40;

// Default cell colours (window text on window background).
constexpr COLORREF kReportTextColor = 0x000000;
constexpr COLORREF kReportWindowColor = 0xFFFFFF;
constexpr COLORREF kReportNoColor = 0xFFFFFFFF;  // -1: "the window colour" / out of range

class CReportItemData {
 public:
  uintptr_t dwData = 0;
  std::vector<COLORREF> aTextColors;
  std::vector<COLORREF> aBkColors;
};

struct ReportColumn {
  std::wstring heading;
  int width = 100;
  int format = 0;  // 0 left, 1 centre, 2 right
};

class ReportListView;

class CReportCtrl : public zq::ui::ControlBinder {
 public:
  CReportCtrl();
  ~CReportCtrl() override;
  CReportCtrl(const CReportCtrl&) = delete;
  CReportCtrl& operator=(const CReportCtrl&) = delete;

  int m_bSortable = 0;
  int m_bEditable = 0;
  int m_nSortColumn = -1;
  int m_bSortAscending = 1;
  int m_nEditRow = -1;
  int m_nEditColumn = -1;
  std::map<int, int> m_mapEditableColumns;

  // Creates the window (rect null: the parent's client area). The style is
  // forced to a visible report list with scroll bars.
  virtual bool Create(wxWindow* parent, int id, const zq::ui::Rect* rect, uint32_t style);
  wxWindow* CreateControl(wxWindow* parent, const zq::ui::ControlSpec& spec) override;
  wxWindow* Window() const;
  int ControlId() const { return m_nId; }

  bool SetColumnHeader(const std::wstring& text);
  int InsertColumn(int index, const std::wstring& heading, int format, int width);
  bool DeleteColumn(int index);
  int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
  const ReportColumn* GetColumn(int index) const;

  void SetCheckboxMode(int mode);
  int GetCheckboxMode() const { return m_bCheckboxes; }
  void SetEditable(BOOL editable);
  void SetGridLines(BOOL on);
  // Small image list (not owned); returns the previous one.
  wxImageList* SetImageList(wxImageList* images);

  int InsertItem(int row, const std::wstring& text);
  bool SetItemText(int row, int column, const std::wstring& text);
  std::wstring GetItemText(int row, int column) const;
  bool SetItemImage(int row, int column, int image);
  int GetItemImage(int row, int column) const;
  uintptr_t GetItemData(int row) const;
  bool SetItemData(int row, uintptr_t data);
  const CReportItemData* GetItemRecord(int row) const;

  int GetItemCount(int mask = RC_ITEM_ALL) const;
  int GetItemStates(int row) const;
  bool SetItemStates(int row, int states);
  bool SetCheck(int row, BOOL checked);
  BOOL GetCheck(int row) const;
  // Next selected row after `after` (-1: from the start); -1 when none.
  int GetNextSelected(int after = -1) const;
  int GetFocusedRow() const;
  // Scrolls by whole rows so that row becomes the top row (as far as the list scrolls).
  void ScrollRowToTop(int row);

  void SetItemBkColor(int row, int column, COLORREF color, BOOL redraw);
  COLORREF GetItemBkColor(int row, int column) const;
  COLORREF GetItemTextColor(int row, int column) const;

  void DeleteItem(int row, BOOL select_next);
  int DeleteItems(int mask);

  void SortItems(int column, BOOL ascending);
  // Compares the texts of two rows in the current sort column.
  int CompareItems(int row_a, int row_b) const;
  static int CompareTexts(const std::wstring& a, const std::wstring& b);

  bool StartEdit(int row, int column);
  bool EndEdit(BOOL commit);
  bool IsEditing() const { return m_nEditRow >= 0; }
  std::wstring GetEditText() const;
  void SetEditText(const std::wstring& text);  // what the user typed into the editor

  // Input behaviour, called by the view (and by tests with the same steps).
  // Left-button down on (row, column) after the list processed it; checked_before
  // is the box state before the click, was_selected_focused whether the row
  // was already selected and focused, was_editing whether an edit was open.
  void OnLeftButtonDown(int row, int column, bool checked_before, bool was_selected_focused, bool was_editing);
  int OnCheckClick(int row, bool before, bool after);
  // Key press (wx key code); true when consumed.
  bool OnKeyDown(int key_code);
  void OnHeaderClick(int column);

 private:
  struct Row {
    std::vector<std::wstring> texts;
    std::vector<int> images;
    std::unique_ptr<CReportItemData> record;
    bool checked = false;
    bool selected = false;
  };
  friend class ReportListView;

  bool ValidRow(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }
  bool ValidColumn(int column) const { return column >= 0 && column < static_cast<int>(m_columns.size()); }
  void ResetSortState();
  void SetSelected(int row, bool selected);
  void SetFocused(int row, bool focused);
  void SelectOnly(int row);
  void OnViewDestroyed();
  void PullViewStates() const;
  void MarkViewStatesDirty() const { m_bStatesDirty = true; }
  void PushView(bool count_changed);
  void RefreshRow(int row);
  bool IsHeaderSortable() const;
  void QuickSort(std::vector<int>& order, int lo, int hi, bool ascending) const;

  int m_nId = 0;
  ReportListView* m_pView = nullptr;
  int m_bCheckboxes = 0;
  int m_bGridLines = 0;
  std::vector<ReportColumn> m_columns;
  mutable std::vector<Row> m_rows;
  mutable int m_nFocused = -1;
  std::wstring m_strEditText;
  mutable bool m_bStatesDirty = false;
  wxImageList* m_pImages = nullptr;
};

}  // namespace tollan
