// The main window's side of the talk: the talk and broadcast dialog it keeps,
// the checked rows it talks to, its button 1296, and the preset talk of button 1300.

#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/base/resource_ids.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {

void CTollanDlg::CreateTalkDialog() {
  m_pAudioPlay = std::make_unique<CAudioPlayDlg>(this, *this, m_param);
  m_pAudioPlay->CreateModeless();
  m_pAudioPlay->CentreOnScreen();
  m_pAudioPlay->ShowWindow(SW_HIDE);
}

std::vector<CheckedRow> CTollanDlg::CheckedRows() {
  std::vector<CheckedRow> rows;
  for (int row = 0; row < RowCount(); ++row) {
    const DeviceRowStruct* record = GetRowRecord(row);
    if (record != nullptr && (m_list.GetItemStates(row) & RC_ITEM_CHECKED)) rows.push_back({row, record->LoginHandle});
  }
  return rows;
}

std::vector<int> CTollanDlg::CheckedLoginHandles() {
  std::vector<int> handles;
  for (const CheckedRow& r : CheckedRows()) handles.push_back(r.login_handle);
  return handles;
}

void CTollanDlg::ShowError(LangKey language_key) {
  zq::ui::MessageBox(this, LangText(language_key), LangText("CAPTION_ERROR"_key), zq::ui::MB_OK);
}

int CTollanDlg::GetCheckedCount() { return m_list.GetItemCount(RC_ITEM_CHECKED); }

int CTollanDlg::GetSingleCheckedHandle() {
  if (GetCheckedCount() != 1) {
    ShowError("STRING_ONLY_SUPPORT_ONE_CAMERA"_key);
    return -1;
  }
  std::vector<int> handles = CheckedLoginHandles();
  return handles.empty() ? -1 : handles.front();
}

std::wstring CTollanDlg::GetSingleCheckedSerial() {
  if (GetCheckedCount() != 1) {
    ShowError("STRING_ONLY_SUPPORT_ONE_CAMERA"_key);
    return {};
  }
  for (int row = 0; row < RowCount(); ++row) {
    const DeviceRowStruct* record = GetRowRecord(row);
    if (record != nullptr && (m_list.GetItemStates(row) & RC_ITEM_CHECKED))
      return zq::AnsiToWide(FieldText(record->Entry.SerialNumber));
  }
  return {};
}

void CTollanDlg::OnBroadcast() {
  if (m_pAudioPlay) m_pAudioPlay->ShowWindow(SW_SHOWNORMAL);
}

// Talks to the device of the selected preview cell through the PC microphone,
// G.711 u-law at 8000 Hz over TCP, with the cell's sound on.
void CTollanDlg::OnTalk() {
  if (!m_pAudioPlay) return;
  if (m_pAudioPlay->IsTalking()) {
    m_pAudioPlay->OnStop();
    return;
  }
  CWndManager* grid = m_pPreview->Grid();
  const int cell = grid ? grid->GetSelectedCell() : -1;
  if (m_pPreview->SessionOfCell(cell) == nullptr) return;
  // The cell's device by its row, with the login the row holds now; without one
  // nothing is talked to and the person's check marks stay as they were.
  const int device_row = m_pPreview->RowOfCell(cell);
  const DeviceRowStruct* device = device_row >= 0 ? GetRowRecord(device_row) : nullptr;
  if (device == nullptr || device->LoginHandle <= 0) {
    ShowError("TALK_NO_LOGIN"_key);
    return;
  }
  for (int row = 0; row < RowCount(); ++row) m_list.SetCheck(row, row == device_row);
  if (GetSingleCheckedHandle() <= 0) return;
  SetItemCheck(IDC_CHECK_AUDIO, 1);
  m_pAudioPlay->SetIntercomDefaults();
  m_pAudioPlay->OnStart();
  m_pPreview->OnSound();
}

}  // namespace tollan
