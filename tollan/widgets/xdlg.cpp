/*
 * Arranges dialog controls by id along a running vertical cursor and supplies the flat button and
 * trimming edit that templates can bind. A layout starts by setting the cursor, directly or
 * through BeginGroup; row helpers then place controls at it and move it down, and EndGroup sizes
 * the frame from how far it has come. The horizontal position left by one placement feeds the
 * next, so call order decides the result. The two binders create wx windows whose event handlers
 * read the binder's fields when they run, so a binder has to outlive its window.
 */
#include "tollan/widgets/xdlg.h"

#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cwctype>

#include "platform/ui/dialog.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/drawn_button.h"

namespace tollan {

// ---- layout and helpers ----

int CXDlgCore::ShowControls(const int* ids, int count, int show_cmd) {
  // A null list does nothing, and ids the dialog lacks are skipped.
  for (int i = 0; ids != nullptr && i < count; ++i) {
    if (m_host.HasItem(ids[i])) m_host.ShowItem(ids[i], show_cmd);
  }
  return 0;
}

void CXDlgCore::SetLayoutY(int y) { m_nLayoutY = y; }

int CXDlgCore::AddLayoutY(int dy) {
  m_nLayoutY += dy;
  return m_nLayoutY;
}

// Puts one control at the cursor without moving the cursor down; only m_nNextX advances. A missing
// control still uses up its width plus the 10 pixel gap, so the columns after it stay aligned.
int CXDlgCore::PlaceControl(int id, int width, int x) {
  if (m_host.HasItem(id)) {
    m_nNextX = x;
    m_host.MoveItem(id, zq::ui::Rect{x, m_nLayoutY, width, m_nControlHeight}, true);
  }
  m_nNextX = x + width + 10;
  return m_nLayoutY;
}

// The second placement starts where the first left m_nNextX. With x 10, label width 80 and control
// width 100, the label sits at 10, the control at 100, and m_nNextX ends at 210.
int CXDlgCore::PlaceRowAt(int label_id, int control_id, int row_height, int label_width, int control_width, int x) {
  PlaceControl(label_id, label_width, x);
  PlaceControl(control_id, control_width, m_nNextX);
  m_nLayoutY += row_height;
  return m_nLayoutY;
}

int CXDlgCore::PlaceRow(int label_id, int control_id, int row_height, int label_width, int control_width) {
  return PlaceRowAt(label_id, control_id, row_height, label_width, control_width, m_nLeftMargin);
}

// Moves the frame, keeps its size and leaves the cursor 25 below its top for the first row. If the
// frame is missing, the cursor keeps its old value and y is ignored.
int CXDlgCore::BeginGroup(int group_id, int x, int y) {
  if (!m_host.HasItem(group_id)) return 0;
  m_nLayoutY = y;
  zq::ui::Rect r = m_host.GetItemRect(group_id);
  m_host.MoveItem(group_id, zq::ui::Rect{x, y, r.cx, r.cy}, true);
  // EndGroup needs this top to work out the height, which is unknown until the rows are placed.
  m_mapGroupTop[group_id] = y;
  m_nLayoutY += 25;
  return 0;
}

// Height is the cursor, after 10 pixels of bottom padding, minus the remembered top. A group begun
// at 40 with two rows of 25 goes 65, 115, 125, giving a height of 85. A missing frame returns 0
// and adds no padding.
int CXDlgCore::EndGroup(int group_id, int width) {
  if (!m_host.HasItem(group_id)) return 0;
  m_nLayoutY += 10;
  auto it = m_mapGroupTop.find(group_id);
  int top = it == m_mapGroupTop.end() ? 0 : it->second;
  zq::ui::Rect r = m_host.GetItemRect(group_id);
  m_host.MoveItem(group_id, zq::ui::Rect{r.x, r.y, width, m_nLayoutY - top}, true);
  if (it != m_mapGroupTop.end()) m_mapGroupTop.erase(it);
  return m_nLayoutY;
}

void CXDlgCore::ShowPair(int id_a, int id_b) {
  m_host.ShowItem(id_a, SW_SHOW);
  m_host.ShowItem(id_b, SW_SHOW);
}

void CXDlgCore::HidePair(int id_a, int id_b) {
  if (id_a >= 0) m_host.ShowItem(id_a, SW_HIDE);
  if (id_b >= 0) m_host.ShowItem(id_b, SW_HIDE);
}

void CXDlgCore::LayoutRows(const CXDlgRow* rows, int count, int label_width, int control_width, int extra1_width,
                           int extra2_width, int disable_extras, int hide_extras) {
  for (int i = 0; rows != nullptr && i < count && rows[i].nLabelId > 0; ++i) {
    const CXDlgRow& row = rows[i];
    // PlaceRow has already moved the cursor to the next row when the extras are placed, which is
    // why their y subtracts m_nRowHeight again.
    PlaceRow(row.nLabelId, row.nControlId, m_nRowHeight, label_width, control_width);
    const int extra_height = std::max(m_nControlHeight, 25);
    ShowPair(row.nLabelId, row.nControlId);
    if (hide_extras > 0) {
      HidePair(row.nExtraId1, row.nExtraId2);
    } else {
      m_host.ShowItem(row.nExtraId1, SW_SHOW);
      m_host.ShowItem(row.nExtraId2, SW_SHOW);
    }
    if (row.nExtraId1 > 0 && m_host.HasItem(row.nExtraId1)) {
      // Continuing from m_nNextX 210, the first extra starts at 220; if it is 50 wide, the second
      // starts at 280, 10 pixels after it ends.
      m_host.MoveItem(row.nExtraId1, zq::ui::Rect{m_nNextX + 10, m_nLayoutY - m_nRowHeight, extra1_width, extra_height},
                      true);
      // A disable_extras of 0 leaves the enabled state as it was; it doesn't enable the control.
      if (disable_extras > 0) m_host.EnableItem(row.nExtraId1, false);
    }
    if (row.nExtraId2 > 0 && m_host.HasItem(row.nExtraId2)) {
      m_host.MoveItem(row.nExtraId2,
                      zq::ui::Rect{m_nNextX + extra1_width + 20, m_nLayoutY - m_nRowHeight, extra2_width, extra_height},
                      true);
      if (disable_extras > 0) m_host.EnableItem(row.nExtraId2, false);
    }
  }
}

void CXDlgCore::HideRows(const CXDlgRow* rows, int count) {
  for (int i = 0; rows != nullptr && i < count; ++i) {
    const CXDlgRow& row = rows[i];
    if (row.nLabelId <= 0 && row.nControlId <= 0 && row.nExtraId1 < 0 && row.nExtraId2 < 0) break;
    for (int id : {row.nLabelId, row.nControlId, row.nExtraId1, row.nExtraId2}) {
      if (id >= 0) m_host.ShowItem(id, SW_HIDE);
    }
  }
}

int CXDlgCore::ShowControl(int id, int show) {
  if (!m_host.HasItem(id)) return 0;
  return m_host.ShowItem(id, show ? SW_SHOWNORMAL : SW_HIDE) ? 1 : 0;
}

int CXDlgCore::EnableControl(int id, int enable) {
  if (!m_host.HasItem(id)) return 0;
  return m_host.EnableItem(id, enable != 0) ? 1 : 0;
}

void CXDlgCore::SetControlText(int id, const std::wstring& text) { m_host.SetItemText(id, text); }

void CXDlgCore::SetControlUInt(int id, unsigned value) { m_host.SetItemText(id, std::to_wstring(value)); }

// The low four style bits hold the Win32 button type, where 0 is a plain and 1 a default push
// button. Other control classes can carry the same bits, so ask this only about buttons; id 1051
// is ruled out by hand.
bool CXDlgCore::IsPushButton(int id) const {
  constexpr int kCustomDeviceTypeEdit = 1051;
  if (id == kCustomDeviceTypeEdit || !m_host.HasItem(id)) return false;
  return (m_host.GetItemStyle(id) & 0xF) <= 1;
}

void CXDlgCore::ComboAddItem(int id, const std::wstring& text, uintptr_t data, int select) {
  int index = m_host.CbAddString(id, text);
  if (index < 0) return;
  m_host.CbSetItemData(id, index, data);
  if (select) m_host.CbSetCurSel(id, index);
}

int CXDlgCore::ComboGetCurSel(int id) const { return m_host.HasItem(id) ? m_host.CbGetCurSel(id) : 0; }

// 0 can mean a missing control, no selection or an entry whose data is 0.
uintptr_t CXDlgCore::ComboGetCurSelData(int id) const {
  if (!m_host.HasItem(id)) return 0;
  int sel = m_host.CbGetCurSel(id);
  return sel < 0 ? 0 : m_host.CbGetItemData(id, sel);
}

// The first match wins; without one the current selection stays.
void CXDlgCore::ComboSelectByData(int id, uintptr_t data) {
  int count = m_host.CbGetCount(id);
  for (int i = 0; i < count; ++i) {
    if (m_host.CbGetItemData(id, i) == data) {
      m_host.CbSetCurSel(id, i);
      return;
    }
  }
}

int CXDlgCore::IsChecked(int id) const { return m_host.GetItemCheck(id); }

void CXDlgCore::ComboReset(int id) { m_host.CbResetContent(id); }

void CXDlgCore::ComboAddLangItem(int id, LangKey key, uintptr_t data, int select) {
  ComboAddItem(id, GetLangText(key), data, select);
}

std::wstring CXDlgCore::GetLangText(LangKey key) const { return CLanguage::GetInstance()->GetText(key); }

// Attaches no item data, so such entries can't be told apart through ComboSelectByData.
void CXDlgCore::ComboAddLangText(int id, LangKey key, int select) {
  int index = m_host.CbAddString(id, GetLangText(key));
  if (index >= 0 && select) m_host.CbSetCurSel(id, index);
}

// ---- CXDlg ----

CXDlg::CXDlg(int template_id, wxWindow* parent)
    : zq::ui::Dialog(template_id, parent), CXDlgCore(static_cast<zq::ui::ControlHost&>(*this)),
      m_brBk(zq::ui::ToWxColour(m_clrBk)) {}

// Uses m_clrBk as it is now, whereas m_brBk was made in the constructor and doesn't follow later
// changes.
void CXDlg::OnWindowBuilt() { SetBackgroundColor(m_clrBk); }

// 0 only says that a parent existed; the handler's own result is dropped.
int CXDlg::SendToParent(UINT msg, WPARAM wParam, LPARAM lParam) {
  zq::ui::Dialog* parent = GetParentDialog();
  if (parent == nullptr) return -1;
  parent->SendMessage(msg, wParam, lParam);
  return 0;
}

void CXDlg::CenterEditText(int id) {
  // GTK entries already centre their single line vertically; only the request is checked.
  (void)id;
}

// ---- CButtonEx ----

namespace {

// Takes the keyboard as a push button does: Tab reaches it, and Space or Enter
// presses it, before the dialog's own Enter (which some dialogs swallow).
class FlatButton : public CDrawnButton, public zq::ui::KeyFilter {
 public:
  FlatButton(wxWindow* parent, const zq::ui::ControlSpec& spec, const CButtonEx* colors)
      : CDrawnButton(parent, wxID_ANY, wxPoint(spec.rect.x, spec.rect.y), wxSize(spec.rect.cx, spec.rect.cy)),
        colors_(colors) {
    SetLabel(spec.text ? wxString(spec.text) : wxString());
    Bind(wxEVT_PAINT, &FlatButton::OnPaint, this);
    // Outside a dialog of ours nobody asks FilterKey first.
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      if (!FilterKey(e.GetKeyCode())) e.Skip();
    });
    // The dotted frame depends on HasFocus, so gaining or losing the focus needs a repaint. Skip
    // lets wx do its own focus handling too.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
      Refresh();
      e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      Refresh();
      e.Skip();
    });
  }

  bool AcceptsFocus() const override { return true; }
  bool AcceptsFocusFromKeyboard() const override { return true; }

  bool FilterKey(int key_code) override {
    if (key_code != WXK_SPACE && key_code != WXK_RETURN && key_code != WXK_NUMPAD_ENTER) return false;
    // A disabled button still consumes the key, so Enter doesn't pass on to the dialog.
    if (IsEnabled()) Press();
    return true;
  }

  void SetLabel(const wxString& label) override {
    wxControl::SetLabel(label);
    Refresh();
  }

 private:
  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    wxRect item = GetClientRect();
    wxString text = GetLabel().Left(512);
    dc.SetFont(GetFont());
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(item);
    // Called on a non-const wxRect, Deflate shrinks item as well. For a 100 by 30 button, inner
    // and item both become 98 by 28 at 1,1, and the later Deflate(3) puts the focus frame at 4,4
    // with 92 by 22.
    wxRect inner = item.Deflate(1);
    COLORREF fill = IsPressed() ? colors_->m_clrPressed : colors_->m_clrNormal;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(zq::ui::ToWxColour(fill)));
    dc.DrawRectangle(inner);
    // Beyond the plain flat look: grey text when disabled and a dotted frame
    // while focused, so that a person sees what the button will do with a key.
    dc.SetTextForeground(IsEnabled() ? *wxBLACK : wxColour(128, 128, 128));
    wxRect text_rect = inner;
    // Left and top move in by one while right and bottom stay, so the label shifts without leaving
    // the inner area.
    if (IsPressed()) {
      text_rect.x += 1;
      text_rect.y += 1;
      text_rect.width -= 1;
      text_rect.height -= 1;
      dc.SetPen(wxPen(zq::ui::ToWxColour(CButtonEx::PressedFrameColor(colors_->m_clrNormal))));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(inner);
    }
    dc.DrawLabel(text, text_rect, wxALIGN_CENTRE);
    if (HasFocus()) {
      dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(item.Deflate(3));
    }
  }

  // Not owned. Read on each paint, so a changed colour shows at the next repaint.
  const CButtonEx* colors_;
};

}  // namespace

