/*
 * Keeps a table of rows in CReportCtrl and shows it through a virtual wx list that asks back for
 * texts, images, check marks and colours. Selection and focus exist on both sides: list events
 * only raise a dirty flag, PullViewStates copies the list's states into the rows when they are
 * needed, and PushView writes them back after rows were added, removed or reordered. Mouse and key
 * input goes from the list to the control, which decides on checking, sorting and editing, and to
 * the dialog as notifications. List and control point at each other, and whichever goes first
 * clears the other's pointer, so handlers test it before use.
 */
#include "tollan/widgets/report_ctrl.h"

#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>

namespace tollan {

namespace {
// Keeps empty parts, so n separators give n + 1 parts: "a;;b" gives "a", "" and "b", and an empty
// text gives one empty part.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t sep) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (true) {
    size_t pos = text.find(sep, start);
    // After a trailing separator start equals the text's length, which find and substr accept, so
    // the last part is empty and nothing throws.
    parts.push_back(text.substr(start, pos == std::wstring::npos ? std::wstring::npos : pos - start));
    if (pos == std::wstring::npos) break;
    start = pos + 1;
  }
  return parts;
}

// Formats other than 1 and 2 fall back to left alignment.
int ToWxFormat(int format) {
  return format == 1 ? wxLIST_FORMAT_CENTRE : format == 2 ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT;
}
}  // namespace

// The in-place editor: its keys go to the control before the dialog sees them.
class ReportEditor : public wxTextCtrl, public zq::ui::KeyFilter {
 public:
  // The two PROCESS styles make Enter and Tab arrive here as keys instead of being used up by
  // dialog navigation; OnKeyDown needs both.
  ReportEditor(wxWindow* parent, long align, CReportCtrl* owner)
      : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                   wxBORDER_SIMPLE | wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB | align),
        align_(align), owner_(owner) {
    // A key the owner consumed is not skipped, so the text control never acts on it; skipping the
    // rest keeps typing and copying alive.
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      if (!FilterKey(e.GetKeyCode())) e.Skip();
    });
    // Handling the event without Skip stops it here; as a command event it would otherwise travel
    // up to the parent windows.
    Bind(wxEVT_TEXT_ENTER, [](wxCommandEvent&) {});
  }
  bool FilterKey(int key_code) override { return owner_ != nullptr && owner_->OnKeyDown(key_code); }
  long Align() const { return align_; }
  void Detach() { owner_ = nullptr; }

 private:
  long align_;
  CReportCtrl* owner_;
};

