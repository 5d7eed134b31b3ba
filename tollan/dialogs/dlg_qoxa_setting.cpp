/*
 * Lets a person view and change the platform access of the devices: an enable switch, server,
 * port, account, password and two options. Opening puts the texts, typing limits and stored values
 * into the controls, then enables or disables the fields by the state of the switch, and each
 * click on the switch does the same again. OK copies the controls into the members and checks
 * them; Accept is reached only when no check has refused, otherwise OnOK returns early.
 */
#include "tollan/dialogs/dlg_qoxa_setting.h"

#include "tollan/dialogs/account_dialogs.h"
#include "tollan/settings/lang_key.h"

namespace tollan {
namespace {

using zq::ui::BS_AUTOCHECKBOX;
using zq::ui::BS_DEFPUSHBUTTON;
using zq::ui::ES_AUTOHSCROLL;
using zq::ui::ES_NUMBER;
using zq::ui::ES_PASSWORD;
using zq::ui::Kind;
using zq::ui::WS_BORDER;
using zq::ui::WS_VISIBLE;
using D = CDlgQoxaSetting;

// The rectangles read as left, top, width, height: the edits end at 160 + 260 = 420, as does the
// Cancel button at 325 + 95, inside the 440 of kTemplate.
const zq::ui::ControlSpec kControls[] = {
    {D::IDC_CHECK_ENABLE, Kind::CheckBox, {20, 14, 300, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {D::IDC_LABEL_SERVER, Kind::Static, {20, 52, 130, 22}, WS_VISIBLE},
    {D::IDC_EDIT_SERVER, Kind::Edit, {160, 48, 260, 26}, WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL},
    {D::IDC_LABEL_PORT, Kind::Static, {20, 88, 130, 22}, WS_VISIBLE},
    {D::IDC_EDIT_PORT, Kind::Edit, {160, 84, 260, 26}, WS_VISIBLE | WS_BORDER | ES_NUMBER},
    {D::IDC_LABEL_ACCOUNT, Kind::Static, {20, 124, 130, 22}, WS_VISIBLE},
    {D::IDC_EDIT_ACCOUNT, Kind::Edit, {160, 120, 260, 26}, WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL},
    {D::IDC_LABEL_PASSWORD, Kind::Static, {20, 160, 130, 22}, WS_VISIBLE},
    {D::IDC_EDIT_PASSWORD, Kind::Edit, {160, 156, 260, 26}, WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD},
    {D::IDC_CHECK_PLAY_TONE, Kind::CheckBox, {20, 194, 400, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {D::IDC_CHECK_INC_USER, Kind::CheckBox, {20, 224, 400, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {zq::ui::IDOK, Kind::Button, {220, 266, 95, 28}, WS_VISIBLE | BS_DEFPUSHBUTTON},
    {zq::ui::IDCANCEL, Kind::Button, {325, 266, 95, 28}, WS_VISIBLE},
};

}  // namespace

const zq::ui::DialogSpec CDlgQoxaSetting::kTemplate{IDD, L"", 440, 306, kControls};

void CDlgQoxaSetting::OnInitDialog() {
  SetCaption(GetLangText("TEXT2"_key));
  SetLangTexts({{IDC_CHECK_ENABLE, "ENABLE"_key},
                {IDC_LABEL_SERVER, "IDS_STR_ZH_CN_PLATF_TIPS2"_key},
                {IDC_LABEL_PORT, "IDS_STR_ZH_CN_PLATF_TIPS3"_key},
                {IDC_LABEL_ACCOUNT, "IDS_STR_ZH_CN_PLATF_TIPS4"_key},
                {IDC_LABEL_PASSWORD, "IDS_STR_ZH_CN_PLATF_TIPS5"_key},
                {IDC_CHECK_PLAY_TONE, "IDC_PLATFORM_PLAYSTARTVOICE_NAME"_key},
                {IDC_CHECK_INC_USER, "IDC_PLATFORM_INCREACE_USERNAME"_key},
                {zq::ui::IDOK, "OK"_key},
                {zq::ui::IDCANCEL, "CANCEL"_key}});
  m_host.SetItemCheck(IDC_CHECK_ENABLE, m_bEnable);
  SetControlText(IDC_EDIT_SERVER, m_strServer);
  SetControlText(IDC_EDIT_PORT, std::to_wstring(m_nPort));
  m_host.SetItemCheck(IDC_CHECK_PLAY_TONE, m_bPlayTone);
  m_host.SetItemCheck(IDC_CHECK_INC_USER, m_bIncUser);
  m_host.SetEditLimit(IDC_EDIT_SERVER, kPlatformServerBytes);
  // Five characters hold 65535 but also 99999, so OnOK still has to check the range.
  m_host.SetEditLimit(IDC_EDIT_PORT, 5);
  m_host.SetEditLimit(IDC_EDIT_ACCOUNT, kAccountFieldBytes);
  m_host.SetEditLimit(IDC_EDIT_PASSWORD, kAccountFieldBytes);
  // Must come after the enable box has been set, because it reads the box and not m_bEnable.
  EnableFields();
}

bool CDlgQoxaSetting::OnCommand(int id, int code) {
  // False marks the notification as not handled here; only a click on the enable box changes
  // anything.
  if (id != IDC_CHECK_ENABLE || code != zq::ui::BN_CLICKED) return false;
  EnableFields();
  return true;
}

void CDlgQoxaSetting::EnableFields() {
  int on = IsChecked(IDC_CHECK_ENABLE);
  for (int id : {IDC_EDIT_SERVER, IDC_EDIT_PORT, IDC_EDIT_ACCOUNT, IDC_EDIT_PASSWORD, IDC_CHECK_PLAY_TONE,
                 IDC_CHECK_INC_USER})
    EnableControl(id, on);
}

void CDlgQoxaSetting::OnOK() {
  m_bEnable = IsChecked(IDC_CHECK_ENABLE) ? 1 : 0;
  m_bPlayTone = IsChecked(IDC_CHECK_PLAY_TONE) ? 1 : 0;
  m_bIncUser = IsChecked(IDC_CHECK_INC_USER) ? 1 : 0;
  m_strServer = m_host.GetItemText(IDC_EDIT_SERVER);
  m_strUser = m_host.GetItemText(IDC_EDIT_ACCOUNT);
  m_strPassword2 = m_host.GetItemText(IDC_EDIT_PASSWORD);
  // The server may stay blank while access is switched off, but the port and the lengths below are
  // checked in both states.
  if (m_bEnable && m_strServer.empty()) {
    ShowMessage(GetLangText("MSGTIP47"_key));
    return;
  }
  // A port outside 1..65535 (or no number at all) is refused, never cut to 16 bits.
  std::optional<int> port = ReadDialogInt(m_host.GetItemText(IDC_EDIT_PORT), 1, 65535);
  if (!port) {
    ShowMessage(GetLangText("MSGTIP48"_key));
    return;
  }
  // The tests run in the order server, account, password and stop at the first one that fails.
  if (!CheckLength(GetLangText("IDS_STR_ZH_CN_PLATF_TIPS2"_key), m_strServer, kPlatformServerBytes) ||
      !CheckLength(GetLangText("IDS_STR_ZH_CN_PLATF_TIPS4"_key), m_strUser, kAccountFieldBytes) ||
      !CheckLength(GetLangText("IDS_STR_ZH_CN_PLATF_TIPS5"_key), m_strPassword2, kAccountFieldBytes))
    return;
  // The range check above makes this cast exact; without it 70000 would turn into 4464.
  m_nPort = static_cast<uint16_t>(*port);
  Accept();
}

}  // namespace tollan