wxWindow* CButtonEx::CreateControl(wxWindow* parent, const zq::ui::ControlSpec& spec) {
  m_pWnd = new FlatButton(parent, spec, this);
  return m_pWnd;
}

// ---- CEditExEx ----

std::wstring CEditExEx::TrimBlanks(const std::wstring& text) {
  // Blanks inside the text stay: "  a b " gives begin 2, end 5 and "a b". For all-blank text begin
  // reaches the size, the second loop stops at once and the result is empty.
  size_t begin = 0;
  while (begin < text.size() && std::iswspace(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

wxWindow* CEditExEx::CreateControl(wxWindow* parent, const zq::ui::ControlSpec& spec) {
  zq::ui::ControlSpec edit = spec;
  // Forces the edit kind whatever the template says, since the cast below relies on getting a
  // wxTextCtrl.
  edit.kind = zq::ui::Kind::Edit;
  m_pWnd = static_cast<wxTextCtrl*>(zq::ui::CreateStandardControl(parent, edit));
  m_pWnd->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    // Set on each focus, so a changed m_nTextLimit applies the next time the edit is entered. In
    // wx a length of 0 means no limit.
    m_pWnd->SetMaxLength(m_nTextLimit > 0 ? m_nTextLimit : 0);
    e.Skip();
  });
  m_pWnd->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    std::wstring text = m_pWnd->GetValue().ToStdWstring();
    std::wstring trimmed = TrimBlanks(text);
    // SetValue raises a text event and moves the caret, so it is called only when trimming changed
    // something.
    if (trimmed != text) m_pWnd->SetValue(trimmed);
    e.Skip();
  });
  return m_pWnd;
}

}  // namespace tollan