// The virtual list over the rows of a CReportCtrl.
class ReportListView : public wxListCtrl, public zq::ui::KeyFilter {
 public:
  ReportListView(CReportCtrl* owner, wxWindow* parent, const wxRect& rect)
      : wxListCtrl(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(),
                   wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN | wxVSCROLL | wxHSCROLL),
        owner_(owner) {
    // In the generic wx list a child window gets the mouse and key events, so the handlers below
    // must be bound to that child; where no such child exists, the list itself is used.
    for (wxWindow* child : GetChildren()) {
      if (wxString(child->GetClassInfo()->GetClassName()) == "wxListMainWindow") main_ = child;
    }
    if (main_ == nullptr) main_ = this;
    Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& e) { OnChecked(e.GetIndex(), true); });
    Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent& e) { OnChecked(e.GetIndex(), false); });
    // Only raises the flag. Selecting many rows sends many events, but the states are copied once,
    // at the next pull.
    auto dirty = [this](wxListEvent& e) {
      if (owner_) owner_->MarkViewStatesDirty();
      e.Skip();
    };
    Bind(wxEVT_LIST_ITEM_SELECTED, dirty);
    Bind(wxEVT_LIST_ITEM_DESELECTED, dirty);
    Bind(wxEVT_LIST_ITEM_FOCUSED, dirty);
    Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
      if (!owner_) return;
      // Sorting comes before the notification, so the dialog's handler sees the rows in their new
      // order.
      owner_->OnHeaderClick(e.GetColumn());
      Notify(zq::ui::LVN_COLUMNCLICK, -1, e.GetColumn());
    });
    main_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnMouse(e, true, zq::ui::NM_CLICK); });
    main_->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { OnMouse(e, false, zq::ui::NM_RCLICK); });
    // Code 0 sends no notification, but a middle click still closes an open edit.
    main_->Bind(wxEVT_MIDDLE_DOWN, [this](wxMouseEvent& e) { OnMouse(e, false, 0); });
    main_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { OnMouse(e, false, zq::ui::NM_DBLCLK); });
    main_->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
      int row = HitRow(e.GetPosition());
      HotTrack(row, row >= 0 ? HitColumn(e.GetPosition()) : -1);
      e.Skip();
    });
    main_->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
      HotTrack(-1);
      e.Skip();
    });
    main_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      if (owner_) owner_->MarkViewStatesDirty();
      // A consumed key is not skipped, so the list does not move its selection or toggle a box for
      // it.
      if (FilterKey(e.GetKeyCode())) return;
      e.Skip();
      // The owner learns of a row chosen by keys as of one chosen by a click.
      const long before = FirstSelected();
      // The list handles the key only after this handler returns, so the new selection is compared
      // in a deferred call; an unchanged first selected row sends nothing.
      CallAfter([this, before] {
        if (!owner_) return;
        const long now = FirstSelected();
        if (now >= 0 && now != before) Notify(zq::ui::LVN_KEYSELECTED, static_cast<int>(now), -1);
      });
    });
    main_->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) {
      if (owner_) owner_->MarkViewStatesDirty();
      e.Skip();
    });
  }

  // The base destructors still send events (the rows' window goes in them, and
  // its rows are deselected), when this object's members are gone: none of the
  // handlers above may run then.
  ~ReportListView() override {
    SetEvtHandlerEnabled(false);
    if (main_ != this) main_->SetEvtHandlerEnabled(false);
    if (owner_) owner_->OnViewDestroyed();
  }

  // Called when the control dies before its window. The editor holds its own copy of the owner
  // pointer, so it has to be cleared as well; the list then draws empty cells.
  void Detach() {
    owner_ = nullptr;
    if (editor_) editor_->Detach();
  }

  bool FilterKey(int key_code) override { return owner_ != nullptr && owner_->OnKeyDown(key_code); }

  // A row can hold fewer texts than the list has columns, so both indexes are checked and a
  // missing cell reads as empty.
  wxString OnGetItemText(long item, long column) const override {
    if (!owner_ || item < 0 || item >= static_cast<long>(owner_->m_rows.size())) return wxString();
    const auto& texts = owner_->m_rows[item].texts;
    return column >= 0 && column < static_cast<long>(texts.size()) ? wxString(texts[column]) : wxString();
  }
  bool OnGetItemIsChecked(long item) const override {
    return owner_ && item >= 0 && item < static_cast<long>(owner_->m_rows.size()) && owner_->m_rows[item].checked;
  }
  wxItemAttr* OnGetItemColumnAttr(long item, long column) const override {
    if (!owner_ || column < 0) return nullptr;
    // One attribute object per column: the list may hold the row's and a cell's at once.
    if (attrs_.size() <= static_cast<size_t>(column)) attrs_.resize(column + 1);
    wxItemAttr& attr = attrs_[column];
    // Both colours are set anew on each call, so a changed cell colour needs no more than a
    // repaint.
    attr.SetTextColour(zq::ui::ToWxColour(owner_->GetItemTextColor(item, column)));
    attr.SetBackgroundColour(zq::ui::ToWxColour(owner_->GetItemBkColor(item, column)));
    return &attr;
  }
  wxItemAttr* OnGetItemAttr(long item) const override { return OnGetItemColumnAttr(item, 0); }
  int OnGetItemImage(long item) const override { return OnGetItemColumnImage(item, 0); }
  int OnGetItemColumnImage(long item, long column) const override {
    return owner_ ? owner_->GetItemImage(static_cast<int>(item), static_cast<int>(column)) : -1;
  }

  // Keeps one editor and reuses it for all cells. The alignment is fixed when the text control is
  // built, so a column aligned differently gets a new one. It starts hidden; StartEdit places and
  // shows it.
  ReportEditor* Editor(long align) {
    if (editor_ && editor_->Align() != align) {
      editor_->Destroy();
      editor_ = nullptr;
    }
    if (!editor_) {
      editor_ = new ReportEditor(this, align, owner_);
      editor_->Hide();
    }
    return editor_;
  }
  // Creates nothing, so it returns null until a first edit has called Editor.
  ReportEditor* ExistingEditor() const { return editor_; }

 private:
  long FirstSelected() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }
  // Gives -1 for the empty area below the rows and for any hit that is not on an item.
  int HitRow(const wxPoint& pos) const {
    int flags = 0;
    long row = HitTest(pos, flags);
    return (row >= 0 && (flags & wxLIST_HITTEST_ONITEM)) ? static_cast<int>(row) : -1;
  }
  // Adds up the column widths until x falls inside, in unscrolled coordinates so that horizontal
  // scrolling does not shift the result. With widths 100 and 50, x = 120 gives column 1 and x =
  // 150 gives -1.
  int HitColumn(const wxPoint& pos) const {
    int x = CalcUnscrolledPosition(pos).x;
    for (int c = 0, left = 0; c < GetColumnCount(); ++c) {
      left += GetColumnWidth(c);
      if (x < left) return c;
    }
    return -1;
  }

  // The row's flag is the one store for the check mark: the list reads it back through
  // OnGetItemIsChecked.
  void OnChecked(long row, bool checked) {
    if (!owner_ || row < 0 || row >= static_cast<long>(owner_->m_rows.size())) return;
    owner_->m_rows[row].checked = checked;
  }

  // Steps of a click around the list's own processing (which runs after this handler).
  void OnMouse(wxMouseEvent& e, bool left_down, int notify_code) {
    // Lets the list process the click once this handler returns. What is read below is therefore
    // the state before the click, and the deferred part sees the state after it.
    e.Skip();
    if (!owner_) return;
    int row = HitRow(e.GetPosition());
    int column = HitColumn(e.GetPosition());
    bool before = owner_->ValidRow(row) && owner_->m_rows[row].checked;
    // Must be read before EndEdit, which resets the edit position.
    bool was_editing = owner_->IsEditing();
    owner_->EndEdit(FALSE);
    // Tells whether the row was already selected and focused before this click; only then may the
    // click open an edit.
    int states = owner_->ValidRow(row) ? owner_->GetItemStates(row) : 0;
    bool selected_focused = (states & RC_ITEM_SELECTED) && (states & RC_ITEM_FOCUSED);
    wxPoint screen = main_->ClientToScreen(e.GetPosition());
    // Everything is captured by value, because the event object no longer exists when the deferred
    // call runs.
    CallAfter([this, row, column, before, was_editing, selected_focused, left_down, notify_code, screen] {
      if (!owner_) return;
      owner_->MarkViewStatesDirty();
      // A click that toggled a box has selected its row before the owner hears
      // of the click: the owner reads the selection the click made.
      bool after = owner_->ValidRow(row) && owner_->m_rows[row].checked;
      owner_->OnCheckClick(row, before, after);
      if (notify_code != 0) Notify(notify_code, row, column, screen);
      // The dialog's handler may have ended the owner during Notify, so the pointer is tested
      // again.
      if (!owner_) return;
      // This runs OnCheckClick a second time with the same earlier state: a toggled box selects
      // the same row again and keeps the click from opening an edit.
      if (left_down) owner_->OnLeftButtonDown(row, column, before, selected_focused, was_editing);
    });
  }

  // Notifies when the row or the column under the pointer changes.
  void HotTrack(int row, int column = -1) {
    // Mouse motion arrives constantly, so only a change of cell is reported. Leaving the window
    // stores -1 for both, and coming back to the same cell reports it again.
    if (row == hot_row_ && column == hot_column_) return;
    hot_row_ = row;
    hot_column_ = column;
    Notify(zq::ui::LVN_HOTTRACK, row, column, wxGetMousePosition());
  }

  void Notify(int code, int row, int column, wxPoint screen = wxDefaultPosition) {
    // The dialog, also when the list sits on its scrolled pane.
    auto* dialog = dynamic_cast<zq::ui::Dialog*>(wxGetTopLevelParent(this));
    // A list whose top-level window is not such a dialog, or whose owner is gone, sends nothing.
    if (!dialog || !owner_) return;
    zq::ui::NotifyInfo info;
    info.id = owner_->ControlId();
    info.code = code;
    info.row = row;
    info.column = column;
    info.pt = POINT{screen.x, screen.y};
    dialog->OnNotify(info);
  }

  CReportCtrl* owner_;
  wxWindow* main_ = nullptr;
  ReportEditor* editor_ = nullptr;
  // The cell last reported by HotTrack, -1 for none.
  int hot_row_ = -1;
  int hot_column_ = -1;
  // Mutable because the const drawing callbacks fill it and hand out pointers into it.
  mutable std::vector<wxItemAttr> attrs_;
};

