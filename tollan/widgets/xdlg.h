// The dialog base of the main window and the larger setting dialogs: a
// background colour, a running layout cursor with row and group helpers, and
// one-line helpers for controls by id. CXDlgCore holds all of it over a
// ControlHost so it runs without a window; CXDlg puts it on a wx dialog.
// The flat button and the trimming edit are binders for template controls.
#pragma once
#include <wx/brush.h>

#include <map>
#include <string>

#include "platform/ui/dialog.h"
#include "tollan/settings/lang_key.h"

class wxTextCtrl;

namespace tollan {

// One row of a table-driven layout; a label id of 0 or less ends the table.
struct CXDlgRow {
  int nLabelId;
  int nControlId;
  int nExtraId1;  // -1: none
  int nExtraId2;  // -1: none
};
// The terminator record of such tables.
constexpr CXDlgRow kXDlgRowEnd{-1, -1, -1, 0};

class CXDlgCore {
 public:
  explicit CXDlgCore(zq::ui::ControlHost& host) : m_host(host) {}
  virtual ~CXDlgCore() = default;

  COLORREF m_clrBk = 0xE3E5E6;
  int m_nLayoutY = 0;
  int m_nNextX = 0;
  int m_nLeftMargin = 10;
  int m_nControlHeight = 20;  // height of placed controls (taller toolkits' lists need more)
  int m_nRowHeight = 25;      // distance of the rows of LayoutRows
  std::map<int, int> m_mapGroupTop;

  // Layout (client pixels).
  virtual int ShowControls(const int* ids, int count, int show_cmd);
  virtual void SetLayoutY(int y);
  virtual int AddLayoutY(int dy);
  virtual int PlaceControl(int id, int width, int x);
  virtual int PlaceRowAt(int label_id, int control_id, int row_height, int label_width, int control_width, int x);
  virtual int PlaceRow(int label_id, int control_id, int row_height, int label_width, int control_width);
  virtual int BeginGroup(int group_id, int x, int y);
  virtual int EndGroup(int group_id, int width);

  void ShowPair(int id_a, int id_b);
  void HidePair(int id_a, int id_b);
  void LayoutRows(const CXDlgRow* rows, int count, int label_width, int control_width, int extra1_width,
                  int extra2_width, int disable_extras, int hide_extras);
  void HideRows(const CXDlgRow* rows, int count);
  int ShowControl(int id, int show);
  int EnableControl(int id, int enable);
  void SetControlText(int id, const std::wstring& text);
  void SetControlUInt(int id, unsigned value);
  bool IsPushButton(int id) const;
  void ComboAddItem(int id, const std::wstring& text, uintptr_t data, int select);
  int ComboGetCurSel(int id) const;
  uintptr_t ComboGetCurSelData(int id) const;
  void ComboSelectByData(int id, uintptr_t data);
  int IsChecked(int id) const;
  void ComboReset(int id);
  void ComboAddLangItem(int id, LangKey key, uintptr_t data, int select);
  std::wstring GetLangText(LangKey key) const;
  void ComboAddLangText(int id, LangKey key, int select);

 protected:
  zq::ui::ControlHost& m_host;
};

class CXDlg : public zq::ui::Dialog, public CXDlgCore {
 public:
  CXDlg(int template_id, wxWindow* parent = nullptr);
  ~CXDlg() override = default;

  // Sends synchronously to the parent dialog; -1 without one.
  virtual int SendToParent(UINT msg, WPARAM wParam, LPARAM lParam);
  // Centres a single-line edit's text vertically.
  void CenterEditText(int id);

  wxBrush m_brBk;

 protected:
  void OnWindowBuilt() override;
};

// Flat owner-drawn push button: black frame, fill colour per state, centred text.
class CButtonEx : public zq::ui::ControlBinder {
 public:
  COLORREF m_clrPressed = 0;
  COLORREF m_clrNormal = 0;
  void SetPressedColor(COLORREF c) { m_clrPressed = c; }
  void SetNormalColor(COLORREF c) { m_clrNormal = c; }

  // Inner frame colour of a pressed button: each byte 255 minus that of the normal colour.
  static COLORREF PressedFrameColor(COLORREF normal) { return (~normal) & 0x00FFFFFF; }

  wxWindow* CreateControl(wxWindow* parent, const zq::ui::ControlSpec& spec) override;
  wxWindow* Window() const { return m_pWnd; }

 private:
  wxWindow* m_pWnd = nullptr;
};

// Edit that limits its length on focus and trims blanks when it loses the focus.
class CEditExEx : public zq::ui::ControlBinder {
 public:
  int m_nTextLimit = 30;

  static std::wstring TrimBlanks(const std::wstring& text);
  wxWindow* CreateControl(wxWindow* parent, const zq::ui::ControlSpec& spec) override;
  wxTextCtrl* Window() const { return m_pWnd; }

 private:
  wxTextCtrl* m_pWnd = nullptr;
};

}  // namespace tollan
