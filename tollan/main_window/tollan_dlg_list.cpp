// The main window's reactions around the device list: clicks, hovering (row
// colours, the preview side panel, the QR window), the context menu, the
// check boxes above the list and the two account edits of the compact layout.
#include <wx/listctrl.h>

#include "platform/codepage.h"
#include "tollan/base/resource_ids.h"
#include "tollan/live/dialog_preview.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/wnd_manager.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

// COLORREF keeps red in the low byte, so 0xFFBF00 is blue 255, green 191, red 0: a light blue, not
// the amber an RRGGBB reading gives.
constexpr COLORREF kHotRowColor = 0xFFBF00;
// Counted from zero, so this is the seventh column.
constexpr int kPreviewColumn = 6;

}  // namespace

// The menu depends on the state and the language texts alone; it reads nothing from the window.
// The compact layout gets just the remote language submenu plus the two shared entries at the end.
zq::ui::Menu BuildDeviceListMenu(const DeviceListMenuState& state) {
  const bool has_row = state.has_row;
  // Folding in has_row keeps the login entries grey even when a caller passes logged_in without a
  // row.
  const bool logged_in = has_row && state.logged_in;
  zq::ui::Menu remote;
  remote.Append(ID_REMOTE_CFG_ZH_CN, LangText("LANGAGE_ZH_CN"_key), false, logged_in);
  remote.Append(ID_REMOTE_CFG_ZH_TW, LangText("LANGAGE_ZH_TW"_key), false, logged_in);
  remote.Append(ID_REMOTE_CFG_EN_US, LangText("LANGAGE_ENGLISH"_key), false, logged_in);
  remote.Append(ID_REMOTE_CFG_PL_PL, LangText("LANGAGE_PL_PL"_key), false, logged_in);
  zq::ui::Menu menu;
  if (state.compact) {
    menu.AppendSub(LangText("TEXT37"_key), remote);
  } else {
    menu.Append(ID_PREVIEW_SELECTED, LangText("MENU_PREVIEW_SELECTED"_key));
    menu.Append(ID_PREVIEW_ALL, LangText("MENU_PREVIEW_ALL"_key));
    menu.AppendSub(LangText("TEXT37"_key), remote);
    menu.Append(ID_PREVIEW_AUDIO_ONLY, LangText("MENU_PREVIEW_AUDIO_ONLY"_key));
    menu.AppendSub(LangText("MENU_VIDEO_WND"_key), BuildPlayWindowMenu(state.grid_rows, state.grid_cols));
    menu.Append(ID_STOP_PLAY, LangText("TEXT27"_key));
    menu.AppendSeparator();
    menu.Append(ID_OPEN_WEB_PAGE, LangText("TEXT23"_key), false, logged_in);
    menu.Append(ID_SET_P2P_ID, LangText("MENU_SET_P2PID"_key), false, has_row);
    menu.Append(ID_SNAPSHOT, LangText("SNAPPIC"_key), false, logged_in);
    menu.Append(ID_OPEN_SNAP_FOLDER, LangText("OPEN_SNAPPIC_PATH"_key));
    menu.AppendSeparator();
    // The address entries need a row but no login, because their handlers send the settings by the
    // discovery protocol.
    menu.Append(ID_MODIFY_IP, LangText("TEXT30"_key), false, has_row);
    menu.Append(ID_ASSIGN_FREE_ADDRESS, LangText("TEXT31"_key), false, has_row);
  }
  menu.Append(ID_RESTORE_DEFAULT, LangText("TEXT32"_key), false, logged_in);
  menu.Append(ID_REBOOT_DEVICE, LangText("TEXT29"_key), false, logged_in);
  // A disabled popup: its caption is greyed through its entries.
  if (!logged_in) {
    // The submenu is found by its caption, so this key must stay the one used in both AppendSub
    // calls above. The play window submenu has another key and stays enabled.
    for (zq::ui::MenuItem& item : menu.items) {
      if (!item.sub.empty() && item.text == LangText("TEXT37"_key)) item.enabled = false;
    }
  }
  return menu;
}

void CTollanDlg::RegisterListHandlers() {
  OnNotifyId(IDC_LIST_DEVICE, zq::ui::NM_CLICK, [this](zq::ui::NotifyInfo& info) { OnListClick(info.row); });
  // A row chosen with the arrow or page keys: the QR code and the label follow it as they follow a click.
  OnNotifyId(IDC_LIST_DEVICE, zq::ui::LVN_KEYSELECTED, [this](zq::ui::NotifyInfo& info) { OnListClickQr(info.row); });
  OnNotifyId(IDC_LIST_DEVICE, zq::ui::LVN_HOTTRACK,
             [this](zq::ui::NotifyInfo& info) { OnListHotTrack(info.row, info.column); });
  OnNotifyId(IDC_LIST_DEVICE, zq::ui::NM_RCLICK, [this](zq::ui::NotifyInfo&) {
    wxPoint cursor = wxGetMousePosition();  // the menu opens at the cursor
    OnListContextMenu(POINT{cursor.x, cursor.y});
  });
  OnCommandId(IDC_CHECK_ALL, [this] {
    BOOL on = IsChecked(IDC_CHECK_ALL) ? TRUE : FALSE;
    for (int row = 0; row < m_list.GetItemCount(); ++row) m_list.SetCheck(row, on);
  });
  OnCommandId(IDC_CHECK_FULLSWITCH, [this] {
    m_param.m_nFullSwitchStream = IsChecked(IDC_CHECK_FULLSWITCH) ? 1 : 0;
    m_param.Save();
  });
  // EN_CHANGE saves on every edit of the text; there is no separate apply step.
  OnCommandId(
      IDC_EDIT_USER,
      [this] {
        m_param.m_strDefaultUser = GetItemText(IDC_EDIT_USER);
        m_param.Save();
      },
      zq::ui::EN_CHANGE);
  OnCommandId(
      IDC_EDIT_PASSWORD,
      [this] {
        m_param.m_strDefaultPassword = GetItemText(IDC_EDIT_PASSWORD);
        m_param.Save();
      },
      zq::ui::EN_CHANGE);
}