// ---- CReportCtrl ----

CReportCtrl::CReportCtrl() = default;

CReportCtrl::~CReportCtrl() {
  // The view is a child window that wx destroys with its parent, so the control does not delete it
  // and only cuts the link.
  if (m_pView) m_pView->Detach();
}

// Fails without a parent or while a window exists. Columns, options and rows may be set before
// this call: they are kept in the members and replayed into the new list here.
bool CReportCtrl::Create(wxWindow* parent, int id, const zq::ui::Rect* rect, uint32_t style) {
  if (parent == nullptr || m_pView != nullptr) return false;
  wxRect r = rect ? wxRect(rect->x, rect->y, rect->cx, rect->cy) : parent->GetClientRect();
  m_nId = id;
  m_pView = new ReportListView(this, parent, r);
  for (size_t c = 0; c < m_columns.size(); ++c) {
    m_pView->InsertColumn(static_cast<long>(c), m_columns[c].heading, ToWxFormat(m_columns[c].format),
                          m_columns[c].width);
  }
  if (m_bCheckboxes) m_pView->EnableCheckBoxes(true);
  if (m_bGridLines) m_pView->SetSingleStyle(wxLC_HRULES | wxLC_VRULES, true);
  if (m_pImages) m_pView->SetImageList(m_pImages, wxIMAGE_LIST_SMALL);
  (void)style;  // always a visible report list with scroll bars
  PushView(true);
  return true;
}

wxWindow* CReportCtrl::CreateControl(wxWindow* parent, const zq::ui::ControlSpec& spec) {
  // The result can be ignored: if a window already exists it is returned unchanged, and without a
  // parent or window the return value is null.
  Create(parent, spec.id, &spec.rect, spec.style);
  return m_pView;
}

wxWindow* CReportCtrl::Window() const { return m_pView; }

// Called from the view's destructor. Columns and options stay, so Create can be called again, but
// it then starts with no rows.
void CReportCtrl::OnViewDestroyed() {
  m_pView = nullptr;
  m_rows.clear();  // the records go with the window
  m_nFocused = -1;
  m_nEditRow = m_nEditColumn = -1;
}

