#include "tollan/dialogs/setting_dialog.h"

#include <tinyxml.h>
#include <wx/defs.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <memory>

#include "platform/codepage.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

SettingDialogHook& Hook() {
  static SettingDialogHook hook;
  return hook;
}

}  // namespace

void SetSettingDialogHook(SettingDialogHook hook) { Hook() = std::move(hook); }

void RegisterSettingTemplate(const zq::ui::DialogSpec& spec) {
  if (zq::ui::FindTemplate(spec.id) == nullptr) zq::ui::RegisterTemplate(spec);
}

// Strict on purpose: "80abc" or an empty field gets the dialog's error message instead of
// going to every checked device as 80 or 0 after a slip of the keyboard.
std::optional<int> ReadDialogInt(const std::wstring& text, int min, int max) {
  size_t i = 0, end = text.size();
  while (i < end && std::iswspace(text[i])) ++i;
  while (end > i && std::iswspace(text[end - 1])) --end;
  bool negative = false;
  if (i < end && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  if (i == end || end - i > 9) return std::nullopt;
  long long value = 0;
  for (; i < end; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + (text[i] - L'0');
  }
  if (negative) value = -value;
  if (value < min || value > max) return std::nullopt;
  return static_cast<int>(value);
}

std::wstring PrintSettingXml(TiXmlElement* root) {
  TiXmlDocument doc;
  doc.LinkEndChild(root);
  TiXmlPrinter printer;
  printer.SetIndent("\t");
  printer.SetLineBreak("\n");
  doc.Accept(&printer);
  return zq::AnsiToWide(printer.Str());
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

size_t AnsiLength(const std::wstring& text) { return zq::WideToAnsi(text).size(); }

std::wstring TooLongMessage(const std::wstring& field, size_t max_bytes) {
  std::wstring text = LangText("IDS_STR_TEXT_TOO_LONG"_key);
  size_t at = text.find(L"%d");
  if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(max_bytes));
  return field + L": " + text;
}

// ---- the dialog ----

CSettingDialog::CSettingDialog(zq::ui::ControlHost& host, const zq::ui::DialogSpec& spec)
    : CXDlgCore(host), m_nTemplateId(spec.id) {
  RegisterSettingTemplate(spec);
}

bool CSettingDialog::OnCommand(int id, int code) {
  (void)id;
  (void)code;
  return false;
}

void CSettingDialog::Accept() {
  m_bCancel = 0;
  if (m_fnEnd) m_fnEnd(zq::ui::IDOK);
}

// Without a caption of its own a box carries the program's title.
int CSettingDialog::ShowMessage(const std::wstring& text, const std::wstring& caption, UINT type) {
  return zq::ui::MessageBox(m_pWnd, text, caption, type);
}

bool CSettingDialog::CheckLength(const std::wstring& label, const std::wstring& text, size_t max_bytes) {
  if (AnsiLength(text) <= max_bytes) return true;
  ShowMessage(TooLongMessage(label, max_bytes));
  return false;
}

void CSettingDialog::SetDialogTimer(zq::ui::UINT_PTR id, UINT period_ms) {
  if (m_fnTimer) m_fnTimer(id, period_ms);
}

void CSettingDialog::SetCaption(const std::wstring& text) {
  if (m_pWnd != nullptr) m_pWnd->SetLabel(text);
}

void CSettingDialog::SetLangTexts(std::initializer_list<LangLabel> labels) {
  for (const LangLabel& l : labels) SetControlText(l.id, GetLangText(l.key));
}

// ---- the window ----

CSettingWindow::CSettingWindow(const zq::ui::DialogSpec& spec, wxWindow* parent)
    : zq::ui::Dialog((RegisterSettingTemplate(spec), spec.id), parent) {}

int CSettingWindow::Run(CSettingDialog& dlg) {
  m_pDlg = &dlg;
  dlg.m_pWnd = this;
  dlg.m_fnEnd = [this](int result) { EndDialog(result); };
  dlg.m_fnTimer = [this](zq::ui::UINT_PTR id, UINT period_ms) {
    if (period_ms > 0) {
      SetTimer(id, period_ms);
    } else {
      KillTimer(id);
    }
  };
  // Flat buttons are bound before the window is built.
  m_flatButtons.clear();
  for (int id : dlg.FlatButtonIds()) {
    auto button = std::make_unique<CButtonEx>();
    button->SetPressedColor(dlg.m_clrBk);
    button->SetNormalColor(dlg.m_clrBk);
    BindControl(id, button.get());
    m_flatButtons.push_back(std::move(button));
  }
  int result = DoModal();
  dlg.m_fnTimer = nullptr;
  dlg.m_fnEnd = nullptr;
  dlg.m_pWnd = nullptr;
  m_pDlg = nullptr;
  return result;
}

BOOL CSettingWindow::OnInitDialog() {
  if (m_pDlg == nullptr) return TRUE;
  m_pDlg->OnInitDialog();
  if (Hook()) {
    CSettingDialog* dlg = m_pDlg;
    CallAfter([this, dlg] {
      SettingDialogHook hook = Hook();  // a copy: the hook may replace itself
      if (m_pDlg == dlg && hook) hook(*dlg, *this);
    });
  }
  return TRUE;
}

namespace {

// Every window below top, top included.
void ForEachWindow(wxWindow* top, const std::function<void(wxWindow*)>& visit) {
  visit(top);
  for (wxWindow* child : top->GetChildren()) ForEachWindow(child, visit);
}

}  // namespace

void CSettingWindow::OnWindowBuilt() {
  if (m_pDlg == nullptr) return;
  if (!m_pDlg->FlatButtonIds().empty()) {
    SetBackgroundColor(m_pDlg->m_clrBk);
    const wxColour colour = zq::ui::ToWxColour(m_pDlg->m_clrBk);
    ForEachWindow(this, [&](wxWindow* w) {
      if (dynamic_cast<wxScrolledWindow*>(w) != nullptr) w->SetBackgroundColour(colour);  // the scrolling pane
    });
  }
  if (m_pDlg->SwallowsDoubleClicks())
    ForEachWindow(this, [](wxWindow* w) {
      w->Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});  // not skipped: no control sees it
      // GTK's own controls act on the second press itself (an edit selects a
      // word), so that press is swallowed too, as the double click replaces it.
      struct Press {
        long time = 0;  // 0: none to pair with
        wxPoint at;
      };
      w->Bind(wxEVT_LEFT_DOWN, [last = std::make_shared<Press>()](wxMouseEvent& e) {
        const wxPoint moved = e.GetPosition() - last->at;
        const bool second = last->time != 0 &&
                            e.GetTimestamp() - last->time <= wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC) &&
                            std::abs(moved.x) <= std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_X), 4) &&
                            std::abs(moved.y) <= std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_Y), 4);
        *last = second ? Press{} : Press{e.GetTimestamp(), e.GetPosition()};  // a third press starts afresh
        if (!second) e.Skip();
      });
    });
}