// A negative row means the click hit no row. OnListClickQr uses hit_row just for that test and
// takes the device from the list's selection.
void CTollanDlg::OnListClick(int hit_row) {
  if (hit_row < 0) HidePreviewPanel();
  OnListClickQr(hit_row);
}

void CTollanDlg::OnListHotTrack(int row, int column) {
  if (row < 0) {
    const wxPoint mouse = wxGetMousePosition();
    // Over the side panel the pointer is still over the list's cell: nothing changes.
    if (m_pPreviewPanel != nullptr && m_pPreviewPanel->IsShown() && m_pPreviewPanel->GetScreenRect().Contains(mouse)) {
      return;
    }
    // Leaving the list hides the hover windows and keeps the row colours.
    wxWindow* view = m_list.Window();
    // A pointer still inside the list but on no row goes on below: with row -1 no r matches, so
    // rows go back to the normal colour and both hover windows are hidden.
    if (view != nullptr && !view->GetScreenRect().Contains(mouse)) {
      HidePreviewPanel();
      if (m_nQrHover) HideQrWindow();
      return;
    }
  }
  for (int r = 0; r < RowCount(); ++r) {
    DeviceRowStruct* record = GetRowRecord(r);
    if (record == nullptr) continue;
    COLORREF wanted = r == row ? kHotRowColor : m_clrNormal;
    // Rows already recorded in the wanted colour are skipped, which spares needless recolouring on
    // each pointer move.
    if (record->RowBkColor != wanted) SetRowBkColor(r, wanted);
  }
  // Comes before the column test, so in hover mode the QR window follows the row over any column.
  OnListHotTrackQr(row);
  DeviceRowStruct* record = row >= 0 ? GetRowRecord(row) : nullptr;
  if (column != kPreviewColumn || record == nullptr) {
    HidePreviewPanel();
    return;
  }
  auto* view = dynamic_cast<wxListCtrl*>(m_list.Window());
  wxRect cell;
  if (view == nullptr || !view->GetSubItemRect(row, column, cell)) return;
  wxPoint list = view->GetScreenPosition();
  // The cell rectangle is relative to the list, so the list's screen position is added: a list at
  // (300, 200) with a cell at (640, 48) puts the panel at (942, 248).
  ShowPreviewPanel(zq::AnsiToWide(record->Entry.SerialNumber), list.x + cell.x + 2, list.y + cell.y,
                   record->LoginHandle > 0 ? 1 : 0);
}

// One panel is created on first use and then reused for every row, so the serial number and
// enabled state are set anew before each showing.
void CTollanDlg::ShowPreviewPanel(const std::wstring& serial, int x, int y, int enabled) {
  if (m_pPreviewPanel == nullptr) m_pPreviewPanel = new CDialogPreview(this, Handle());  // a child: wx deletes it
  m_pPreviewPanel->SetSerialNumber(serial);
  m_pPreviewPanel->SetEnabled(enabled);
  m_pPreviewPanel->ShowAt(x, y);
  // Gives the keyboard back to the list, so the arrow keys go on moving the selection.
  if (wxWindow* list = m_list.Window()) list->SetFocus();
}

void CTollanDlg::HidePreviewPanel() {
  if (m_pPreviewPanel != nullptr) m_pPreviewPanel->Hide();
}

// Works on the first selected row, not the one under the cursor. Without a selection the compact
// layout shows no menu, while the classic one opens with its row entries greyed.
void CTollanDlg::OnListContextMenu(const POINT& at) {
  int row = m_list.GetNextSelected(-1);
  DeviceRowStruct* record = row >= 0 ? GetRowRecord(row) : nullptr;
  DeviceListMenuState state;
  state.compact = m_nCompactLayout > 0;
  if (state.compact && row < 0) return;
  state.has_row = row >= 0;
  // Zero and negative handles both count as not logged in.
  state.logged_in = record != nullptr && record->LoginHandle > 0;
  if (CWndManager* grid = m_pPreview->Grid()) {
    state.grid_rows = grid->Rows();
    state.grid_cols = grid->Cols();
  }
  // The menu carries no row: handlers such as OnModifyIp read the selection again when their
  // command arrives.
  TrackPopupMenu(BuildDeviceListMenu(state), at.x, at.y);
}

}  // namespace tollan