// Const because readers such as GetItemStates call it on demand; it changes mutable members only.
// While the flag is down it returns at once, which keeps per-row calls in loops cheap.
void CReportCtrl::PullViewStates() const {
  if (!m_pView || !m_bStatesDirty) return;
  m_bStatesDirty = false;
  long count = m_pView->GetItemCount();
  for (size_t i = 0; i < m_rows.size(); ++i) {
    // A row beyond the list's item count has no state there and counts as unselected.
    m_rows[i].selected =
        static_cast<long>(i) < count && m_pView->GetItemState(static_cast<long>(i), wxLIST_STATE_SELECTED) != 0;
  }
  long focused = m_pView->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  m_nFocused = (focused >= 0 && focused < static_cast<long>(m_rows.size())) ? static_cast<int>(focused) : -1;
}

// The counterpart of PullViewStates: here the rows win. Callers must pull before they change the
// rows, or selections the user has just made are overwritten.
void CReportCtrl::PushView(bool count_changed) {
  if (!m_pView) return;
  // The count goes first, because states can be set only on items the list knows about.
  if (count_changed) m_pView->SetItemCount(static_cast<long>(m_rows.size()));
  for (size_t i = 0; i < m_rows.size(); ++i) {
    long item = static_cast<long>(i);
    bool shown = m_pView->GetItemState(item, wxLIST_STATE_SELECTED) != 0;
    // The list keeps states by index, so after an insert, delete or sort they may belong to other
    // rows; only those that differ are corrected.
    if (shown != m_rows[i].selected) {
      m_pView->SetItemState(item, m_rows[i].selected ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
  }
  long focused = m_pView->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  // With m_nFocused at -1 nothing is sent, and the list keeps the focus it has.
  if (m_nFocused >= 0 && focused != m_nFocused) {
    m_pView->SetItemState(m_nFocused, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  }
  // The SetItemState calls above can raise the flag through the list's own events, although both
  // sides now agree.
  m_bStatesDirty = false;
  m_pView->Refresh();
}

void CReportCtrl::RefreshRow(int row) {
  if (m_pView && ValidRow(row)) m_pView->RefreshItem(row);
}

// Forgets the sort column, so the next click on any header sorts ascending.
void CReportCtrl::ResetSortState() {
  m_nSortColumn = -1;
  m_bSortAscending = 1;
}

// The pointer goes into m_columns and is good only until a column is inserted or deleted.
const ReportColumn* CReportCtrl::GetColumn(int index) const { return ValidColumn(index) ? &m_columns[index] : nullptr; }

int CReportCtrl::InsertColumn(int index, const std::wstring& heading, int format, int width) {
  EndEdit(FALSE);
  // An index out of range is moved to the nearest end: with 3 columns, 99 becomes 3 and -5 becomes
  // 0. The index really used is returned.
  index = std::clamp(index, 0, GetColumnCount());
  m_columns.insert(m_columns.begin() + index, ReportColumn{heading, width, format});
  for (Row& row : m_rows) {
    // Texts and images can differ in length from the column list, since InsertItem makes at least
    // one of each, so their position is bounded. The colour vectors have exactly one entry per
    // column and need no bound.
    row.texts.insert(row.texts.begin() + std::min<size_t>(index, row.texts.size()), std::wstring());
    row.images.insert(row.images.begin() + std::min<size_t>(index, row.images.size()), -1);
    row.record->aTextColors.insert(row.record->aTextColors.begin() + index, kReportTextColor);
    row.record->aBkColors.insert(row.record->aBkColors.begin() + index, kReportWindowColor);
  }
  if (m_pView) {
    m_pView->InsertColumn(index, heading, ToWxFormat(format), width);
    m_pView->Refresh();
  }
  return index;
}

// Takes the cell out of every row too, which keeps the colour vectors as long as m_columns; the
// colour getters index them after checking the column alone.
bool CReportCtrl::DeleteColumn(int index) {
  EndEdit(FALSE);
  if (!ValidColumn(index)) return false;
  m_columns.erase(m_columns.begin() + index);
  for (Row& row : m_rows) {
    if (index < static_cast<int>(row.texts.size())) row.texts.erase(row.texts.begin() + index);
    if (index < static_cast<int>(row.images.size())) row.images.erase(row.images.begin() + index);
    row.record->aTextColors.erase(row.record->aTextColors.begin() + index);
    row.record->aBkColors.erase(row.record->aBkColors.begin() + index);
  }
  if (m_pView) m_pView->DeleteColumn(index);
  return true;
}

// Replaces all columns from "heading,width,format" entries separated by semicolons.
// "Name,120;Size,60,2" gives a left column of width 120 and a right-aligned one of width 60. Rows
// and old columns are dropped first, even when the text then yields no column and the result is
// false.
bool CReportCtrl::SetColumnHeader(const std::wstring& text) {
  DeleteItems(RC_ITEM_ALL);
  while (!m_columns.empty()) DeleteColumn(0);
  bool added = false;
  for (const std::wstring& part : Split(text, L';')) {
    // Skips empty entries, such as the one after a trailing semicolon.
    if (part.empty()) continue;
    std::vector<std::wstring> fields = Split(part, L',');
    // A missing or empty width becomes 100, while one without leading digits becomes 0, because
    // wcstol returns 0 for it.
    int width = fields.size() > 1 && !fields[1].empty() ? static_cast<int>(std::wcstol(fields[1].c_str(), nullptr, 10)) : 100;
    int format = fields.size() > 2 ? static_cast<int>(std::wcstol(fields[2].c_str(), nullptr, 10)) : 0;
    InsertColumn(GetColumnCount(), fields[0], format == 1 || format == 2 ? format : 0, width);
    added = true;
  }
  return added;
}

void CReportCtrl::SetCheckboxMode(int mode) {
  EndEdit(FALSE);
  // Only the display changes: the rows' checked flags are left alone, and Create applies the mode
  // if there is no window yet.
  m_bCheckboxes = mode != 0;
  if (m_pView) m_pView->EnableCheckBoxes(m_bCheckboxes != 0);
}

void CReportCtrl::SetEditable(BOOL editable) {
  if (!editable) EndEdit(FALSE);
  m_bEditable = editable ? 1 : 0;
}

wxImageList* CReportCtrl::SetImageList(wxImageList* images) {
  wxImageList* previous = m_pImages;
  m_pImages = images;
  if (m_pView) m_pView->SetImageList(images, wxIMAGE_LIST_SMALL);
  return previous;
}

void CReportCtrl::SetGridLines(BOOL on) {
  m_bGridLines = on ? 1 : 0;
  if (m_pView) m_pView->SetSingleStyle(wxLC_HRULES | wxLC_VRULES, on != 0);
}

// Returns the index used: with 3 rows, 99 appends at 3, and a negative row gives -1. An open edit
// and the sort state are dropped even in that case.
int CReportCtrl::InsertItem(int row, const std::wstring& text) {
  EndEdit(FALSE);
  ResetSortState();
  if (row < 0) return -1;
  // Must come before the insert: the list's states are by index and would land on the wrong rows
  // once these have shifted.
  PullViewStates();
  row = std::min(row, static_cast<int>(m_rows.size()));
  Row r;
  // At least one cell, so that the text has a place even before any column exists.
  size_t columns = std::max<size_t>(1, m_columns.size());
  r.texts.assign(columns, std::wstring());
  r.texts[0] = text;
  r.images.assign(columns, -1);
  r.record = std::make_unique<CReportItemData>();
  r.record->aTextColors.assign(m_columns.size(), kReportTextColor);
  r.record->aBkColors.assign(m_columns.size(), kReportWindowColor);
  m_rows.insert(m_rows.begin() + row, std::move(r));
  // The focus stays with its record: focused row 2 becomes 3 when a row goes in at 1.
  if (m_nFocused >= row) ++m_nFocused;
  PushView(true);
  return row;
}

bool CReportCtrl::SetItemText(int row, int column, const std::wstring& text) {
  EndEdit(FALSE);
  // A new text can break the sorted order, so the sort state is dropped.
  ResetSortState();
  if (!ValidRow(row) || column < 0 || column >= static_cast<int>(m_rows[row].texts.size())) return false;
  m_rows[row].texts[column] = text;
  RefreshRow(row);
  return true;
}

std::wstring CReportCtrl::GetItemText(int row, int column) const {
  if (!ValidRow(row) || column < 0 || column >= static_cast<int>(m_rows[row].texts.size())) return {};
  return m_rows[row].texts[column];
}

// Stores the image without a repaint; it shows when the cell is next drawn.
bool CReportCtrl::SetItemImage(int row, int column, int image) {
  if (!ValidRow(row) || column < 0 || column >= static_cast<int>(m_rows[row].images.size())) return false;
  m_rows[row].images[column] = image;
  return true;
}

int CReportCtrl::GetItemImage(int row, int column) const {
  if (!ValidRow(row) || column < 0 || column >= static_cast<int>(m_rows[row].images.size())) return -1;
  return m_rows[row].images[column];
}

uintptr_t CReportCtrl::GetItemData(int row) const {
  return ValidRow(row) && m_rows[row].record ? m_rows[row].record->dwData : 0;
}

bool CReportCtrl::SetItemData(int row, uintptr_t data) {
  if (!ValidRow(row) || !m_rows[row].record) return false;
  m_rows[row].record->dwData = data;
  return true;
}

// The record is a heap object that moves along with its row, so the pointer survives sorting and
// ends when the row is deleted.
const CReportItemData* CReportCtrl::GetItemRecord(int row) const {
  return ValidRow(row) ? m_rows[row].record.get() : nullptr;
}

// A row counts only if it has all flags of the mask: RC_ITEM_SELECTED | RC_ITEM_CHECKED (0x0A)
// counts rows that are both. RC_ITEM_ALL overrides the other bits, and both flags of a pair
// together match no row.
int CReportCtrl::GetItemCount(int mask) const {
  if (mask == 0) return 0;
  if (mask & RC_ITEM_ALL) return static_cast<int>(m_rows.size());
  PullViewStates();
  int count = 0;
  for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
    if ((GetItemStates(i) & mask) == mask) ++count;
  }
  return count;
}

// Sets exactly one flag of each pair, so masks can ask for the negative too. A selected,
// unchecked, focused row gives 0x02 | 0x10 | 0x20 = 0x32; an invalid row gives 0.
int CReportCtrl::GetItemStates(int row) const {
  if (!ValidRow(row)) return 0;
  PullViewStates();
  const Row& r = m_rows[row];
  return (r.selected ? RC_ITEM_SELECTED : RC_ITEM_UNSELECTED) | (r.checked ? RC_ITEM_CHECKED : RC_ITEM_UNCHECKED) |
         (m_nFocused == row ? RC_ITEM_FOCUSED : RC_ITEM_UNFOCUSED);
}

// Does not check the row, so callers must. Row and list are written together to keep them equal.
void CReportCtrl::SetSelected(int row, bool selected) {
  m_rows[row].selected = selected;
  if (m_pView) m_pView->SetItemState(row, selected ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

void CReportCtrl::SetFocused(int row, bool focused) {
  if (focused) {
    m_nFocused = row;
  } else if (m_nFocused == row) {
    m_nFocused = -1;
  }
  if (m_pView) m_pView->SetItemState(row, focused ? wxLIST_STATE_FOCUSED : 0, wxLIST_STATE_FOCUSED);
}

bool CReportCtrl::SetItemStates(int row, int states) {
  if (!ValidRow(row) || states == 0) return false;
  // Fetches pending user changes first; clearing the flag at the end would otherwise lose them for
  // the other rows.
  PullViewStates();
  // Flags are applied in this order, so if both of a pair are given the negative one wins.
  if (states & RC_ITEM_SELECTED) SetSelected(row, true);
  if (states & RC_ITEM_UNSELECTED) SetSelected(row, false);
  if (states & RC_ITEM_CHECKED) SetCheck(row, TRUE);
  if (states & RC_ITEM_UNCHECKED) SetCheck(row, FALSE);
  if (states & RC_ITEM_FOCUSED) SetFocused(row, true);
  if (states & RC_ITEM_UNFOCUSED) SetFocused(row, false);
  m_bStatesDirty = false;
  return true;
}

// Needs a valid row. Rows already unselected are not touched, which saves calls into the list.
void CReportCtrl::SelectOnly(int row) {
  PullViewStates();
  for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
    if (i != row && m_rows[i].selected) SetSelected(i, false);
  }
  SetSelected(row, true);
  SetFocused(row, true);
  m_bStatesDirty = false;
}

bool CReportCtrl::SetCheck(int row, BOOL checked) {
  if (!ValidRow(row)) return false;
  m_rows[row].checked = checked != 0;
  RefreshRow(row);
  return true;
}

BOOL CReportCtrl::GetCheck(int row) const { return ValidRow(row) && m_rows[row].checked ? TRUE : FALSE; }

int CReportCtrl::GetNextSelected(int after) const {
  PullViewStates();
  // Passing each result back in walks the selection in row order until -1; anything below -1 also
  // starts at row 0.
  for (int i = std::max(0, after + 1); i < static_cast<int>(m_rows.size()); ++i) {
    if (m_rows[i].selected) return i;
  }
  return -1;
}

int CReportCtrl::GetFocusedRow() const {
  PullViewStates();
  return m_nFocused;
}

void CReportCtrl::ScrollRowToTop(int row) {
  wxRect first;
  if (m_pView == nullptr || !ValidRow(row) || !m_pView->GetItemRect(0, first)) return;
  // Takes the height of row 0 for all rows. At 20 pixels a row, with row 4 on top, row 10 scrolls
  // by 20 * 6 = 120 pixels; a negative result scrolls up.
  m_pView->ScrollList(0, first.height * (row - static_cast<int>(m_pView->GetTopItem())));
}

void CReportCtrl::SetItemBkColor(int row, int column, COLORREF color, BOOL redraw) {
  if (color == kReportNoColor) color = kReportWindowColor;
  const int rows = static_cast<int>(m_rows.size());
  const int columns = GetColumnCount();
  // An invalid index means all: row -1 with column 2 colours the whole column. Without rows the
  // last index is -1 and the loop does not run.
  int row_first = ValidRow(row) ? row : 0, row_last = ValidRow(row) ? row : rows - 1;
  int col_first = ValidColumn(column) ? column : 0, col_last = ValidColumn(column) ? column : columns - 1;
  for (int r = row_first; r <= row_last; ++r) {
    for (int c = col_first; c <= col_last; ++c) m_rows[r].record->aBkColors[c] = color;
    if (redraw) RefreshRow(r);
  }
}

COLORREF CReportCtrl::GetItemBkColor(int row, int column) const {
  if (!ValidRow(row) || !ValidColumn(column)) return kReportNoColor;
  return m_rows[row].record->aBkColors[column];
}

COLORREF CReportCtrl::GetItemTextColor(int row, int column) const {
  if (!ValidRow(row) || !ValidColumn(column)) return kReportNoColor;
  return m_rows[row].record->aTextColors[column];
}

void CReportCtrl::DeleteItem(int row, BOOL select_next) {
  EndEdit(FALSE);
  if (!ValidRow(row)) return;
  // Selected before the erase, so it moves into the freed place: deleting row 2 leaves old row 3
  // selected as row 2. Nothing is selected after the last row, and other selections stay.
  if (select_next && ValidRow(row + 1)) SetItemStates(row + 1, RC_ITEM_SELECTED);
  PullViewStates();
  m_rows.erase(m_rows.begin() + row);
  if (m_nFocused == row) {
    m_nFocused = -1;
  } else if (m_nFocused > row) {
    --m_nFocused;
  }
  PushView(true);
}

// Deletes the rows that have all flags of the mask, as GetItemCount counts them, and returns how
// many went.
int CReportCtrl::DeleteItems(int mask) {
  EndEdit(FALSE);
  if (mask == 0) return 0;
  // Each Freeze needs the Thaw below, so no return may be added between them.
  if (m_pView) m_pView->Freeze();
  int deleted = 0;
  if (mask & RC_ITEM_ALL) {
    deleted = static_cast<int>(m_rows.size());
    m_rows.clear();
    m_nFocused = -1;
  } else {
    PullViewStates();
    std::vector<Row> kept;
    int focused = -1;
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
      if ((GetItemStates(i) & mask) == mask) {
        ++deleted;
        continue;
      }
      // The size before the push is the row's new index: if rows 0 and 2 go, focused row 3 becomes
      // row 1. If the focused row itself is deleted, the focus ends at -1.
      if (i == m_nFocused) focused = static_cast<int>(kept.size());
      kept.push_back(std::move(m_rows[i]));
    }
    m_rows = std::move(kept);
    m_nFocused = focused;
  }
  PushView(true);
  if (m_pView) m_pView->Thaw();
  return deleted;
}

// Without a header there is nothing to sort by; a control without a window counts as having one.
bool CReportCtrl::IsHeaderSortable() const { return m_pView == nullptr || !m_pView->HasFlag(wxLC_NO_HEADER); }

int CReportCtrl::CompareItems(int row_a, int row_b) const {
  return CompareTexts(GetItemText(row_a, m_nSortColumn), GetItemText(row_b, m_nSortColumn));
}

// Sorts row indexes, not rows, because CompareItems reads the rows by index and they must stay put
// meanwhile. Descending order flips the comparisons. Equal rows may change their relative order.
void CReportCtrl::QuickSort(std::vector<int>& order, int lo, int hi, bool ascending) const {
  while (lo < hi) {
    int i = lo, j = hi;
    // The pivot is a row index copied out of order, so swaps cannot change what is compared
    // against. For lo = 0 and hi = 4 it is order[2].
    const int pivot = order[(lo + hi) / 2];
    while (i <= j) {
      while (ascending ? CompareItems(order[i], pivot) < 0 : CompareItems(order[i], pivot) > 0) ++i;
      while (ascending ? CompareItems(order[j], pivot) > 0 : CompareItems(order[j], pivot) < 0) --j;
      if (i <= j) {
        if (i != j) std::swap(order[i], order[j]);
        ++i;
        --j;
      }
    }
    if (lo < j) QuickSort(order, lo, j, ascending);
    // The right part is handled by the loop instead of a second recursive call.
    lo = i;
  }
}

void CReportCtrl::SortItems(int column, BOOL ascending) {
  EndEdit(FALSE);
  if (!ValidColumn(column) || !IsHeaderSortable()) return;
  // Recorded even with fewer than two rows, so a second click on the same header still turns the
  // direction.
  m_nSortColumn = column;
  m_bSortAscending = ascending ? 1 : 0;
  if (m_rows.size() < 2) return;
  PullViewStates();
  std::vector<int> order(m_rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  QuickSort(order, 0, static_cast<int>(order.size()) - 1, ascending != 0);
  std::vector<Row> sorted;
  sorted.reserve(m_rows.size());
  int focused = -1;
  // order[n] is the old index of the row that belongs at n. Each index occurs once, so every row
  // is moved exactly once, and the focus follows its row.
  for (int index : order) {
    if (index == m_nFocused) focused = static_cast<int>(sorted.size());
    sorted.push_back(std::move(m_rows[index]));
  }
  m_rows = std::move(sorted);
  m_nFocused = focused;
  PushView(false);
}

void CReportCtrl::OnHeaderClick(int column) {
  if (!m_bSortable) return;
  // A new column starts ascending and the same one alternates: three clicks on column 1 sort
  // ascending, descending, ascending.
  bool ascending = column != m_nSortColumn || !m_bSortAscending;
  SortItems(column, ascending ? TRUE : FALSE);
}

bool CReportCtrl::StartEdit(int row, int column) {
  if (!m_bEditable || !ValidRow(row) || !ValidColumn(column)) return false;
  // Asking again for the open cell succeeds without reloading it, so typed text is kept.
  if (row == m_nEditRow && column == m_nEditColumn) return true;
  // Must precede the new position, since EndEdit resets both edit members to -1.
  EndEdit(FALSE);
  m_nEditRow = row;
  m_nEditColumn = column;
  SelectOnly(row);
  m_strEditText = GetItemText(row, column);
  if (m_pView) {
    int format = m_columns[column].format;
    long align = format == 1 ? wxTE_CENTRE : format == 2 ? wxTE_RIGHT : wxTE_LEFT;
    ReportEditor* editor = m_pView->Editor(align);
    editor->SetFont(m_pView->GetFont());
    wxRect cell;
    m_pView->GetSubItemRect(row, column, cell, wxLIST_RECT_LABEL);
    // In later columns with an image the editor starts 16 pixels further right.
    if (column > 0 && m_pImages != nullptr && GetItemImage(row, column) >= 0) cell.x += 16;
    editor->SetSize(cell);
    // ChangeValue, unlike SetValue, sends no text event.
    editor->ChangeValue(m_strEditText);
    editor->Show();
    editor->SelectAll();
    editor->ShowPosition(editor->GetLastPosition());
    editor->SetFocus();
  }
  return true;
}

// Writes nothing into the row, even with commit: the result only tells whether the text differed
// from the cell. It returns false when no edit was open or commit is not set.
bool CReportCtrl::EndEdit(BOOL commit) {
  if (m_nEditRow < 0) return false;
  // Has to be read before the edit row is reset, because GetEditText asks the editor only while an
  // edit is open.
  std::wstring text = GetEditText();
  bool changed = commit && text != GetItemText(m_nEditRow, m_nEditColumn);
  if (m_pView && m_pView->ExistingEditor()) {
    ReportEditor* editor = m_pView->ExistingEditor();
    // A hidden editor would take the keyboard with it, leaving the window's
    // keys to whatever control the toolkit finds next: they belong to the list.
    const bool had_focus = wxWindow::FindFocus() == editor;
    editor->Hide();
    if (had_focus) m_pView->SetFocus();
  }
  m_nEditRow = m_nEditColumn = -1;
  return changed;
}

std::wstring CReportCtrl::GetEditText() const {
  if (m_pView && m_pView->ExistingEditor() && m_nEditRow >= 0) {
    return m_pView->ExistingEditor()->GetValue().ToStdWstring();
  }
  // Without an open edit or a window this is the text the last edit started with, or the last one
  // given to SetEditText.
  return m_strEditText;
}

void CReportCtrl::SetEditText(const std::wstring& text) {
  m_strEditText = text;
  if (m_pView && m_pView->ExistingEditor() && m_nEditRow >= 0) m_pView->ExistingEditor()->ChangeValue(text);
}

// Returns 1 when the click toggled the row's box, which also makes that row the sole selection,
// and 0 otherwise.
int CReportCtrl::OnCheckClick(int row, bool before, bool after) {
  if (!ValidRow(row) || before == after) return 0;
  SelectOnly(row);
  return 1;
}

void CReportCtrl::OnLeftButtonDown(int row, int column, bool checked_before, bool was_selected_focused,
                                   bool was_editing) {
  bool after = ValidRow(row) && m_rows[row].checked;
  int changed = OnCheckClick(row, checked_before, after);
  // The first click on a row only selects it; a later one opens the edit, provided it toggled no
  // box, closed no other edit and hit a column listed in m_mapEditableColumns.
  if (m_bEditable && changed == 0 && !was_editing && was_selected_focused &&
      m_mapEditableColumns.count(column) != 0) {
    StartEdit(row, column);
  }
}

bool CReportCtrl::OnKeyDown(int key_code) {
  if (m_nEditRow >= 0) {
    // Copied because EndEdit sets both members to -1 before StartEdit needs them.
    const int row = m_nEditRow, column = m_nEditColumn;
    switch (key_code) {
      case WXK_TAB:
        EndEdit(TRUE);
        // Wraps in the same row: with 4 columns, column 3 goes to (3 + 1) % 4 = 0. StartEdit does
        // not consult m_mapEditableColumns, so Tab reaches every column.
        StartEdit(row, GetColumnCount() > 0 ? (column + 1) % GetColumnCount() : 0);
        return true;
      case WXK_RETURN:
      case WXK_NUMPAD_ENTER:
        EndEdit(TRUE);
        return true;
      case WXK_ESCAPE:
        EndEdit(FALSE);
        return true;
      case WXK_UP:
      case WXK_DOWN: {
        int next = key_code == WXK_UP ? row - 1 : row + 1;
        // At the first or last row the edit stays open and the key is passed on to the editor.
        if (!ValidRow(next)) return false;
        EndEdit(TRUE);
        StartEdit(next, column);
        if (m_pView) m_pView->EnsureVisible(next);
        return true;
      }
      default:
        return false;
    }
  }
  // Outside an edit only Space is consumed, which keeps the list from acting on it.
  return key_code == WXK_SPACE;
}

}  // namespace tollan