void CSettingWindow::OnDestroy() {
  if (m_pDlg != nullptr) m_pDlg->OnDestroy();
}

bool CSettingWindow::OnCommand(int id, int code) {
  if (m_pDlg != nullptr && code == zq::ui::BN_CLICKED && id == m_pDlg->OkButtonId() && id != zq::ui::IDOK) {
    m_pDlg->OnOK();
    return true;
  }
  if (m_pDlg != nullptr && m_pDlg->OnCommand(id, code)) return true;
  return zq::ui::Dialog::OnCommand(id, code);  // IDOK and IDCANCEL: OnOK and OnCancel
}

// Button 1 and Enter: the dialog's OK handler where that is button 1; a dialog
// with a save button of its own ends without saving.
void CSettingWindow::OnOK() {
  if (m_pDlg != nullptr && m_pDlg->OkButtonId() == zq::ui::IDOK) {
    m_pDlg->OnOK();
  } else {
    EndDialog(zq::ui::IDOK);
  }
}

void CSettingWindow::OnTimer(zq::ui::UINT_PTR id) {
  if (m_pDlg != nullptr) m_pDlg->OnTimer(id);
}

bool CSettingWindow::PreTranslateKey(int key_code) {
  bool enter = key_code == WXK_RETURN || key_code == WXK_NUMPAD_ENTER;
  if (m_pDlg != nullptr && m_pDlg->SwallowsEnterEscape() && (enter || key_code == WXK_ESCAPE)) return true;
  return zq::ui::Dialog::PreTranslateKey(key_code);
}

}  // namespace tollan
