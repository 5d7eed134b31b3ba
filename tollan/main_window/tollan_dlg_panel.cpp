// The main window's side of the control panel: its buttons act on mouse down
// and up (the panel decides what), on the first selected row.
#include <wx/window.h>

#include "platform/ui/common_dialogs.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

struct PanelLabel {
  int id;
  LangKey key;
};
constexpr PanelLabel kPanelLabels[] = {
    {IDC_PTZ_UP, "PANEL_PTZ_UP"_key},
    {IDC_PTZ_DOWN, "PANEL_PTZ_DOWN"_key},
    {IDC_PTZ_LEFT, "PANEL_PTZ_LEFT"_key},
    {IDC_PTZ_RIGHT, "PANEL_PTZ_RIGHT"_key},
    {IDC_PTZ_ZOOM_IN, "PANEL_ZOOM_IN"_key},
    {IDC_PTZ_ZOOM_OUT, "PANEL_ZOOM_OUT"_key},
    {IDC_PTZ_FOCUS_IN, "PANEL_FOCUS_IN"_key},
    {IDC_PTZ_FOCUS_OUT, "PANEL_FOCUS_OUT"_key},
    {IDC_PRESET_SET, "PANEL_PRESET_SET"_key},
    {IDC_PRESET_CALL, "PANEL_PRESET_CALL"_key},
    {IDC_PRESET_CLEAR, "PANEL_PRESET_CLEAR"_key},
    {IDC_SD_CHECK, "PANEL_SD_CHECK"_key},
    {IDC_SD_FORMAT, "PANEL_SD_FORMAT"_key},
    {IDC_NIGHT_NORMAL, "PANEL_NIGHT_NORMAL"_key},
    {IDC_NIGHT_COLOUR, "PANEL_NIGHT_COLOUR"_key},
    {IDC_NIGHT_SMART, "PANEL_NIGHT_SMART"_key},
    {IDC_COPY_P2P_ID, "PANEL_COPY_P2P_ID"_key},
};

}  // namespace

void CTollanDlg::WireControlPanel() {
  for (const PanelLabel& label : kPanelLabels)
    if (GetItem(label.id) != nullptr) SetControlText(label.id, LangText(label.key));
  for (int id : {IDC_PTZ_UP, IDC_PTZ_DOWN, IDC_PTZ_LEFT, IDC_PTZ_RIGHT, IDC_PTZ_ZOOM_IN, IDC_PTZ_ZOOM_OUT,
                 IDC_PTZ_FOCUS_IN, IDC_PTZ_FOCUS_OUT, IDC_PRESET_SET, IDC_PRESET_CALL, IDC_PRESET_CLEAR, IDC_SD_CHECK,
                 IDC_SD_FORMAT, IDC_NIGHT_NORMAL, IDC_NIGHT_COLOUR, IDC_NIGHT_SMART, IDC_COPY_P2P_ID}) {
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
  }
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
