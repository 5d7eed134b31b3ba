// The main window's QR code window and label printing window: the QR window
// follows the selected (or hovered) row, the label window takes the clicked
// row, the QR window's print request and the print button.
#include <wx/event.h>

#include "platform/codepage.h"
#include "platform/ui/modeless.h"
#include "platform/ui/screen_place.h"
#include "tollan/base/resource_ids.h"
#include "tollan/dialogs/print_dlg.h"
#include "tollan/dialogs/qr_encode_dlg.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan {

void CTollanDlg::RegisterQrHandlers() {
  OnCommandId(IDC_CHECK_QR, [this] { OnQrCheck(); });
  OnCommandId(IDC_BTN_PRINT, [this] { OnPrintLabels(); });
  OnMessage(WM_QR_PRINT, [this](zq::ui::Message& m) { return OnQrPrint(m); });
}

// Called from OnInitDialog: the label window exists (hidden) from the start, and
// the QR window keeps its place when the main window moves or is resized.
void CTollanDlg::CreateLabelWindow() {
  m_pPrintDlg = std::make_unique<CPrintDlg>(this);
  m_pPrintDlg->CreateModeless(this);
  m_pPrintDlg->ShowWindow(SW_HIDE);
  auto follow = [this] {
    if (m_param.m_nShowQR && !m_nQrHover) CallAfter([this] { ShowQrPanelForSelection(); });
  };
  Bind(wxEVT_SIZE, [follow](wxSizeEvent& e) {
    e.Skip();
    follow();
  });
  // Every move the window manager reports, also those wx takes for no move.
  zq::ui::OnScreenConfigure(this, follow);
}

void CTollanDlg::ShowLabelWindow(const DeviceRowStruct* record) {
  if (!m_pPrintDlg || !m_pPrintDlg->IsCreated()) return;
  m_pPrintDlg->Enable();  // it was disabled with the rest when the main window went modal
  m_pPrintDlg->ShowWindow(SW_SHOW);
  if (record) m_pPrintDlg->SetDevice(record);
}

void CTollanDlg::ShowQrPanel(const std::wstring& caption, const std::wstring& text) {
  if (!m_param.m_nShowQR) return;
  if (caption.empty()) {
    HideQrWindow();
    return;
  }
  if (!m_pQrDlg) {
    m_pQrDlg = std::make_unique<CQR_EncodeDlg>(this, Handle());
    m_pQrDlg->m_bCompact = m_nCompactLayout <= 0;  // the classic layout's form
    m_pQrDlg->CreateModeless(this);
  }
  wxSize size = m_pQrDlg->GetSize();
  // The main window as the screen shows it, its frame included.
  wxRect main = zq::ui::FrameRectOnScreen(this);
  wxPoint place = m_nQrHover ? wxPoint(main.x + (main.width - size.x) / 2, main.y + (main.height - size.y) / 2)
                             : wxPoint(main.GetRight() + 1 - 20 - size.x, main.GetBottom() + 1 - 80 - size.y);
  m_pQrDlg->Move(place);
  // wx skips a move to where it believes the window already is.
  if (m_pQrDlg->IsShown() && zq::ui::FrameRectOnScreen(m_pQrDlg.get()).GetPosition() != place)
    zq::ui::MoveMapped(m_pQrDlg.get(), place);
  m_pQrDlg->ShowWindow(SW_SHOW);
  m_pQrDlg->ShowText(caption, text);
}

void CTollanDlg::HideQrWindow() {
  if (m_pQrDlg) m_pQrDlg->ShowWindow(SW_HIDE);
}

// The code encodes the identifier the row holds: the record's second copy of it
// is filled by discovery only, so an imported row would show the code of the
// last device found under its own caption.
void CTollanDlg::ShowQrPanelForRecord(const DeviceRowStruct& record) {
  const std::wstring p2p = zq::AnsiToWide(FieldText(record.Entry.P2PID));
  ShowQrPanel(p2p, p2p);
}

void CTollanDlg::ShowQrPanelForSelection() {
  int row = m_list.GetNextSelected(-1);
  if (row < 0) return;
  if (DeviceRowStruct* record = GetRowRecord(row)) ShowQrPanelForRecord(*record);
}

void CTollanDlg::OnQrCheck() {
  m_param.m_nShowQR = IsChecked(IDC_CHECK_QR) ? 1 : 0;
  m_param.Save();
  if (!m_param.m_nShowQR) {
    HideQrWindow();
    return;
  }
  int row = m_list.GetNextSelected(-1);
  if (row < 0) return;
  DeviceRowStruct* record = GetRowRecord(row);
  if (record && !m_nQrHover) ShowQrPanelForRecord(*record);
  if (wxWindow* list = m_list.Window()) list->SetFocus();
}

void CTollanDlg::OnPrintLabels() {
  int row = m_list.GetNextSelected(-1);
  ShowLabelWindow(row >= 0 ? GetRowRecord(row) : nullptr);
}

void CTollanDlg::OnListClickQr(int hit_row) {
  if (!m_param.m_nShowQR) return;
  if (hit_row < 0) {
    HideQrWindow();
    return;
  }
  int row = m_list.GetNextSelected(-1);
  DeviceRowStruct* record = row >= 0 ? GetRowRecord(row) : nullptr;
  if (!record) return;
  if (m_pPrintDlg && m_pPrintDlg->IsCreated()) m_pPrintDlg->SetDevice(record);
  if (!m_nQrHover) ShowQrPanelForRecord(*record);
  if (wxWindow* list = m_list.Window()) list->SetFocus();
}

void CTollanDlg::OnListHotTrackQr(int row) {
  if (!m_nQrHover || !m_param.m_nShowQR) return;
  if (row < 0) {
    HideQrWindow();
    return;
  }
  if (DeviceRowStruct* record = GetRowRecord(row)) ShowQrPanelForRecord(*record);
}

LRESULT CTollanDlg::OnQrPrint(zq::ui::Message& message) {
  const std::string* p2p = message.payload.Get<std::string>();
  if (p2p == nullptr) return 0;
  for (int row = 0; row < RowCount(); ++row) {
    DeviceRowStruct* record = GetRowRecord(row);
    if (record && FieldText(record->Entry.P2PID) == *p2p) {
      ShowLabelWindow(record);
      break;
    }
  }
  return 0;
}

}  // namespace tollan
