// The main window's side of the control panel: its buttons act on mouse down
// and up, and on the keys of a focused button (the panel decides what), on the
// first selected row.
#include <wx/window.h>

#include <memory>

#include "platform/ui/common_dialogs.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan {

namespace {
constexpr int kPanelButtons[] = {
    IDC_PTZ_UP,       IDC_PTZ_DOWN,      IDC_PTZ_LEFT,     IDC_PTZ_RIGHT,   IDC_PTZ_ZOOM_IN,  IDC_PTZ_ZOOM_OUT,
    IDC_PTZ_FOCUS_IN, IDC_PTZ_FOCUS_OUT, IDC_PRESET_SET,   IDC_PRESET_CALL, IDC_PRESET_CLEAR, IDC_SD_CHECK,
    IDC_SD_FORMAT,    IDC_NIGHT_NORMAL,  IDC_NIGHT_COLOUR, IDC_NIGHT_SMART, IDC_COPY_P2P_ID};
}  // namespace

void CTollanDlg::WireControlPanel() {
  LocalizeControlPanel(*this);
  for (int id : kPanelButtons) {
    wxWindow* button = GetItem(id);
    if (button == nullptr) continue;
    button->Bind(wxEVT_LEFT_DOWN, [this, id](wxMouseEvent& e) {
      e.Skip();
      m_panel.OnButtonDown(id);
    });
    button->Bind(wxEVT_LEFT_UP, [this, id](wxMouseEvent& e) {
      e.Skip();
      m_panel.OnButtonUp(id);
    });
    // The keys a focused button takes: Space presses it while held (its repeats
    // press nothing more), Enter presses and releases it at once. A button that
    // loses the focus with Space still down is released, or a camera would keep turning.
    auto held = std::make_shared<bool>(false);
    button->Bind(wxEVT_KEY_DOWN, [this, id, held](wxKeyEvent& e) {
      e.Skip();
      const int key = e.GetKeyCode();
      if (key == WXK_SPACE && !*held) {
        *held = true;
        m_panel.OnButtonDown(id);
      } else if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !*held) {
        m_panel.OnButtonDown(id);
        m_panel.OnButtonUp(id);
      }
    });
    auto release = [this, id, held] {
      if (!*held) return;
      *held = false;
      m_panel.OnButtonUp(id);
    };
    button->Bind(wxEVT_KEY_UP, [release](wxKeyEvent& e) {
      e.Skip();
      if (e.GetKeyCode() == WXK_SPACE) release();
    });
    button->Bind(wxEVT_KILL_FOCUS, [release](wxFocusEvent& e) {
      e.Skip();
      release();
    });
  }
}

bool CTollanDlg::PreTranslateKey(int key_code) {
  if (key_code == WXK_ESCAPE) return true;
  if (key_code != WXK_RETURN && key_code != WXK_NUMPAD_ENTER) return false;
  // A panel button's own key handler presses and releases it.
  wxWindow* focus = FindFocus();
  for (int id : kPanelButtons)
    if (focus != nullptr && GetItem(id) == focus) return false;
  return true;
}

DeviceRowStruct* CTollanDlg::PanelRow() {
  int row = m_list.GetNextSelected(-1);
  return row >= 0 ? GetRowRecord(row) : nullptr;
}

bool CTollanDlg::PanelConfirm(const std::wstring& text) {
  return zq::ui::MessageBox(this, text, L"", zq::ui::MB_YESNO | zq::ui::MB_ICONQUESTION) == zq::ui::IDYES;
}

bool CTollanDlg::PanelCopyText(const std::wstring& text) { return zq::ui::SetClipboardText(text); }

}  // namespace tollan
